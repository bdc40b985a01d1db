#ifndef IBINARY_STREAM_H
#define IBINARY_STREAM_H
// IBinaryStream: a source of one coding block, and of the service telephone
// numbers kept with the coding.
//
//   if (stream->openCodingBlock(record)) {
//       unsigned int n = stream->getCodingBlockSize();   // 0: unknown
//       stream->readCodingBlock(buffer, n);
//   }
#include "THmiString.h"

struct CODING_FEATURE;

class IBinaryStream {
public:
    virtual ~IBinaryStream() {}
    virtual bool openCodingBlock(const CODING_FEATURE* feature) = 0;
    virtual unsigned int getCodingBlockSize() const = 0;
    virtual bool readCodingBlock(void* buffer, unsigned int length) = 0;
    virtual void getTelefonNumberEmergencyServices(THmiString<char>& number) = 0;
    virtual void getTelefonNumberLocalDealer(THmiString<char>& number) = 0;
    virtual void getTelefonNumberPasso(THmiString<char>& number) = 0;
    virtual void getTelefonNumberHotline(THmiString<char>& number) = 0;
    virtual void getTelefonNumberSDARS(THmiString<char>& number) = 0;
};

#endif
