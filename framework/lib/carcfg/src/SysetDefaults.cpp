// Lookups over the generated defaults table.
#include "SysetDefaults.h"
#include "HmiBits.h"
#include "SysetPageTypes.h"

#include "HmiByteOrder.h"

namespace {

// Binary search over g_aSysetDefaults, which finds entries only if the table is sorted by
// ascending nId. With duplicate ids it lands on the first of them, because an equal nId moves hi
// down.
const SSysetDefaultsEntry* find(unsigned int id)
{
    unsigned int lo = 0;
    unsigned int hi = g_nSysetDefaults;
    while (lo < hi) {
        // Written as lo + (hi - lo) / 2 so that the sum of lo and hi cannot wrap for a large
        // count.
        unsigned int mid = lo + (hi - lo) / 2;
        if (g_aSysetDefaults[mid].nId < id) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    // lo ends as the first index whose nId is not below id. For example, with ids {3, 7, 9} and id
    // 8, lo ends at 2; nId 9 is not 8, so the result is nullptr. An empty table leaves lo = 0 =
    // count, which also gives nullptr.
    return lo < g_nSysetDefaults && g_aSysetDefaults[lo].nId == id ? &g_aSysetDefaults[lo] : nullptr;
}


// getValue and validateItemSize both branch on this: only kind-1 ids not marked as buffers are
// masked on reading and range-checked on writing.
bool isSingleByteField(unsigned int id)
{
    return SysetId_kind(id) == 1 && !SysetId_fieldIsBuffer(id);
}

} // namespace

extern "C" {

// Hands out the entry's pData pointer as it is, without copying. Null out-pointers fail before the
// lookup, and an unknown id leaves both outputs untouched.
int hxuSysetDefaults_getBuffer(unsigned int id, const unsigned char** data, unsigned int* length)
{
    if (data == nullptr || length == nullptr) {
        return SYSET_INVALID;
    }
    const SSysetDefaultsEntry* e = find(id);
    if (e == nullptr) {
        return SYSET_NO_ITEM;
    }
    *data = e->pData;
    *length = e->nDataLen;
    return SYSET_OK;
}

int hxuSysetDefaults_getValue(unsigned int id, unsigned int* value)
{
    if (value == nullptr) {
        return SYSET_INVALID;
    }
    const SSysetDefaultsEntry* e = find(id);
    if (e == nullptr) {
        return SYSET_NO_ITEM;
    }
    // More than four bytes cannot fit the unsigned result, so such defaults are readable only
    // through getBuffer.
    if (e->nDataLen > 4) {
        return SYSET_VALUE_TOO_LONG;
    }
    unsigned int v = static_cast<unsigned int>(hmi_get_le(e->pData, e->nDataLen));
    if (isSingleByteField(id)) {
        const unsigned int mask = SysetId_fieldMask(id);
        // A mask of 0 means the field value is returned unmasked, not forced to 0.
        if (mask != 0) {
            v = hmi_mask_value(v, mask);
        }
    }
    *value = v;
    return SYSET_OK;
}

// 0xFFFF marks an unknown id. Otherwise the version set depends on the id's kind: kind 2 uses
// nAdj, kind 3 uses nKeys, and every other kind uses nCb.
unsigned short hxuSysetDefaults_getDataVersionById(unsigned int id)
{
    if (find(id) == nullptr) {
        return 0xFFFF;
    }
    switch (SysetId_kind(id)) {
    case 2:
        return g_sysetDefaultsVersions.nAdj;
    case 3:
        return g_sysetDefaultsVersions.nKeys;
    default:
        return g_sysetDefaultsVersions.nCb;
    }
}

// The sysetDefaults_ getters pass straight through to the hxu ones, with identical results.
int sysetDefaults_getBuffer(unsigned int id, const unsigned char** data, unsigned int* length)
{
    return hxuSysetDefaults_getBuffer(id, data, length);
}

int sysetDefaults_getValue(unsigned int id, unsigned int* value)
{
    return hxuSysetDefaults_getValue(id, value);
}

unsigned short sysetDefaults_getDataVersionById(unsigned int id)
{
    return hxuSysetDefaults_getDataVersionById(id);
}

bool sysetDefaults_isValidId(unsigned int id)
{
    return find(id) != nullptr;
}

// Returns nItemSize, which is kept apart from nDataLen, the length of the default data. An unknown
// id gives 0, so 0 alone cannot tell an unknown id from a zero-size item.
unsigned short sysetDefaults_getSizeById(unsigned int id)
{
    const SSysetDefaultsEntry* e = find(id);
    return e != nullptr ? e->nItemSize : 0;
}

// Zero length or an unknown id is always refused. Kind 3 allows up to nItemSize bytes, other
// non-field ids need exactly nItemSize bytes, and a single-byte field needs one byte whose value
// fits its mask.
bool sysetDefaults_validateItemSize(unsigned int id, const unsigned char* data, unsigned int length)
{
    const SSysetDefaultsEntry* e = find(id);
    if (e == nullptr || length == 0) {
        return false;
    }
    if (SysetId_kind(id) == 3) {
        return length <= e->nItemSize;
    }
    if (!isSingleByteField(id)) {
        return length == e->nItemSize;
    }
    if (data == nullptr || length != 1) {
        return false;
    }
    const unsigned int mask = SysetId_fieldMask(id);
    const unsigned int shift = hmi_mask_shift(mask);
    // The byte is shifted up to the mask, masked and shifted back, and it passes only if no bit
    // was lost. For example, with mask 0x30 (shift 4), 2 becomes 0x20, stays 0x20 and returns to
    // 2, so it is accepted; 5 becomes 0x50, is masked to 0x10 and returns as 1, so it is refused.
    return ((((static_cast<unsigned int>(data[0]) << shift) & mask) >> shift) == data[0]);
}

unsigned short sysetDefaults_getCBVersion()
{
    return g_sysetDefaultsVersions.nCb;
}

unsigned short sysetDefaults_getAdjVersion()
{
    return g_sysetDefaultsVersions.nAdj;
}

unsigned short sysetDefaults_getKeysVersion()
{
    return g_sysetDefaultsVersions.nKeys;
}

unsigned short sysetDefaults_getHBSDVersion()
{
    return g_sysetDefaultsVersions.nHbsd;
}

unsigned short sysetDefaults_getEarlyVersion()
{
    return g_sysetDefaultsVersions.nEarly;
}

unsigned int sysetDefaults_getAdjBlockId()
{
    return g_sysetDefaultsVersions.nAdjBlockId;
}

// The argument is ignored; no id is a mirror here.
bool sysetDefaults_isMirrorId(unsigned int)
{
    return false;
}

// The count is optional; a null count still returns the table.
const SSysetDefaultsEntry* sysetDefaults_getTable(unsigned int* count)
{
    if (count != nullptr) {
        *count = g_nSysetDefaults;
    }
    return g_aSysetDefaults;
}

const SSysetDefaultsGetter* sysetDefaults_getGetters(unsigned int* count)
{
    if (count != nullptr) {
        *count = g_nSysetDefaultsGetters;
    }
    return g_aSysetDefaultsGetters;
}

} // extern "C"
