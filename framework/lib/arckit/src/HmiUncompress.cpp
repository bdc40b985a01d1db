// Raw deflate inflation through zlib, in one pass.
#include "HmiUncompress.h"

#include <climits>
#include <cstring>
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
