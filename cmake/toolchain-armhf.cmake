# Cross build for 32-bit ARM (armhf) with Debian's cross compiler and the armhf
# builds of the dependencies installed through multiarch
# (dpkg --add-architecture armhf; scripts/packages.txt, section armhf).
# Tests run through qemu-user: CTest starts every test program with the
# emulator, and programs a test starts itself run through the kernel's binfmt
# handler for ARM that qemu-user-binfmt registers.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
# Multiarch keeps the armhf libraries beside the build machine's under /:
# look in the armhf library folder only, take programs (python3, zip, the
# DLT tools) from the build machine.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig")
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-arm)
# 64-bit time_t and file offsets on the 32-bit target (glibc's year-2038 and
# large-file interfaces): dates past 2038-01-19 and files past 2 GiB work as on
# a 64-bit machine. No interface of a library we link passes a time_t.
set(CMAKE_C_FLAGS_INIT "-D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64")
