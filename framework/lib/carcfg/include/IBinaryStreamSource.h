#ifndef IBINARY_STREAM_SOURCE_H
#define IBINARY_STREAM_SOURCE_H
// IBinaryStreamSource: hands out a block stream per coding-table record; the
// coding tables load through it. The coding service is the source on the
// target; CFileBinaryStreamSource reads a folder of block files.
struct CODING_FEATURE;
class IBinaryStream;

class IBinaryStreamSource {
public:
    virtual ~IBinaryStreamSource() {}
    // An opened stream for the record's block, or null. Belongs to the caller
    // until given back through closeBinaryStream.
    virtual IBinaryStream* openBinaryStream(const CODING_FEATURE* feature) = 0;
    virtual void closeBinaryStream(IBinaryStream* stream) = 0;
};

#endif
