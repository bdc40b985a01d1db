// hmiversion: the platform version as the event core reads it from a version
// file, and the framework's version record.
#include "HmiToolVersion.h"
#include "Version.h"

#include "HmiToolText.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Printed for --help or -h. main returns 2 for any other dash argument and for a second FILE.
const char kHelp[] =
    "Usage: hmiversion [--json] [--framework] [FILE]\n"
    "\n"
    "Prints the platform version: the first non-empty line of the version file\n"
    "(FILE, else $HMI_PLATFORM_VERSION_FILE, else /opt/sys/etc/hxu_version.txt).\n"
    "  --framework  also the framework's version record\n"
    "  --json       one JSON object\n"
    "Exit codes: 0 read, 1 no version found (\"unsettled\" or empty; the reason\n"
    "is reported on standard error), 2 bad arguments.\n";

} // namespace

int main(int argc, char** argv)
{
    if (hmiToolAnswersVersion(argc, argv, "hmiversion")) {
        return 0;
    }
    bool json = false;
    bool framework = false;
    const char* file = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            fputs(kHelp, stdout);
            return 0;
        } else if (strcmp(argv[i], "--json") == 0) {
            json = true;
        } else if (strcmp(argv[i], "--framework") == 0) {
            framework = true;
        } else if (argv[i][0] == '-' || file != nullptr) {
            fprintf(stderr, "hmiversion: bad argument %s (see --help)\n", argv[i]);
            return 2;
        } else {
            file = argv[i];
        }
    }
    // The library read the default (or the environment's) file quietly when
    // it was loaded; a file named here is read now unless that worked.
    if (file != nullptr) {
        // The last argument 1 overwrites any existing value, so a FILE given here wins over the
        // environment.
        setenv("HMI_PLATFORM_VERSION_FILE", file, 1);
    }
    // This is the path the library reports having used. It is shown in the JSON output.
    const std::string path = getPlatformVersionFile();
    const std::string first = getPlatformVersion();
    const bool read = isPlatformVersionRead();
    const _VersionStruct fw = getVersionFramework();
    if (json) {
        // jsonString returns a quoted, escaped JSON string, so the format puts no quotes around
        // its %s fields.
        printf("{\"platform\":%s,\"file\":%s,\"read\":%s", jsonString(first).c_str(), jsonString(path).c_str(),
               read ? "true" : "false");
        if (framework) {
            printf(",\"framework\":{\"description\":%s,\"label\":%s,\"repository\":%s,\"buildTime\":%s,\"sdk\":%s,"
                   "\"revision\":%u}",
                   jsonString(fw.szDescription).c_str(), jsonString(fw.szLabel).c_str(),
                   jsonString(fw.szRepository).c_str(), jsonString(fw.szBuildTime).c_str(),
                   jsonString(fw.szSdk).c_str(), fw.nRevision);
        }
        printf("}\n");
    } else {
        // The line is printed even when nothing was read ("unsettled" or empty). Only the exit
        // code tells the two cases apart.
        printf("%s\n", first.c_str());
        if (framework) {
            printf("framework: %s\nlabel: %s\nrepository: %s\nbuild time: %s\nsdk: %s\nrevision: %u\n",
                   fw.szDescription, fw.szLabel, fw.szRepository, fw.szBuildTime, fw.szSdk, fw.nRevision);
        }
    }
    // The exit code depends only on whether the platform version was read, never on --framework.
    return read ? 0 : 1;
}
