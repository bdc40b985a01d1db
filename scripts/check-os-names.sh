#!/usr/bin/env bash
# Checks that the framework's libraries reach the operating system only through
# the platform layers:
#  - names that exist on one system only (Linux/glibc or QNX) appear only in the
#    base library's platform layer (framework/lib/foundry/src/platform) and the
#    trace client's OS layer (QTX_os*.cpp, QTX_channel.cpp);
#  - OS headers are included only there and in the base library's OS wrappers
#    (framework/lib/foundry/src: plain POSIX that every target offers).
# Tools, examples, tests, benchmarks and fuzz targets are host programs and are
# not checked. Prints each offending line; exits 1 when there is one.
set -euo pipefail
root="$(cd "${1:-$(dirname "$0")/..}" && pwd)"
cd "$root"

layers='^framework/lib/foundry/src/platform/|^framework/lib/qtxapi/src/QTX_(os[^/]*|channel)\.cpp$'
sources=$(find framework/lib -type f \( -path '*/src/*' -o -path '*/include/*' \) \
            -regextype posix-extended -regex '.*\.(c|cc|cpp|h|hpp)$' | sort | grep -Ev "$layers" || true)

# Linux/glibc-only and QNX-only names.
only_one_os='\b(accept4|pipe2|dup3|backtrace(_symbols(_fd)?)?|[a-z_]+_np|syscall|gettid|SYS_[a-z_]+|prctl|epoll_[a-z_]+|eventfd|inotify_[a-z_]+|signalfd|timerfd_[a-z_]+|TimerTimeout(_r)?|ThreadCtl|devctl|__stackavail|atomic_(add|sub)_value|PTHREAD_[A-Z_]+_NP)\b *\(?'
os_headers='#include +<(unistd\.h|fcntl\.h|sys/[a-z_]+\.h|dlfcn\.h|execinfo\.h|poll\.h|sched\.h|syslog\.h|signal\.h|spawn\.h|semaphore\.h|netdb\.h|netinet/[a-z_]+\.h|arpa/[a-z_]+\.h|cxxabi\.h|sys/neutrino\.h)>'

bad=0
# One grep over all files; comment lines do not count.
if echo "$sources" | xargs grep -nHE "$only_one_os" | grep -vE '^[^:]+:[0-9]+: *//'; then bad=1; fi
# The base library's own sources are its POSIX OS wrappers.
if echo "$sources" | grep -v '^framework/lib/foundry/src/' | xargs grep -nHE "$os_headers"; then bad=1; fi
if [ "$bad" -ne 0 ]; then
  echo "check-os-names: the lines above call the operating system outside the platform layers" >&2
  exit 1
fi
echo "check-os-names: $(echo "$sources" | wc -w) library sources, no OS-specific name outside the platform layers"
