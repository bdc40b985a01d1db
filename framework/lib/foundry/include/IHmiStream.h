#ifndef IHMI_STREAM_H
#define IHMI_STREAM_H

#include <climits>

// IHmiStream: a positioned byte stream.
//
// read and write return the number of bytes done (possibly fewer than asked:
// a read at the end returns what is left, 0 at the end) or -1 on an error.
// The typed readers and writers (HmiStreamIO.h) build on these.
class IHmiStream {
public:
    enum ESeek {
        eSeekBegin = 0,   // offset from the start
        eSeekCurrent = 1, // offset from the current position
        eSeekEnd = 2      // offset from the end
    };

    virtual ~IHmiStream() {}
    virtual int read(void* pBuffer, unsigned int nCount) = 0;
    virtual int write(const void* pBuffer, unsigned int nCount) = 0;
    // Moves the position; false (position unchanged) when the target lies
    // before the start or the stream cannot seek. Seeking past the end is
    // allowed for writable streams (a later write fills the gap with zeros).
    virtual bool seek(long nOffset, ESeek eFrom) = 0;
    virtual long tell() const = 0;
    // Total size in bytes, or -1 when unknown.
    virtual long getSize() const = 0;

protected:
    // The position a seek moves to from position 'nPos' in a stream of
    // 'nSize' bytes, when it lies within 0..nLimit; otherwise false. A target
    // that 'long' cannot hold (an offset near the type's limit, such as one
    // taken from a 32-bit file field on a 32-bit target) is never reached.
    static bool seekTarget(long nPos, long nSize, long nOffset, ESeek eFrom, long nLimit, long& nTarget)
    {
        long base;
        switch (eFrom) {
        case eSeekBegin: base = 0; break;
        case eSeekCurrent: base = nPos; break;
        case eSeekEnd: base = nSize; break;
        default: return false;
        }
        if (nOffset > 0 ? base > LONG_MAX - nOffset : base < LONG_MIN - nOffset) {
            return false;
        }
        long target = base + nOffset;
        if (target < 0 || target > nLimit) {
            return false;
        }
        nTarget = target;
        return true;
    }
};

#endif
