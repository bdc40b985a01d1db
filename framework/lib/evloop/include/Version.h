#ifndef HMI_VERSION_H
#define HMI_VERSION_H
// Version records of the framework and of the running application, and the
// version of the platform software installed on the head unit.
//
// getPlatformVersion reads the first non-empty line of the platform's version
// file once; until a read succeeds it returns "unsettled" (file missing or
// unreadable) or what the last attempt found, reports, and tries again on the
// next call. The file is /opt/sys/etc/hxu_version.txt; the environment
// variable HMI_PLATFORM_VERSION_FILE names another one (hosts and tests on
// machines without the platform's file system). The text is kept in a fixed
// buffer of PLATFORM_VERSION_MAX bytes (a longer line is cut), so the pointer
// stays valid for the life of the process.

struct _VersionStruct {
    const char* szDescription; // label, build number, revision, build time in one line
    const char* szLabel;       // release label with build number
    const char* szRepository;  // where the sources live
    const char* szDate;        // YYYY-MM-DD hh:mm:ss
    const char* szBuildTime;   // YYYY-MM-DD hh:mm:ss, the tail of szDescription
    const char* szPlatform;    // the platform version, filled in when the library loads
    const char* szSdk;         // the platform SDK built against
    unsigned int nRevision;    // source revision number
    unsigned int nReserved;    // 0
};

enum { PLATFORM_VERSION_MAX = 256 };

// A copy of the framework record.
_VersionStruct getVersionFramework();
// Remembers the caller's record (not a copy): it must live as long as the process.
void setVersionApplication(const _VersionStruct& rVersion);
// A copy of the application's record, or of the framework's when none was set.
_VersionStruct getVersionApplication();
// The platform version text; see above.
const char* getPlatformVersion();
// Whether the platform version has been read (it is then kept).
bool isPlatformVersionRead();
// The version file getPlatformVersion reads (the environment's choice or the default).
const char* getPlatformVersionFile();

#endif
