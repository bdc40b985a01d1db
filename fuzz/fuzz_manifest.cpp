// libFuzzer target: the plugin manifest scanner on arbitrary manifest bytes.
// Each input is written as a manifest file next to a plugin library file and
// scanned into proxies; the proxies re-read their manifest and are
// destroyed (no library is loaded). The path adjustment and version parsing
// also get the input as text.
#include "HmiAssert.h"
#include "PluginProxy.h"
#include "Version.h"
#include "XmlDynamicLibraryPluginProxy.h"
#include "XmlScanner.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

void discardPrint(const char*, void*) {}

std::string& manifestPath()
{
    static std::string s_path;
    return s_path;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A directory of its own with a library file the manifests may name.
    char pattern[] = "/tmp/fuzz_manifest.XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (dir == nullptr) {
        abort();
    }
    const std::string library = std::string(dir) + "/libmhfuzz.so";
    FILE* f = fopen(library.c_str(), "wb");
    if (f != nullptr) {
        fclose(f);
    }
    manifestPath() = std::string(dir) + "/manifest.xml";
    HmiSetPrintHook(&discardPrint, nullptr); // the scanner's error lines
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = manifestPath();
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return 0;
    }
    if (size > 0) {
        fwrite(data, 1, size, f);
    }
    fclose(f);

    THmiList<PluginFramework::PluginProxy*> proxies;
    PluginFramework::XmlScanner(path.c_str(), proxies).scan();
    while (!proxies.isEmpty()) {
        PluginFramework::PluginProxy* proxy = proxies.removeHead();
        proxy->reloadMetaInformation();
        delete proxy;
    }

    const std::string text(reinterpret_cast<const char*>(data), size);
    const CHmiStringA asString(text.c_str());
    PluginFramework::XmlScanner::getOsArchSpecificLibraryPath(
        PluginFramework::XmlScanner::adjustSuffix(PluginFramework::XmlScanner::adjustPrefix(asString)),
        CHmiStringA(path.c_str()));
    PluginFramework::Version version(text.c_str());
    (void)version.toString();
    return 0;
}
