// Growth curves of the core paths: each benchmark runs over sizes spanning at
// least two orders of magnitude and lets the library fit the complexity, so a
// path that turns quadratic (or linear where it should be constant) shows up
// as a changed curve.
//
//   BM_ZipOpenFolders/N       reading the directory of a zip with one folder per file
//   BM_ZipGetFile/N           one getFile in a directory of N files
//   BM_DispatcherAddListeners/N  N listeners added to one key of a dispatcher, then removed
//   BM_ScopeFindByName/N      a request by name (and its release) in a scope of N plugins
//   BM_RegistryMemoryPerValue/N  heap bytes per 4-byte value held by a registry of N values
//
// The memory benchmark counts the live heap through this program's own
// operator new/delete (the sizes the C library reports for each block, so
// its rounding is included) and reports it per value, next to the resident
// set growth.
#include "CArcKitCentralDirectory.h"
#include "CArcKitFileHeader.h"
#include "CCfgVault.h"
#include "CDelegateTarget.h"
#include "CHmiBufferStreamRO.h"
#include "CHmiDispatcher.h"
#include "PluginManager.h"
#include "PluginProxyScope.h"
#include "StaticClassProxy.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <sys/stat.h>
#include <memory>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

// ------------------------------------------------------------------ heap count

namespace {
std::atomic<long long> g_liveBytes{0};

void* countedAlloc(std::size_t n)
{
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p != nullptr) {
        g_liveBytes.fetch_add(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
    }
    return p;
}

void countedFree(void* p)
{
    if (p != nullptr) {
        g_liveBytes.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
        std::free(p);
    }
}
} // namespace

void* operator new(std::size_t n)
{
    void* p = countedAlloc(n);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return countedAlloc(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return countedAlloc(n); }
void operator delete(void* p) noexcept { countedFree(p); }
void operator delete[](void* p) noexcept { countedFree(p); }
void operator delete(void* p, std::size_t) noexcept { countedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { countedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { countedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { countedFree(p); }

namespace {

long long residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long long pages = 0;
    long long resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// ------------------------------------------------------------------ zip

void put16(std::vector<unsigned char>& out, unsigned int v)
{
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

void put32(std::vector<unsigned char>& out, unsigned int v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// A stored archive of 'count' one-byte files "dir<i>/f", each in a folder of
// its own (no folder entries, as zip -D writes them).
std::vector<unsigned char> folderArchive(unsigned int count)
{
    std::vector<unsigned char> zip;
    std::vector<unsigned char> central;
    for (unsigned int i = 0; i < count; ++i) {
        const std::string name = "dir" + std::to_string(i) + "/f";
        const unsigned int offset = static_cast<unsigned int>(zip.size());
        const unsigned char data = 'x';
        const unsigned int crc = 0x8CDC1683; // CRC-32 of "x"
        put32(zip, 0x04034B50);
        put16(zip, 10);
        put16(zip, 0);
        put16(zip, 0);
        put16(zip, 0);
        put16(zip, 0);
        put32(zip, crc);
        put32(zip, 1);
        put32(zip, 1);
        put16(zip, static_cast<unsigned int>(name.size()));
        put16(zip, 0);
        zip.insert(zip.end(), name.begin(), name.end());
        zip.push_back(data);

        put32(central, 0x02014B50);
        put16(central, 0x031E);
        put16(central, 10);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, crc);
        put32(central, 1);
        put32(central, 1);
        put16(central, static_cast<unsigned int>(name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, 0);
        put32(central, offset);
        central.insert(central.end(), name.begin(), name.end());
    }
    const unsigned int centralOffset = static_cast<unsigned int>(zip.size());
    zip.insert(zip.end(), central.begin(), central.end());
    put32(zip, 0x06054B50);
    put16(zip, 0);
    put16(zip, 0);
    put16(zip, count);
    put16(zip, count);
    put32(zip, static_cast<unsigned int>(central.size()));
    put32(zip, centralOffset);
    put16(zip, 0);
    return zip;
}

void BM_ZipOpenFolders(benchmark::State& state)
{
    const unsigned int count = static_cast<unsigned int>(state.range(0));
    std::vector<unsigned char> zip = folderArchive(count);
    for (auto _ : state) {
        CHmiBufferStreamRO stream(zip.data(), static_cast<unsigned int>(zip.size()));
        std::unique_ptr<CArcKitCentralDirectory> dir(CArcKitCentralDirectory::createFromStream(&stream));
        if (!dir || dir->getFolders().getCount() != count) {
            state.SkipWithError("archive not read");
            break;
        }
    }
    state.SetComplexityN(count);
}
BENCHMARK(BM_ZipOpenFolders)->RangeMultiplier(4)->Range(256, 65535)->Unit(benchmark::kMillisecond)->Complexity();

void BM_ZipGetFile(benchmark::State& state)
{
    const unsigned int count = static_cast<unsigned int>(state.range(0));
    std::vector<unsigned char> zip = folderArchive(count);
    CHmiBufferStreamRO stream(zip.data(), static_cast<unsigned int>(zip.size()));
    std::unique_ptr<CArcKitCentralDirectory> dir(CArcKitCentralDirectory::createFromStream(&stream));
    if (!dir) {
        state.SkipWithError("archive not read");
        return;
    }
    // Names spread over the whole archive, the last one included.
    std::vector<THmiString<char> > names;
    for (unsigned int i = 0; i < 64; ++i) {
        const unsigned int n = count - 1 - (i * (count / 64));
        names.push_back(THmiString<char>(("dir" + std::to_string(n) + "/f").c_str()));
    }
    size_t next = 0;
    for (auto _ : state) {
        CArcKitFileHeader* header = dir->getFile(names[next]);
        benchmark::DoNotOptimize(header);
        next = (next + 1) % names.size();
    }
    state.SetComplexityN(count);
}
BENCHMARK(BM_ZipGetFile)->RangeMultiplier(8)->Range(64, 65535)->Complexity();

// ------------------------------------------------------------------ dispatcher

class CListener : public CDelegateTarget {
public:
    void onEvent(const CHmiEvent*) {}
};

void BM_DispatcherAddListeners(benchmark::State& state)
{
    const size_t count = static_cast<size_t>(state.range(0));
    std::vector<CListener> listeners(count);
    const CHmiDispatcher::TMethod method = static_cast<CHmiDispatcher::TMethod>(&CListener::onEvent);
    for (auto _ : state) {
        CHmiDispatcher dispatcher;
        for (CListener& l : listeners) {
            dispatcher._addListener(static_cast<CDelegateTarget*>(&l), method, 0x0101, 7);
        }
        // Removal in registration order: each one is at the front of the key's list.
        for (CListener& l : listeners) {
            dispatcher._removeListener_nolock(static_cast<CDelegateTarget*>(&l), method, 0x0101, 7);
        }
    }
    state.SetComplexityN(static_cast<long long>(count));
}
BENCHMARK(BM_DispatcherAddListeners)->RangeMultiplier(4)->Range(1000, 64000)->Unit(benchmark::kMillisecond)->Complexity();

// ------------------------------------------------------------------ scope

void BM_ScopeFindByName(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    int object = 0;
    {
        PluginFramework::PluginManager manager;
        boost::shared_ptr<PluginFramework::PluginProxyScope> scope(
            new PluginFramework::PluginProxyScope(manager, boost::shared_ptr<PluginFramework::PluginProxyScope>()));
        std::string last;
        for (int i = 0; i < count; ++i) {
            last = "IBenchService" + std::to_string(i);
            scope->registerProxy(new PluginFramework::StaticClassProxy(last.c_str(), &object, "1.0.0.0"));
        }
        void* instance = nullptr;
        // The last one registered: a walk in registration order passes every other.
        if (scope->requestPluginInstanceSyncInternal(last.c_str(), &instance, 1000) != PluginFramework::PluginOk) {
            state.SkipWithError("plugin not available");
        }
        scope->releasePluginInstanceInternal(&instance);
        for (auto _ : state) {
            void* p = nullptr;
            scope->requestPluginInstanceSyncInternal(last.c_str(), &p, 1000);
            benchmark::DoNotOptimize(p);
            scope->releasePluginInstanceInternal(&p);
        }
        manager.dispose();
    }
    state.SetComplexityN(count);
}
BENCHMARK(BM_ScopeFindByName)->RangeMultiplier(8)->Range(64, 32768)->Complexity();

// ------------------------------------------------------------------ registry

const unsigned int kValuesPerApp = 16 * 1024; // every car key and sub key of one application

void BM_RegistryMemoryPerValue(benchmark::State& state)
{
    const unsigned int count = static_cast<unsigned int>(state.range(0));
    char folder[] = "/tmp/bench_growth_XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const std::string store = std::string(folder) + "/registry";
    double heapPerValue = 0;
    double rssPerValue = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const long long heapBefore = g_liveBytes.load();
        const long long rssBefore = residentBytes();
        {
            CCfgVault reg(1, "bench", folder, store.c_str(), 0);
            reg.regInit(true);
            unsigned int written = 0;
            for (unsigned short app = 1; written < count; ++app) {
                const unsigned int h = reg.regInit(1, app, true, false);
                for (unsigned int v = 0; v < kValuesPerApp && written < count; ++v, ++written) {
                    const unsigned short carKey = static_cast<unsigned short>(v / 1024);
                    unsigned int handle = h;
                    if (carKey != 0) {
                        handle = reg.regCarKeyOpen(h, carKey);
                    }
                    // Half the values need the long integer form.
                    reg.regWriteUInt32(handle, static_cast<unsigned short>(v % 1024), (v & 1) ? 0x12345678u + v : v);
                    if (carKey != 0) {
                        reg.regClose(handle);
                    }
                }
                reg.regKeyCommit(h);
                reg.regClose(h);
            }
            reg.regFlush(true);
            heapPerValue = static_cast<double>(g_liveBytes.load() - heapBefore) / count;
            rssPerValue = static_cast<double>(residentBytes() - rssBefore) / count;
        }
    }
    state.counters["heap_bytes_per_value"] = heapPerValue;
    state.counters["rss_bytes_per_value"] = rssPerValue;
    struct stat st;
    state.counters["file_bytes_per_value"] =
        stat((store + ".ffs").c_str(), &st) == 0 ? static_cast<double>(st.st_size) / count : 0.0;
    std::remove((store + ".ffs").c_str());
    std::remove((store + ".ffs.0").c_str());
    std::remove((store + ".ffs.1").c_str());
    rmdir(folder);
    state.SetComplexityN(count);
}
BENCHMARK(BM_RegistryMemoryPerValue)
    ->RangeMultiplier(16)
    ->Range(4096, 1 << 20)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
