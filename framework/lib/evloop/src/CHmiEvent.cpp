#include "CHmiEvent.h"

#include "CHmiBufferStream.h"
#include "CHmiEventPool.h"
#include "HmiDebugAlloc.h"
#include "HmiAssert.h"
#include "HmiPlatform.h"
#include "HmiStreamIO.h"
#include "HmiStringUtils.h"
#include "HmiTime.h"
#include "IHmiProcUnit.h"

#include <cstdio>
#include <vector>

void* CHmiEvent::operator new(std::size_t nSize)
{
    void* p = CHmiEventPool::allocate(nSize);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

void* CHmiEvent::operator new(std::size_t nSize, const std::nothrow_t&) noexcept
{
    return CHmiEventPool::allocate(nSize);
}

void CHmiEvent::operator delete(void* p, std::size_t nSize) noexcept
{
    CHmiEventPool::release(p, nSize);
}

void CHmiEvent::operator delete(void* p, const std::nothrow_t&) noexcept
{
    // Only when a constructor throws: the size is unknown, and every block
    // of the pool is one of the allocator's, so it goes straight back.
    HmiDebugDeallocate(p);
}

void* CHmiEvent::operator new(std::size_t nSize, std::align_val_t nAlign)
{
    void* p = HmiDebugAllocateAligned(nSize, static_cast<std::size_t>(nAlign));
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

void* CHmiEvent::operator new(std::size_t nSize, std::align_val_t nAlign, const std::nothrow_t&) noexcept
{
    return HmiDebugAllocateAligned(nSize, static_cast<std::size_t>(nAlign));
}

void CHmiEvent::operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    HmiDebugDeallocate(p);
}

void CHmiEvent::operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    HmiDebugDeallocate(p);
}

bool CHmiEvent::save(IHmiStream* s)
{
    bool bRet = writeUInt32(s, m_nDispatchInfo);
    if (bRet) {
        bRet = writePointer(s, m_pProcUnit);
    }
    return bRet;
}

bool CHmiEvent::load(IHmiStream* s)
{
    unsigned int nDispatchInfo = 0;
    if (!readUInt32(s, nDispatchInfo)) {
        return false;
    }
    m_nDispatchInfo = nDispatchInfo;
    // The streamed unit reference names nothing in this process: it is read to
    // keep the stream aligned and dropped; the receiving unit sets its own.
    void* pProcUnit = nullptr;
    if (!readPointer(s, pProcUnit)) {
        return false;
    }
    m_pProcUnit = nullptr;
    // The loader is the event's one holder.
    __atomic_store_n(&m_nRefCount, 1U, __ATOMIC_RELEASE);
    return true;
}

std::string CHmiEvent::subtype()
{
    return std::string();
}

CHmiRegisterEvent* CHmiEvent::toRegisterEvent()
{
    return nullptr;
}

bool CHmiEvent::isControllerEvent()
{
    return false;
}

// The counts change with the compiler's atomic add and subtract, the same
// operations as the platform layer's, without a call into the base library.
void CHmiEvent::addRefCount()
{
    __atomic_fetch_add(&m_nRefCount, 1U, __ATOMIC_RELAXED);
}

unsigned int CHmiEvent::getRefCount() const
{
    return __atomic_load_n(&m_nRefCount, __ATOMIC_ACQUIRE);
}

bool CHmiEvent::remRefCount()
{
    if (__atomic_fetch_sub(&m_nRefCount, 1U, __ATOMIC_ACQ_REL) == 1) {
        deleteEvent();
        return true;
    }
    return false;
}

unsigned char CHmiEvent::getProcUnitID() const
{
    return m_pProcUnit->getID();
}

THmiString<unsigned short> CHmiEvent::toString() const
{
    THmiString<unsigned short> str;
    CHmiBufferStream stream;
    writeStreamable(&stream, this);
    stream.seek(0, IHmiStream::eSeekBegin);
    if (stream.getLength() == 0) {
        return str;
    }
    unsigned short nNameLength = 0;
    if (!readUInt16(&stream, nNameLength)) {
        return str;
    }
    str += static_cast<unsigned short>('|');
    THmiString<unsigned short> name;
    for (unsigned int i = 0; i < 20; ++i) {
        unsigned char ch = ' ';
        if (i < nNameLength) {
            if (!readUInt8(&stream, ch)) {
                return str;
            }
        }
        name += static_cast<unsigned short>(ch);
    }
    str += name;
    str += static_cast<unsigned short>('|');
    const unsigned char* pData = stream.getData();
    char hex[8];
    for (unsigned int i = 2U + nNameLength; i < stream.getLength(); ++i) {
        snprintf(hex, sizeof hex, "%2.2x ", pData[i]);
        str += toUnicodeString(hex);
    }
    return str;
}

void CHmiEvent::print(bool bIncoming) const
{
    THmiString<unsigned short> str;
    str.format("%c[%ds]", bIncoming ? '<' : '>', static_cast<int>(processGetPID()));
    str += toString();
    std::vector<char> text(str.getLength() + 1);
    UnicodeToAscii(text.data(), str, text.size());
    printStr(text.data());
}
