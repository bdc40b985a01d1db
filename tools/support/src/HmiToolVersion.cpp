/*
 * Answers "--version" when it is the only argument by printing the given name and
 * HMI_FRAMEWORK_VERSION on standard output, flushed, and tells the caller to stop.
 */
#include "HmiToolVersion.h"

#include <cstdio>
#include <cstring>

bool hmiToolAnswersVersion(int argc, char** argv, const char* szName)
{
    if (argc != 2 || strcmp(argv[1], "--version") != 0) {
        return false;
    }
    printf("%s %s\n", szName, HMI_FRAMEWORK_VERSION);
    fflush(stdout);
    return true;
}
