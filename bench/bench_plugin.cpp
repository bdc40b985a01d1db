// Plugin framework costs: the per-thread instance-cache getter next to one
// uncontended std::mutex lock/unlock, and loading and starting a directory of
// 200 manifests that form dependency chains.
//
// Built twice: as the benchmark, and (BENCH_PLUGIN_MODULE) as the plugin
// library the manifests of BM_PluginStartChain name.
#include "IPlugin.h"

#ifdef BENCH_PLUGIN_MODULE

#include "PluginFactoryRecord.h"

namespace {
// This plugin class is empty. It is exported under the symbol name ChainPlugin, which is the
// exportedSymbolName that every generated manifest asks for.
class CChainPlugin : public PluginFramework::IPlugin {};
} // namespace

MODHOST_EXPORT_PLUGIN(ChainPlugin, CChainPlugin, CChainPlugin)

#else

#include "CModHostManager.h"
#include "ModHost.h"
#include "PluginInstanceGetter.h"
#include "PluginManager.h"

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>

#include <fstream>
#include <mutex>
#include <string>

class IBenchService {
public:
    virtual ~IBenchService() {}
    virtual int value() const = 0;
};

namespace {

namespace fs = boost::filesystem;

// A fixed implementation whose value is always 1, registered as a static plugin for IBenchService.
class CBenchService : public IBenchService {
public:
    int value() const override { return 1; }
};

// This is the baseline: one uncontended lock and unlock per iteration, with ClobberMemory forcing
// memory to be treated as touched on each pass.
void BM_MutexPair(benchmark::State& state)
{
    std::mutex mutex;
    for (auto _ : state) {
        mutex.lock();
        mutex.unlock();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MutexPair);

void BM_PluginGetCached(benchmark::State& state)
{
    // The plugin manager globals must exist before the registration below. They are torn down at
    // the end, while the stack-local service is still alive.
    modhost::CModHostManager::initPluginManagerGlobals(nullptr);
    CBenchService service;
    // The service is registered from this stack frame, so it must outlive every get and the
    // dispose call, and it does.
    modhost::registerStaticPlugin<CBenchService, IBenchService>(service);
    if (modhost::get<IBenchService>() == nullptr) { // pins the entry of this thread
        state.SkipWithError("plugin not available");
    }
    for (auto _ : state) {
        // Only the calls after the first, untimed get are measured.
        IBenchService* p = modhost::get<IBenchService>();
        benchmark::DoNotOptimize(p);
    }
    modhost::CModHostManager::disposePluginManagerGlobal();
}
BENCHMARK(BM_PluginGetCached);

const int kChains = 20;
// 20 chains of 10 plugins each gives 200 manifests.
const int kChainLength = 10; // 200 manifests

// One manifest per plugin; plugin i of a chain hard-depends on plugin i-1.
fs::path writeChainManifests()
{
    // Boost replaces each % with a random hex digit, so each run writes into a fresh folder.
    const fs::path dir = fs::temp_directory_path() / fs::unique_path("bench-plugin-%%%%-%%%%");
    fs::create_directories(dir);
    for (int c = 0; c < kChains; ++c) {
        for (int i = 0; i < kChainLength; ++i) {
            // For example, c = 3 and i = 2 give the interface IChain3_2 in the file IChain3_2.xml.
            const std::string name = "IChain" + std::to_string(c) + "_" + std::to_string(i);
            std::ofstream out((dir / (name + ".xml")).string());
            out << "<Manifest><Bundle path=\"" << BENCH_PLUGIN_LIB << "\">"
                << "<Plugin exportedSymbolName=\"ChainPlugin\" implementedInterface=\"" << name
                << "\" version=\"1.0.0\" autostartDelay=\"0\">";
            // The first plugin of each chain has no dependency. For example, IChain3_5 requires
            // IChain3_4 at minVersion 1.0.0.
            if (i > 0) {
                out << "<Dependency requiredInterface=\"IChain" << c << "_" << (i - 1)
                    << "\" minVersion=\"1.0.0\" type=\"hard\"/>";
            }
            out << "</Plugin></Bundle></Manifest>\n";
        }
    }
    return dir;
}

void BM_PluginStartChain(benchmark::State& state)
{
    const fs::path dir = writeChainManifests();
    for (auto _ : state) {
        // The globals are created again on every iteration, so each load and start begins from an
        // empty manager. Only the load and the start are timed.
        modhost::CModHostManager::initPluginManagerGlobals(nullptr);
        modhost::CModHostManager* host = modhost::CModHostManager::s_pModHostManager;
        host->load(dir.string().c_str(), nullptr, false);
        host->getManager()->startAllAutostartProxies();
        state.PauseTiming();
        // Only the last plugin of chain 0 is checked, and only for the Started state. The other
        // chains are not verified.
        PluginFramework::PluginProxy* last = host->getManager()->findRealProxy("IChain0_9");
        if (last == nullptr || last->getState() != PluginFramework::Started) {
            state.SkipWithError("chain not started");
        }
        modhost::CModHostManager::disposePluginManagerGlobal();
        state.ResumeTiming();
    }
    state.counters["manifests"] = kChains * kChainLength;
    // The error_code overload is used, so a failure to delete the folder is ignored instead of
    // throwing.
    boost::system::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK(BM_PluginStartChain)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

#endif
