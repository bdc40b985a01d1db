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
    // Deflate expands at most 1032:1, so that bounds the output whatever the
    // caller was told; within it the buffer starts at a few times the input
    // (a typical archive member fits at once) and doubles while output comes.
    const unsigned long kDeflateMaxRatio = 1032;
    const unsigned long kFirstRoom = 0x10000;
    unsigned long limit = maxLen;
    if (sourceLen <= (ULONG_MAX - 1024) / kDeflateMaxRatio && sourceLen * kDeflateMaxRatio + 1024 < maxLen) {
        limit = sourceLen * kDeflateMaxRatio + 1024;
    }
    unsigned long room = sourceLen * 4 > kFirstRoom ? sourceLen * 4 : kFirstRoom;
    if (room > limit) {
        room = limit;
    }
    const unsigned int base = dest.getLength();
    if (room > UINT_MAX - base) {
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
    // The output may come over several calls, so back references reach into
    // earlier calls' output: the inflater keeps deflate's full window (32 KiB)
    // for them. In one pass the output buffer itself serves, whatever window
    // was asked for.
    err = inflateReset2(&stream, -MAX_WBITS);
    if (err != Z_OK) {
        inflateEnd(&stream);
        return err;
    }
    unsigned long total = 0;
    for (;;) {
        unsigned char* p = static_cast<unsigned char*>(dest.getBufferSetSize(static_cast<unsigned int>(base + room)));
        if (p == nullptr && base + room > 0) {
            inflateEnd(&stream);
            dest.getBufferSetSize(static_cast<unsigned int>(base + total));
            return Z_MEM_ERROR;
        }
        unsigned char none = 0; // zlib wants an output pointer even for no room
        stream.next_out = p != nullptr ? p + base + total : &none;
        stream.avail_out = static_cast<uInt>(room - total);
        // With no room left the inflater may still reach the stream's end.
        err = inflate(&stream, Z_NO_FLUSH);
        total = room - stream.avail_out;
        if (err == Z_STREAM_END) {
            dest.getBufferSetSize(static_cast<unsigned int>(base + total));
            return inflateEnd(&stream);
        }
        const bool full = stream.avail_out == 0;
        if (err == Z_OK || (err == Z_BUF_ERROR && full)) {
            if (!full) {
                continue; // progress was made, room is left
            }
            if (room >= limit) {
                // No room left: the inflater may still reach the stream's
                // end; anything else means more output than may be produced.
                stream.avail_out = 0;
                err = inflate(&stream, Z_NO_FLUSH);
                if (err == Z_STREAM_END) {
                    dest.getBufferSetSize(static_cast<unsigned int>(base + total));
                    return inflateEnd(&stream);
                }
                inflateEnd(&stream);
                dest.getBufferSetSize(static_cast<unsigned int>(base + total));
                return Z_BUF_ERROR;
            }
            room = room > limit / 2 ? limit : room * 2;
            if (room > UINT_MAX - base) {
                inflateEnd(&stream);
                dest.getBufferSetSize(static_cast<unsigned int>(base + total));
                return Z_MEM_ERROR;
            }
            continue;
        }
        inflateEnd(&stream);
        dest.getBufferSetSize(static_cast<unsigned int>(base + total));
        if (err == Z_NEED_DICT || (err == Z_BUF_ERROR && stream.avail_in == 0)) {
            return Z_DATA_ERROR;
        }
        return err;
    }
}
