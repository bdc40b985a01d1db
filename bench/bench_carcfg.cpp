// Settings page reads: a 150-byte coding block through SysetPageGetSh_getBuffer
// on an attached page, beside the floor of such a read: a process-local
// read-write lock taken for reading around a lookup by id in a sorted array
// and a 150-byte memcpy.
// Variant queries: isVariantSet through modhost::get<IHmiVariantServer>() on a
// loaded coding, for a mix of coding (VA) and of composite (EVA) features,
// beside the floor of a lookup: std::unordered_map<unsigned, bool>::find of
// the same VA numbers.
#include "CFileBinaryStreamSource.h"
#include "CHmiVariantServer.h"
#include "CSystemPropertyService.h"
#include "CodingFeature.h"
#include "CSysetPageImage.h"
#include "CSysetPageWriter.h"
#include "SysetPageGetSh.h"
#include "SysetShAccObj.h"

#include "CModHostManager.h"
#include "ModHost.h"
#include "PluginInstanceGetter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <pthread.h>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

struct SPage {
    // Names carry the process id, so parallel runs use separate shared objects.
    std::string page = "/carcfgbench-" + std::to_string(getpid()) + "-page";
    std::string lock = "/carcfgbench-" + std::to_string(getpid()) + "-lock";
    std::string create = "/carcfgbench-" + std::to_string(getpid()) + "-create";
    CSysetPageWriter* writer = nullptr;

    SPage()
    {
        // Set before the writer creates the page.
        SysetShAccObj_setCreateLockName(create.c_str());
        CSysetPageImage image;
        // The image is filled with defaults and serialised into a SYSETPAGE_SIZE buffer. The
        // writer publishes that buffer.
        image.addDefaults(0x0613, 2);
        std::vector<unsigned char> bytes(SYSETPAGE_SIZE);
        image.build(bytes.data());
        // The page must exist before SysetPageGetSh_attach, so the writer is created and filled
        // first.
        writer = new CSysetPageWriter(page.c_str(), lock.c_str());
        writer->create(bytes.data());
        SysetPageGetSh_attach(page.c_str(), lock.c_str());
    }
    ~SPage()
    {
        // The writer is deleted before its names are removed.
        delete writer;
        CSysetPageWriter::remove(page.c_str(), lock.c_str(), create.c_str());
    }
};

void BM_SysetGetBuffer(benchmark::State& state)
{
    // Static, so the page is created once and serves both arguments. It is torn down at process
    // exit.
    static SPage page;
    const unsigned int id = static_cast<unsigned int>(state.range(0));
    unsigned char buffer[150];
    unsigned int size = 0;
    // One untimed read proves the page is attached and the block is 150 bytes. Otherwise the
    // benchmark is skipped rather than timing failures.
    if (SysetPageGetSh_getBuffer(id, 0x0600, buffer, sizeof buffer, &size) != SYSET_OK || size != 150) {
        state.SkipWithError("page not readable");
        return;
    }
    for (auto _ : state) {
        int rc = SysetPageGetSh_getBuffer(id, 0x0600, buffer, sizeof buffer, &size);
        // The result code and buffer are both kept, so each call's work is not discarded.
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(buffer);
    }
}
BENCHMARK(BM_SysetGetBuffer)->Arg(1)->Arg(7);

struct SEntry {
    unsigned int nId;
    const unsigned char* pData;
    unsigned int nSize;
};

void BM_RwlockReadMemcpy(benchmark::State& state)
{
    // Only this thread takes the lock, so it measures an uncontended read lock.
    static pthread_rwlock_t lock = PTHREAD_RWLOCK_INITIALIZER;
    // 99 blocks of 150 bytes, 14,850 bytes in all.
    static std::vector<unsigned char> data(99 * 150, 0x5A);
    // Ids run 1 to 99 in ascending order, as lower_bound needs. Id 7 points at data + 900.
    static std::vector<SEntry> table = [] {
        std::vector<SEntry> t;
        for (unsigned int i = 0; i < 99; ++i) {
            t.push_back(SEntry{i + 1, data.data() + i * 150, 150});
        }
        return t;
    }();
    const unsigned int id = static_cast<unsigned int>(state.range(0));
    unsigned char buffer[150];
    for (auto _ : state) {
        pthread_rwlock_rdlock(&lock);
        auto it = std::lower_bound(table.begin(), table.end(), id,
                                   [](const SEntry& e, unsigned int v) { return e.nId < v; });
        // Guards against an id with no entry. For 1 and 7 a block is always found.
        if (it != table.end() && it->nId == id) {
            memcpy(buffer, it->pData, it->nSize);
        }
        pthread_rwlock_unlock(&lock);
        benchmark::DoNotOptimize(buffer);
    }
}
BENCHMARK(BM_RwlockReadMemcpy)->Arg(1)->Arg(7);

// A plugin manager with the system property service and a variant server
// loaded with the sample coding, for the life of the process.
struct SVariantHost {
    CSystemPropertyService* properties = nullptr;
    CHmiVariantServer* server = nullptr;
    SVariantHost()
    {
        // Plugin globals must exist before a plugin is registered or the server is created.
        modhost::CModHostManager::initPluginManagerGlobals(nullptr);
        properties = new CSystemPropertyService();
        modhost::registerStaticPlugin<CSystemPropertyService, ISystemPropertyService>(*properties);
        server = new CHmiVariantServer(eProcUnitRoleMain);
        // Loads the coding file named by CARCFG_BENCH_CODING into the server.
        CFileBinaryStreamSource files{THmiString<char>(CARCFG_BENCH_CODING)};
        server->init(&files);
    }
};

SVariantHost& variantHost()
{
    static SVariantHost host;
    return host;
}

// 64 VA numbers spread over the coding-feature table.
const std::vector<unsigned int>& vaMix()
{
    // Starts at index 1 and steps by (count - 2) / 64 until 64 numbers are taken. With 1,026
    // features the step is 16, giving indices 1, 17 and so on up to 1,009.
    static const std::vector<unsigned int> mix = [] {
        std::vector<unsigned int> m;
        for (unsigned int x = 1; m.size() < 64; x += (sCODING_FEATURES_COUNT - 2) / 64) {
            m.push_back(sCODING_FEATURES[x].eVACodingFeature);
        }
        return m;
    }();
    return mix;
}

// Every composite feature with a rule.
const std::vector<unsigned int>& evaMix()
{
    static const std::vector<unsigned int> mix = [] {
        std::vector<unsigned int> m;
        // 40001 to 40050 without the three listed numbers gives 47 features.
        for (unsigned int n = 40001; n <= 40050; ++n) {
            if (n != 40002 && n != 40035 && n != 40047) {
                m.push_back(n);
            }
        }
        return m;
    }();
    return mix;
}

void variantQueries(benchmark::State& state, const std::vector<unsigned int>& mix)
{
    // Builds the host on first use, before checking that the server is registered.
    variantHost();
    if (modhost::get<IHmiVariantServer>() == nullptr) {
        state.SkipWithError("no variant server");
        return;
    }
    size_t i = 0;
    unsigned int set = 0;
    for (auto _ : state) {
        // The lookup through modhost::get is inside the loop, so its cost is part of each query.
        set += modhost::get<IHmiVariantServer>()->isVariantSet(mix[i]) ? 1 : 0;
        // Wraps to 0 after the last entry, round-robin without a modulo.
        i = i + 1 == mix.size() ? 0 : i + 1;
    }
    // Keeping the count live stops the isVariantSet calls from being removed.
    benchmark::DoNotOptimize(set);
}

void BM_IsVariantSetVA(benchmark::State& state)
{
    variantQueries(state, vaMix());
}
BENCHMARK(BM_IsVariantSetVA);

void BM_IsVariantSetEVA(benchmark::State& state)
{
    variantQueries(state, evaMix());
}
BENCHMARK(BM_IsVariantSetEVA);

void BM_UnorderedMapFind(benchmark::State& state)
{
    // Every coding feature is keyed, with every third set true. The values only need to vary.
    static const std::unordered_map<unsigned int, bool> map = [] {
        std::unordered_map<unsigned int, bool> m;
        for (unsigned int x = 0; x < sCODING_FEATURES_COUNT; ++x) {
            m[sCODING_FEATURES[x].eVACodingFeature] = (x % 3) == 0;
        }
        return m;
    }();
    // Uses the same VA numbers as BM_IsVariantSetVA, so the two rates compare lookup for lookup.
    const std::vector<unsigned int>& mix = vaMix();
    size_t i = 0;
    unsigned int set = 0;
    for (auto _ : state) {
        auto it = map.find(mix[i]);
        set += it != map.end() && it->second ? 1 : 0;
        i = i + 1 == mix.size() ? 0 : i + 1;
    }
    benchmark::DoNotOptimize(set);
}
BENCHMARK(BM_UnorderedMapFind);

} // namespace

BENCHMARK_MAIN();
