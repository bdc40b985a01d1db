// Settings page reads: a 150-byte coding block through SysetPageGetSh_getBuffer
// on an attached page, beside the floor of such a read: a process-local
// read-write lock taken for reading around a lookup by id in a sorted array
// and a 150-byte memcpy.
#include "CSysetPageImage.h"
#include "CSysetPageWriter.h"
#include "SysetPageGetSh.h"
#include "SysetShAccObj.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <pthread.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct SPage {
    std::string page = "/carcfgbench-" + std::to_string(getpid()) + "-page";
    std::string lock = "/carcfgbench-" + std::to_string(getpid()) + "-lock";
    std::string create = "/carcfgbench-" + std::to_string(getpid()) + "-create";
    CSysetPageWriter* writer = nullptr;

    SPage()
    {
        SysetShAccObj_setCreateLockName(create.c_str());
        CSysetPageImage image;
        image.addDefaults(0x0613, 2);
        std::vector<unsigned char> bytes(SYSETPAGE_SIZE);
        image.build(bytes.data());
        writer = new CSysetPageWriter(page.c_str(), lock.c_str());
        writer->create(bytes.data());
        SysetPageGetSh_attach(page.c_str(), lock.c_str());
    }
    ~SPage()
    {
        delete writer;
        CSysetPageWriter::remove(page.c_str(), lock.c_str(), create.c_str());
    }
};

void BM_SysetGetBuffer(benchmark::State& state)
{
    static SPage page;
    const unsigned int id = static_cast<unsigned int>(state.range(0));
    unsigned char buffer[150];
    unsigned int size = 0;
    if (SysetPageGetSh_getBuffer(id, 0x0600, buffer, sizeof buffer, &size) != SYSET_OK || size != 150) {
        state.SkipWithError("page not readable");
        return;
    }
    for (auto _ : state) {
        int rc = SysetPageGetSh_getBuffer(id, 0x0600, buffer, sizeof buffer, &size);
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
    static pthread_rwlock_t lock = PTHREAD_RWLOCK_INITIALIZER;
    static std::vector<unsigned char> data(99 * 150, 0x5A);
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
        if (it != table.end() && it->nId == id) {
            memcpy(buffer, it->pData, it->nSize);
        }
        pthread_rwlock_unlock(&lock);
        benchmark::DoNotOptimize(buffer);
    }
}
BENCHMARK(BM_RwlockReadMemcpy)->Arg(1)->Arg(7);

} // namespace

BENCHMARK_MAIN();
