// Raw deflate inflation through zlib, in one pass.
#include "HmiUncompress.h"

#include "IHmiBuffer.h"

#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <zlib.h>

int hmi_uncompress(unsigned char* dest, unsigned long* destLen, const unsigned char* source,
                   unsigned long sourceLen, int windowBits)
{
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    stream.next_in = const_cast<Bytef*>(source);
    stream.avail_in = static_cast<uInt>(sourceLen > UINT_MAX ? UINT_MAX : sourceLen);
    stream.next_out = dest;
    stream.avail_out = static_cast<uInt>(*destLen > UINT_MAX ? UINT_MAX : *destLen);

    int err = inflateInit2(&stream, -windowBits);
    if (err != Z_OK) {
        return err;
    }
    err = inflate(&stream, Z_FINISH);
    if (err != Z_STREAM_END) {
        inflateEnd(&stream);
        if (err == Z_NEED_DICT || (err == Z_BUF_ERROR && stream.avail_in == 0)) {
            return Z_DATA_ERROR;
        }
        return err;
    }
    *destLen = stream.total_out;
    return inflateEnd(&stream);
}

int hmi_uncompress_append(IHmiBuffer& dest, unsigned long maxLen, const unsigned char* source,
                          unsigned long sourceLen, int windowBits)
{
    const unsigned int kChunk = 0x40000u;
    std::unique_ptr<unsigned char[]> chunk(new (std::nothrow) unsigned char[kChunk]);
    if (!chunk) {
        return Z_MEM_ERROR;
    }
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    stream.next_in = const_cast<Bytef*>(source);
    stream.avail_in = static_cast<uInt>(sourceLen > UINT_MAX ? UINT_MAX : sourceLen);

    int err = inflateInit2(&stream, -windowBits);
    if (err != Z_OK) {
        return err;
    }
    // Output comes in pieces, so back references reach into earlier pieces:
    // the inflater needs the full window of deflate (32 KiB) for them. In one
    // pass the output buffer itself serves, whatever window was asked for.
    err = inflateReset2(&stream, -MAX_WBITS);
    if (err != Z_OK) {
        inflateEnd(&stream);
        return err;
    }
    unsigned long total = 0;
    for (;;) {
        const unsigned long room = maxLen - total;
        const uInt ask = static_cast<uInt>(room < kChunk ? room : kChunk);
        stream.next_out = chunk.get();
        stream.avail_out = ask;
        // With no room left the inflater may still reach the stream's end.
        err = inflate(&stream, Z_NO_FLUSH);
        const uInt produced = ask - stream.avail_out;
        if (produced > 0 && !dest.append(chunk.get(), produced)) {
            inflateEnd(&stream);
            return Z_MEM_ERROR;
        }
        total += produced;
        if (err == Z_STREAM_END) {
            return inflateEnd(&stream);
        }
        if (err == Z_OK) {
            continue; // progress was made
        }
        inflateEnd(&stream);
        if (err == Z_NEED_DICT || (err == Z_BUF_ERROR && stream.avail_in == 0)) {
            return Z_DATA_ERROR;
        }
        return err;
    }
}
