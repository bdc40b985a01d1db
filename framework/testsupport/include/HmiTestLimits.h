#ifndef HMI_TEST_LIMITS_H
#define HMI_TEST_LIMITS_H
// Limits a test puts on a child it starts through the shell.

namespace hmitest {

// A shell prefix that caps the address space of what follows at 1 GiB, so a
// program that allocates what a hostile file announces fails instead of
// growing. Empty where such a cap cannot work: under an emulator (a cross
// build's tests), which reserves the target's whole address space, and under
// the address and thread sanitizers, which reserve terabytes of shadow memory.
inline const char* addressSpaceLimitShell()
{
#if defined(HMI_TESTS_EMULATED) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return "";
#else
    return "ulimit -v 1048576; ";
#endif
}

}  // namespace hmitest

#endif
