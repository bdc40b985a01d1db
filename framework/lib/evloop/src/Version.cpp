#include "Version.h"

#include "CHmiCachedFileStream.h"
#include "COSFile.h"
#include "HmiAssert.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#ifndef HMI_VERSION_LABEL
#define HMI_VERSION_LABEL "hmiframework-0.0.0"
#endif
#ifndef HMI_VERSION_REVISION
#define HMI_VERSION_REVISION 0
#endif
#ifndef HMI_VERSION_BUILD_TIME
#define HMI_VERSION_BUILD_TIME "1970-01-01 00:00:00"
#endif
#ifndef HMI_VERSION_REPOSITORY
#define HMI_VERSION_REPOSITORY "hmiframework"
#endif
#ifndef HMI_VERSION_SDK
#define HMI_VERSION_SDK "linux-x86_64"
#endif

#define HMI_VERSION_STR2(x) #x
#define HMI_VERSION_STR(x) HMI_VERSION_STR2(x)

namespace {

const char kDefaultVersionFile[] = "/opt/sys/etc/hxu_version.txt";
const char kDescription[] =
    HMI_VERSION_LABEL " r" HMI_VERSION_STR(HMI_VERSION_REVISION) " " HMI_VERSION_BUILD_TIME;

std::mutex g_platformMutex;
std::atomic<bool> g_bPlatformRead{false};
char g_szPlatform[PLATFORM_VERSION_MAX] = "unsettled";

const char* readPlatformVersion(bool bReport);

_VersionStruct makeFrameworkRecord()
{
    _VersionStruct v;
    v.szDescription = kDescription;
    v.szLabel = HMI_VERSION_LABEL;
    v.szRepository = HMI_VERSION_REPOSITORY;
    v.szDate = HMI_VERSION_BUILD_TIME;
    v.szBuildTime = kDescription + sizeof kDescription - sizeof HMI_VERSION_BUILD_TIME;
    // Quietly at load: every program linking the library would otherwise
    // print the report on machines without the file.
    v.szPlatform = readPlatformVersion(false);
    v.szSdk = HMI_VERSION_SDK;
    v.nRevision = HMI_VERSION_REVISION;
    v.nReserved = 0;
    return v;
}

// Filled in while the library is loaded (the platform version is read then).
const _VersionStruct g_framework = makeFrameworkRecord();
std::atomic<const _VersionStruct*> g_pApplication{nullptr};

// Reads the first line after any leading line ends into 'text'. Returns
// whether a byte followed the line's first character (its line end counts):
// a single character without a line end is not taken as a version.
bool readVersionLine(CHmiCachedFileStream& file, char* text, size_t size)
{
    size_t n = 0;
    unsigned int nLineBytes = 0; // bytes of the line read, its line end included
    unsigned char ch = 0;
    while (file.read(&ch, 1) == 1) {
        const bool bLineEnd = ch == '\r' || ch == '\n';
        if (bLineEnd && nLineBytes == 0) {
            continue;
        }
        ++nLineBytes;
        if (bLineEnd) {
            break;
        }
        if (n + 1 < size) {
            text[n++] = static_cast<char>(ch);
        }
    }
    text[n] = '\0';
    return nLineBytes > 1;
}

const char* readPlatformVersion(bool bReport)
{
    if (g_bPlatformRead.load(std::memory_order_acquire)) {
        return g_szPlatform;
    }
    // Callers racing while the version is not read yet take turns on the file.
    std::lock_guard<std::mutex> lock(g_platformMutex);
    if (g_bPlatformRead.load(std::memory_order_relaxed)) {
        return g_szPlatform;
    }
    const char* path = getPlatformVersionFile();
    bool bGot = false;
    if (COSFile::exist(path)) {
        CHmiCachedFileStream file(1, 512);
        if (file.open(path, COSFile::eReadOnly)) {
            bGot = readVersionLine(file, g_szPlatform, sizeof g_szPlatform);
            file.close();
        }
    }
    if (bGot) {
        g_bPlatformRead.store(true, std::memory_order_release);
    } else if (bReport) {
        HMI_ASSERT_COMMENT(bGot, "No platform version info found in %s", path);
    }
    return g_szPlatform;
}

} // namespace

_VersionStruct getVersionFramework()
{
    return g_framework;
}

void setVersionApplication(const _VersionStruct& rVersion)
{
    g_pApplication.store(&rVersion, std::memory_order_release);
}

_VersionStruct getVersionApplication()
{
    const _VersionStruct* p = g_pApplication.load(std::memory_order_acquire);
    return p != nullptr ? *p : g_framework;
}

const char* getPlatformVersionFile()
{
    const char* path = getenv("HMI_PLATFORM_VERSION_FILE");
    return path != nullptr && path[0] != '\0' ? path : kDefaultVersionFile;
}

const char* getPlatformVersion()
{
    return readPlatformVersion(true);
}

bool isPlatformVersionRead()
{
    return g_bPlatformRead.load(std::memory_order_acquire);
}
