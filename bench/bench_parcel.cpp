// bench_parcel: one message of eight mixed scalars and two strings, written
// into a parcel and read back (BM_ParcelWriteRead), beside copying the same
// bytes (BM_MemcpyFloor) and the same message through protobuf
// (BM_ProtobufWriteRead), the peer a user would otherwise pick.
#include "Parcel.h"
#include "bench_parcel.pb.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

using namespace kvz;

namespace {

const char kName[] = "station.name";
const char kText[] = "Now playing: a title of some forty characters";

// The two strings are built once, outside the timed loop, so each iteration measures only the
// parcel's writes and reads on one reused parcel.
void BM_ParcelWriteRead(benchmark::State& state)
{
    const BasicString<char> name(kName);
    const BasicString<char> text(kText);
    Parcel p;
    BasicString<char> outName;
    BasicString<char> outText;
    for (auto _ : state) {
        // This runs at the start of every iteration, so each pass writes the same ten values into
        // the parcel that was reused from the last pass.
        p.clear();
        p.writeBool(true);
        p.writeInt8(-5);
        p.writeUInt8(200);
        p.writeInt16(-3000);
        p.writeUInt16(60000);
        p.writeInt32(-123456);
        p.writeUInt32(0xCAFEBABE);
        p.writeFloat32(98.5f);
        p.writeString(name);
        p.writeString(text);

        bool b;
        int8_t i8;
        uint8_t u8;
        int16_t i16;
        uint16_t u16;
        int32_t i32;
        uint32_t u32;
        float f;
        // The reads use the same types and the same order as the writes. The && chain stops at the
        // first read that fails and leaves ok false, so the later reads do not run.
        bool ok = p.readBool(b) && p.readInt8(i8) && p.readUInt8(u8) && p.readInt16(i16) && p.readUInt16(u16) &&
                  p.readInt32(i32) && p.readUInt32(u32) && p.readFloat32(f) && p.readString(outName) &&
                  p.readString(outText);
        // Keeping ok and one decoded value alive stops the compiler from dropping the reads as
        // unused work.
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(u32);
    }
    // This uses p.size() from the last iteration, which is one message's byte count, multiplied by
    // the iteration count.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * p.size());
}
BENCHMARK(BM_ParcelWriteRead);

void BM_MemcpyFloor(benchmark::State& state)
{
    // The same number of bytes as the parcel message, copied out and back.
    Parcel reference;
    reference.writeBool(true);
    reference.writeInt8(-5);
    reference.writeUInt8(200);
    reference.writeInt16(-3000);
    reference.writeUInt16(60000);
    reference.writeInt32(-123456);
    reference.writeUInt32(0xCAFEBABE);
    reference.writeFloat32(98.5f);
    reference.writeString(BasicString<char>(kName));
    reference.writeString(BasicString<char>(kText));
    // The parcel's raw bytes are copied out once before the loop, so the loop itself only does two
    // memcpy calls of exactly that many bytes.
    std::vector<unsigned char> src(reference.getRawData(), reference.getRawData() + reference.size());
    std::vector<unsigned char> wire(src.size());
    std::vector<unsigned char> back(src.size());
    for (auto _ : state) {
        std::memcpy(wire.data(), src.data(), src.size());
        // ClobberMemory makes the first copy count as written memory, so the compiler cannot merge
        // the two copies or skip the one into wire.
        benchmark::ClobberMemory();
        std::memcpy(back.data(), wire.data(), wire.size());
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(src.size()));
}
BENCHMARK(BM_MemcpyFloor);

void BM_ProtobufWriteRead(benchmark::State& state)
{
    // Both messages and the wire string are reused across iterations. Every field is set again on
    // each pass before serialising.
    benchparcel::Sample out;
    benchparcel::Sample in;
    std::string wire;
    for (auto _ : state) {
        out.set_flag(true);
        out.set_i8(-5);
        out.set_u8(200);
        out.set_i16(-3000);
        out.set_u16(60000);
        out.set_i32(-123456);
        out.set_u32(0xCAFEBABE);
        out.set_f(98.5f);
        out.set_name(kName);
        out.set_text(kText);
        wire.clear();
        out.SerializeToString(&wire);
        // Parsing fills in from the bytes just serialised. Reading in.u32() afterwards keeps the
        // parse from being optimised away.
        bool ok = in.ParseFromString(wire);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(in.u32());
    }
    // The rate counts protobuf's own encoded size from the last iteration, not the parcel's size.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(wire.size()));
}
BENCHMARK(BM_ProtobufWriteRead);

} // namespace

BENCHMARK_MAIN();
