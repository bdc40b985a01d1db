// The writing side of the settings page.
#include "CSysetPageWriter.h"
#include "SysetFieldMask.h"
#include "SysetPageGet.h"
#include "SysetPagePosix.h"
#include "SysetPageTypes.h"
#include "SysetShAccObj.h"

#include "HmiPlatform.h"

#include <cerrno>
#include <cstring>
#include <vector>

CSysetPageWriter::CSysetPageWriter(const char* pageName, const char* lockName)
    : m_strPage(pageName != nullptr ? pageName : ""), m_strLock(lockName != nullptr ? lockName : "")
{
}

CSysetPageWriter::~CSysetPageWriter()
{
    close();
}

void CSysetPageWriter::close()
{
    if (m_pPage != nullptr) {
        SYSETPAGE_UNMAP_SHARED_MEMORY(m_pPage, SYSETPAGE_SIZE);
        m_pPage = nullptr;
    }
    SysetShAccObj_detach(m_pAccObj);
    m_pAccObj = nullptr;
}

bool CSysetPageWriter::fail(const std::string& text)
{
    m_strError = text;
    return false;
}

bool CSysetPageWriter::attachLock()
{
    if (SysetShAccObj_attach(m_strLock.c_str(), &m_pAccObj) != 0) {
        m_pAccObj = nullptr;
        return fail("cannot attach the access object '" + m_strLock + "'");
    }
    return true;
}

bool CSysetPageWriter::create(const unsigned char* image)
{
    close();
    if (image == nullptr) {
        return fail("no image");
    }
    int fd = SYSETPAGE_CREATE_SHARED_MEMORY(m_strPage.c_str());
    if (fd < 0) {
        return fail("cannot create the page '" + m_strPage + "': " + strerror(errno));
    }
    bool bOk = SYSETPAGE_RESIZE_SHARED_MEMORY(fd, SYSETPAGE_SIZE) == 1;
    void* p = bOk ? SYSETPAGE_MAP_SHARED_MEMORY_RWRITE(fd, SYSETPAGE_SIZE) : nullptr;
    int e = errno;
    SYSETPAGE_CLOSE_SHARED_MEMORY(fd);
    if (p == nullptr) {
        return fail("cannot size or map the page '" + m_strPage + "': " + strerror(e));
    }
    m_pPage = static_cast<unsigned char*>(p);
    return attachLock() && write(image);
}

bool CSysetPageWriter::open()
{
    close();
    int fd = SYSETPAGE_OPEN_SHARED_MEMORY_RWRITE(m_strPage.c_str());
    if (fd < 0) {
        return fail("cannot open the page '" + m_strPage + "': " + strerror(errno));
    }
    long long size = SYSETPAGE_SIZE_OF_SHARED_MEMORY(fd);
    void* p = size >= SYSETPAGE_SIZE ? SYSETPAGE_MAP_SHARED_MEMORY_RWRITE(fd, SYSETPAGE_SIZE) : nullptr;
    SYSETPAGE_CLOSE_SHARED_MEMORY(fd);
    if (p == nullptr) {
        return fail("the page '" + m_strPage + "' cannot be mapped (size " + std::to_string(size) + ")");
    }
    m_pPage = static_cast<unsigned char*>(p);
    return attachLock();
}

bool CSysetPageWriter::write(const unsigned char* image)
{
    if (m_pPage == nullptr || m_pAccObj == nullptr) {
        return fail("page not open");
    }
    if (image == nullptr) {
        return fail("no image");
    }
    if (SysetShAccObj_timedLockWrite(m_pAccObj, SYSET_LOCK_WAIT_SECONDS) != 0) {
        return fail("the page's write lock cannot be taken");
    }
    memcpy(m_pPage, image, SYSETPAGE_SIZE);
    SSysetShAccObj* obj = static_cast<SSysetShAccObj*>(m_pAccObj);
    ++obj->nChangeCounter;
    SysetShAccObj_setCurrentTime(m_pAccObj);
    SysetShAccObj_unlock(m_pAccObj);
    return true;
}

bool CSysetPageWriter::read(unsigned char* image)
{
    if (m_pPage == nullptr || m_pAccObj == nullptr || image == nullptr) {
        return fail("page not open");
    }
    if (SysetShAccObj_timedLockROnly(m_pAccObj, SYSET_LOCK_WAIT_SECONDS) != 0) {
        return fail("the page's read lock cannot be taken");
    }
    memcpy(image, m_pPage, SYSETPAGE_SIZE);
    SysetShAccObj_unlock(m_pAccObj);
    return true;
}

bool CSysetPageWriter::setItem(unsigned int id, const unsigned char* data, unsigned int length)
{
    if (m_pPage == nullptr || m_pAccObj == nullptr) {
        return fail("page not open");
    }
    if (length > 0 && data == nullptr) {
        return fail("no data");
    }
    if (SysetShAccObj_timedLockWrite(m_pAccObj, SYSET_LOCK_WAIT_SECONDS) != 0) {
        return fail("the page's write lock cannot be taken");
    }
    // Locate on the page itself: the write lock keeps every other writer out.
    SSysetPage page;
    bool bOk = false;
    if (SysetPageGet_init(&page, m_pPage) != SYSET_OK) {
        fail("the page has no valid format");
    } else {
        const unsigned char* where = nullptr;
        unsigned int size = 0;
        unsigned short version = 0;
        int rc = SysetPageGet_locate(&page, id, &where, &size, &version);
        unsigned char* target = m_pPage + (where - m_pPage);
        if (rc != SYSET_OK) {
            fail("no item " + std::to_string(id) + " on the page (" + std::to_string(rc) + ")");
        } else if (SysetId_kind(id) == 1 && !SysetId_fieldIsBuffer(id)) {
            const unsigned int mask = SysetId_fieldMask(id);
            const unsigned int shift = sysetMaskShift(mask);
            if (length != 1 || (((static_cast<unsigned int>(data[0]) << shift) & mask) >> shift) != data[0]) {
                fail("the value does not fit the field's mask");
            } else {
                *target = static_cast<unsigned char>((*target & ~mask) | ((data[0] << shift) & mask));
                bOk = true;
            }
        } else if (SysetId_kind(id) == 3 ? (length > size) : (length != size)) {
            fail("the item holds " + std::to_string(size) + " bytes, not " + std::to_string(length));
        } else {
            if (length > 0) {
                memcpy(target, data, length);
            }
            if (length < size) {
                memset(target + length, 0, size - length);
            }
            bOk = true;
        }
    }
    if (bOk) {
        SSysetShAccObj* obj = static_cast<SSysetShAccObj*>(m_pAccObj);
        ++obj->nChangeCounter;
        SysetShAccObj_setCurrentTime(m_pAccObj);
    }
    SysetShAccObj_unlock(m_pAccObj);
    return bOk;
}

bool CSysetPageWriter::remove(const char* pageName, const char* lockName, const char* createLockName)
{
    bool bOk = true;
    const char* names[] = {pageName, lockName};
    for (const char* name : names) {
        if (name != nullptr && hmi_shm_unlink(name) != 0 && errno != ENOENT) {
            bOk = false;
        }
    }
    if (createLockName != nullptr && hmi_named_sem_unlink(createLockName) != 0 && errno != ENOENT) {
        bOk = false;
    }
    return bOk;
}
