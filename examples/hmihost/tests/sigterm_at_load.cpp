// Loaded into a process ahead of its own libraries (LD_PRELOAD): sends the
// process SIGTERM from this library's initialiser, i.e. while the libraries
// of the process are still being initialised and before its main runs.
#include <csignal>

namespace {

__attribute__((constructor)) void sendStopSignalWhileLoading()
{
    std::raise(SIGTERM);
}

} // namespace
