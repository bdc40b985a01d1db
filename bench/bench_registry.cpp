// Registry benchmarks: a full flush (commit of one changed value, then the
// whole store written and synced) beside a plain write + fsync of a file of
// the same size, and a commit without changes.
//
// The store lives in $TMPDIR (or /tmp): use a folder on the medium of
// interest, not a RAM disk, for meaningful fsync figures.
#include "CCfgVault.h"
#include "CHmiBufferStream.h"
#include "COSFile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const unsigned int kBuild = 1;
// 255 applications times 64 keys gives 16320 values in the store.
const unsigned short kApps = 255;
const unsigned short kKeys = 64;

// The base folder comes from TMPDIR, falling back to /tmp when TMPDIR is unset or empty. The
// template is copied into a writable, NUL-terminated buffer because mkdtemp rewrites it in place.
// On failure the result is an empty string.
std::string tempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/bench_registry.XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    return mkdtemp(buf.data()) != nullptr ? std::string(buf.data()) : std::string();
}

// This covers the file names of both a store folder and a raw-file folder. An unlink on a name
// that is absent just fails. rmdir only succeeds when nothing else is left in the folder.
void removeStore(const std::string& dir)
{
    for (const char* s : {"/vault.ffs", "/vault.ffs.0", "/vault.ffs.1", "/raw.0", "/raw.1"}) {
        unlink((dir + s).c_str());
    }
    rmdir(dir.c_str());
}

// A registry with 255 applications x 64 keys of mixed types, all committed
// and flushed once. Keeps one write handle per application.
class CFilledRegistry {
public:
    // m_dir is declared before m_reg, so it is already set when m_reg's constructor builds the
    // vault path from it.
    CFilledRegistry() : m_dir(tempDir()), m_reg(kBuild, "bench", "", (m_dir + "/vault").c_str(), 0)
    {
        for (unsigned short app = 0; app < kApps; ++app) {
            // Handles are pushed in application order, so m_handles[app] is the write handle of
            // application app.
            unsigned int h = m_reg.regInit(1, app, true, false);
            m_handles.push_back(h);
            for (unsigned short k = 0; k < kKeys; ++k) {
                // The key number modulo 4 picks one of four kinds. k = 0 stores k itself; k = 5 in
                // app 2 stores 0x10000 * 3 + 5 = 0x30005; k = 6 stores the string "app 2 key 6"; k
                // = 3 stores 24 bytes, each being app + k + i cut to one byte.
                switch (k % 4) {
                case 0:
                    m_reg.regWriteUInt32(h, k, k);
                    break;
                case 1:
                    m_reg.regWriteUInt32(h, k, 0x10000u * (app + 1) + k);
                    break;
                case 2: {
                    THmiString<unsigned short> s;
                    s.format("app %u key %u", app, k);
                    m_reg.regWriteString(h, k, s);
                    break;
                }
                default: {
                    unsigned char b[24];
                    for (unsigned int i = 0; i < sizeof b; ++i) {
                        b[i] = static_cast<unsigned char>(app + k + i);
                    }
                    m_reg.regWriteBufferStream(h, k, CHmiBufferStream(b, sizeof b));
                    break;
                }
                }
            }
            // Each application's 64 writes are committed together before the next application
            // starts.
            m_reg.regKeyCommit(h);
        }
        m_reg.regFlush(true);
        m_reg.regFlush(true); // both numbered copies exist from here on
        m_reg.regFlush(true);
    }
    // The registry is shut down before its files are deleted.
    ~CFilledRegistry()
    {
        m_reg.regShutdown();
        removeStore(m_dir);
    }

    // Only the size of the copy numbered .0 is reported. The result is -1 when that file cannot be
    // stat'ed.
    long fileSize() const
    {
        struct stat st;
        return stat((m_dir + "/vault.ffs.0").c_str(), &st) == 0 ? st.st_size : -1;
    }

    std::string m_dir;
    CCfgVault m_reg;
    std::vector<unsigned int> m_handles;
};

void BM_RawWriteFsync(benchmark::State& state)
{
    // The bytes of a real store file, so that the medium sees the same data.
    std::vector<unsigned char> data;
    {
        // The scope ends before the loop, so the registry is shut down and its folder removed.
        // Only the copied bytes in data remain.
        CFilledRegistry reg;
        FILE* f = std::fopen((reg.m_dir + "/vault.ffs.0").c_str(), "rb");
        if (f != nullptr) {
            unsigned char buf[65536];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
                data.insert(data.end(), buf, buf + n);
            }
            std::fclose(f);
        }
    }
    if (data.empty()) {
        state.SkipWithError("no store file");
        return;
    }
    const long size = static_cast<long>(data.size());
    const std::string dir = tempDir();
    const std::string paths[2] = {dir + "/raw.0", dir + "/raw.1"};
    unsigned int n = 0;
    for (auto _ : state) {
        // One bit is flipped per iteration at a position that walks through the buffer, so each
        // write differs from the one before it. Pass 0 changes byte 0, pass 1 changes byte 1, and
        // so on.
        data[n % data.size()] ^= 1;
        COSFile f;
        // The same n picks the file, then is incremented. Writes alternate between raw.0 and
        // raw.1, matching the two numbered copies that the registry keeps.
        if (!f.open(paths[n++ & 1].c_str(), COSFile::eCreateWrite | COSFile::ePrivate) ||
            f.write(data.data(), static_cast<unsigned int>(data.size())) != static_cast<int>(data.size()) ||
            !f.sync() || !f.close()) {
            state.SkipWithError("write failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
    state.counters["file_bytes"] = static_cast<double>(size);
    removeStore(dir);
}
BENCHMARK(BM_RawWriteFsync)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RegistryFlush(benchmark::State& state)
{
    CFilledRegistry reg;
    unsigned int n = 0;
    for (auto _ : state) {
        // The application cycles from 0 to 254, and n is incremented before the write. So app 0
        // gets 1 on the first pass and 256 after one full cycle. Each commit therefore changes key
        // 0, which starts at 0.
        unsigned short app = static_cast<unsigned short>(n % kApps);
        ++n;
        // Any of the three calls returning false stops the run with an error.
        if (!reg.m_reg.regWriteUInt32(reg.m_handles[app], 0, n) || !reg.m_reg.regKeyCommit(reg.m_handles[app]) ||
            !reg.m_reg.regFlush(false)) {
            state.SkipWithError("flush failed");
            break;
        }
    }
    long size = reg.fileSize();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
    state.counters["file_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_RegistryFlush)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RegistryCommitUnchanged(benchmark::State& state)
{
    CFilledRegistry reg;
    // No value of application 100 is written inside the loop, so every commit finds nothing
    // changed.
    unsigned int h = reg.m_handles[100];
    for (auto _ : state) {
        benchmark::DoNotOptimize(reg.m_reg.regKeyCommit(h));
    }
}
BENCHMARK(BM_RegistryCommitUnchanged)->Unit(benchmark::kMicrosecond);

void BM_RegistryFlushUnchanged(benchmark::State& state)
{
    CFilledRegistry reg;
    for (auto _ : state) {
        // Nothing has been committed since the constructor's flushes, so each call flushes a store
        // with no pending change.
        benchmark::DoNotOptimize(reg.m_reg.regFlush(false));
    }
}
BENCHMARK(BM_RegistryFlushUnchanged)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
