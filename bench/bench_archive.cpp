// Archive reader throughput, side by side with the reference libraries:
//   BM_Nrv2dDecode / BM_UclNrv2dDecode          16 MiB, 8-bit form, plain
//   BM_Nrv2dDecodeSafe / BM_UclNrv2dDecodeSafe  the same through the safe forms
//   BM_ZipExtract / BM_LibzipExtract            one 64 MiB deflated member
//   BM_Memcpy                                   copying the same sizes
// Bytes processed are output bytes.
#include "CArcKitCentralDirectory.h"
#include "CArcKitFileHeader.h"
#include "CHmiBufferStream.h"
#include "CHmiBufferStreamRO.h"
#include "HmiNrv2d.h"

#include <benchmark/benchmark.h>
#include <ucl/ucl.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

// 16 << 20 is 16,777,216 bytes, the size of the NRV input and the first BM_Memcpy argument.
const size_t kNrvSize = 16u << 20;
// 64 << 20 is 67,108,864 bytes, the size of the zip member and the second BM_Memcpy argument.
const size_t kZipSize = 64u << 20;

// Text-like data: words, numbers and some noise, compressing about 3:1.
Bytes makeData(size_t n, unsigned seed)
{
    // Picked with rng() % 12, so the list must keep exactly twelve entries.
    static const char* words[] = {"navigation", "destination", "media", "album", "phone", "contact",
                                  "climate",    "temperature", "seat",  "radio", "station", "traffic"};
    // A fixed seed makes each call with the same seed yield the same bytes, so every run measures
    // identical input.
    std::mt19937 rng(seed);
    Bytes b;
    // The loop can pass n by at most one round: an 11-letter word, a 7-character number such as "
    // 99999;" and one noise byte, 19 bytes in all. The 64 spare bytes therefore avoid any
    // reallocation.
    b.reserve(n + 64);
    char num[16];
    while (b.size() < n) {
        const char* w = words[rng() % 12];
        b.insert(b.end(), w, w + std::strlen(w));
        // snprintf returns the characters written. The largest text, " 99999;", is 7 characters
        // plus the terminator, well inside the 16-byte buffer.
        const int len = std::snprintf(num, sizeof num, " %u;", static_cast<unsigned>(rng() % 100000));
        b.insert(b.end(), num, num + len);
        // About one round in 16 appends a random byte, which may be any value from 0 to 255.
        if (rng() % 16 == 0) {
            b.push_back(static_cast<unsigned char>(rng()));
        }
    }
    // Cuts the overshoot, so the result is exactly n bytes.
    b.resize(n);
    return b;
}

struct SNrvFixture {
    Bytes plain;
    Bytes packed;
    SNrvFixture()
    {
        plain = makeData(kNrvSize, 1);
        // UCL must be initialised before any compress call. Without it no NRV benchmark could run,
        // so failure aborts.
        if (ucl_init() != UCL_E_OK) {
            std::abort();
        }
        // Room for input that expands. For 16 MiB this is 16,777,216 + 2,097,152 + 256 =
        // 18,874,624 bytes.
        packed.resize(plain.size() + plain.size() / 8 + 256);
        // Passed in as the capacity and overwritten with the compressed length.
        ucl_uint len = static_cast<ucl_uint>(packed.size());
        if (ucl_nrv2d_99_compress(plain.data(), static_cast<ucl_uint>(plain.size()), packed.data(), &len, nullptr, 7,
                                  nullptr, nullptr) != UCL_E_OK) {
            std::abort();
        }
        // Shrinks to the real compressed length, so packed.size() is the exact input size handed
        // to every decoder.
        packed.resize(len);
    }
};

// The function-local static is built once on first use and shared by all four NRV benchmarks.
// Compression runs before any timed loop.
const SNrvFixture& nrv()
{
    static const SNrvFixture f;
    return f;
}

struct SZipFixture {
    Bytes plain;
    Bytes archive;
    SZipFixture()
    {
        plain = makeData(kZipSize, 2);
        // A random suffix keeps concurrent runs from writing the same temporary file.
        const std::string path =
            (std::filesystem::temp_directory_path() / ("bench_archive_" + std::to_string(std::random_device()()) + ".zip"))
                .string();
        int err = 0;
        zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        // Each step runs only if the one before succeeded. freep 0 leaves plain's buffer to this
        // struct; libzip reads that buffer at zip_close, and plain outlives the call.
        zip_source_t* src = za != nullptr ? zip_source_buffer(za, plain.data(), plain.size(), 0) : nullptr;
        const zip_int64_t idx = src != nullptr ? zip_file_add(za, "member.bin", src, ZIP_FL_OVERWRITE) : -1;
        // Any failure along the chain ends in one message and an abort, since the extraction
        // benchmarks need a valid archive.
        if (idx < 0 || zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 6) != 0 ||
            zip_close(za) != 0) {
            std::fprintf(stderr, "libzip could not write %s\n", path.c_str());
            std::abort();
        }
        // Loads the whole archive into memory, then deletes the file, so extraction is timed
        // without disk access.
        std::ifstream f(path, std::ios::binary);
        archive.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        std::filesystem::remove(path);
    }
};

const SZipFixture& zipData()
{
    static const SZipFixture f;
    return f;
}

// Takes input, input length, output and an in/out output length. Zero means success, as runOurs
// checks.
typedef int (*OurDecode)(const unsigned char*, unsigned int, unsigned char*, unsigned int*);
// Matches UCL's decompressors. The last argument is passed as nullptr by runUcl.
typedef int (*UclDecode)(const ucl_bytep, ucl_uint, ucl_bytep, ucl_uintp, ucl_voidp);

void runOurs(benchmark::State& state, OurDecode fn)
{
    const SNrvFixture& f = nrv();
    // Allocated once, outside the loop, so only decoding is timed.
    Bytes out(f.plain.size());
    for (auto _ : state) {
        // Reset every iteration, because the decoder overwrites it with the produced length.
        unsigned int len = static_cast<unsigned int>(out.size());
        // Both the status and the exact output length must match. Any mismatch ends the run with
        // an error instead of reporting a bogus rate.
        if (fn(f.packed.data(), static_cast<unsigned int>(f.packed.size()), out.data(), &len) != 0 ||
            len != f.plain.size()) {
            state.SkipWithError("decode failed");
            break;
        }
        // Together with ClobberMemory, keeps the compiler from dropping the decoder's writes as
        // unused.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Counts output bytes. For example, 10 iterations report 167,772,160 bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.plain.size()));
    // Packed size over plain size, so a smaller value means better compression.
    state.counters["ratio"] = static_cast<double>(f.packed.size()) / static_cast<double>(f.plain.size());
}

void runUcl(benchmark::State& state, UclDecode fn)
{
    const SNrvFixture& f = nrv();
    Bytes out(f.plain.size());
    for (auto _ : state) {
        ucl_uint len = static_cast<ucl_uint>(out.size());
        // The trailing nullptr fills UCL's work-memory argument.
        if (fn(f.packed.data(), static_cast<ucl_uint>(f.packed.size()), out.data(), &len, nullptr) != UCL_E_OK ||
            len != f.plain.size()) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.plain.size()));
}

// Each wrapper binds one decoder to the shared loop, so the plain and safe forms of both libraries
// share one harness.
void BM_Nrv2dDecode(benchmark::State& state) { runOurs(state, nrv2d_decompress); }
void BM_UclNrv2dDecode(benchmark::State& state) { runUcl(state, ucl_nrv2d_decompress_8); }
void BM_Nrv2dDecodeSafe(benchmark::State& state) { runOurs(state, nrv2d_decompress_safe); }
void BM_UclNrv2dDecodeSafe(benchmark::State& state) { runUcl(state, ucl_nrv2d_decompress_safe_8); }

void BM_ZipExtract(benchmark::State& state)
{
    const SZipFixture& f = zipData();
    for (auto _ : state) {
        // Parsing the central directory is repeated each iteration, so extraction time includes
        // opening the archive.
        CHmiBufferStreamRO stream(f.archive.data(), static_cast<unsigned int>(f.archive.size()));
        // The unique_ptr owns the created directory. A null result short-circuits the following
        // steps.
        std::unique_ptr<CArcKitCentralDirectory> dir(CArcKitCentralDirectory::createFromStream(&stream));
        CArcKitFileHeader* h = dir ? dir->getFile("member.bin") : nullptr;
        // The extracted buffer is owned here and freed at the end of each iteration, so its
        // allocation and release are timed.
        std::unique_ptr<CHmiBufferStream> content(h != nullptr ? h->getFileContent() : nullptr);
        // A missing member or a short result stops the benchmark.
        if (!content || content->getLength() != f.plain.size()) {
            state.SkipWithError("extraction failed");
            break;
        }
        benchmark::DoNotOptimize(content->getData());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.plain.size()));
    // Includes headers and the directory, so this is the whole archive over the plain size.
    state.counters["ratio"] = static_cast<double>(f.archive.size()) / static_cast<double>(f.plain.size());
}

void BM_LibzipExtract(benchmark::State& state)
{
    const SZipFixture& f = zipData();
    for (auto _ : state) {
        zip_error_t error;
        zip_error_init(&error);
        // freep 0 keeps libzip from freeing the fixture's bytes.
        zip_source_t* src = zip_source_buffer_create(f.archive.data(), f.archive.size(), 0, &error);
        zip_t* za = src != nullptr ? zip_open_from_source(src, ZIP_RDONLY, &error) : nullptr;
        zip_file_t* file = za != nullptr ? zip_fopen(za, "member.bin", 0) : nullptr;
        // A new buffer each iteration, matching the per-iteration allocation in BM_ZipExtract.
        std::unique_ptr<unsigned char[]> out(new unsigned char[f.plain.size()]);
        // Returns the bytes read or -1. The check below requires the full plain size.
        const zip_int64_t n = file != nullptr ? zip_fread(file, out.get(), f.plain.size()) : -1;
        if (file != nullptr) {
            zip_fclose(file);
        }
        // A successful zip_open_from_source takes over the source, and zip_discard releases both.
        // Only when opening failed must the source be freed here.
        if (za != nullptr) {
            zip_discard(za);
        } else if (src != nullptr) {
            zip_source_free(src);
        }
        // Releases any error state that libzip stored in error.
        zip_error_fini(&error);
        if (n != static_cast<zip_int64_t>(f.plain.size())) {
            state.SkipWithError("libzip extraction failed");
            break;
        }
        benchmark::DoNotOptimize(out.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.plain.size()));
}

void BM_Memcpy(benchmark::State& state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    // Both vectors are written at construction, so their pages are mapped before the timed copies.
    Bytes from(n, 1);
    Bytes to(n);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), n);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

} // namespace

BENCHMARK(BM_Nrv2dDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UclNrv2dDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Nrv2dDecodeSafe)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UclNrv2dDecodeSafe)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZipExtract)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibzipExtract)->Unit(benchmark::kMillisecond);
// The two arguments match the NRV and zip output sizes, giving a copy floor for each.
BENCHMARK(BM_Memcpy)->Arg(static_cast<int64_t>(kNrvSize))->Arg(static_cast<int64_t>(kZipSize))->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
