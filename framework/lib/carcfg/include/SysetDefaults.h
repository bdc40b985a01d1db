#ifndef SYSET_DEFAULTS_H
#define SYSET_DEFAULTS_H
// Built-in default values of every settings-page item, generated from the
// settings description (data/SysetSettings.desc, tools/hmigen) into a
// table sorted by item id, with lookups over it, size rules for writers and
// one generated getter per item (SysetDefaultsGetters.h).
//
// The lookups exist with the prefix hxuSysetDefaults_ and, forwarding to
// them, with the prefix sysetDefaults_.

struct SSysetDefaultsEntry {
    unsigned int nId;          // item id (kinds as on the settings page)
    unsigned short nDataLen;   // length of the default value
    unsigned short nItemSize;  // declared size of the item
    const unsigned char* pData;
};

struct SSysetDefaultsVersions {
    unsigned short nCb;     // kinds 0 and 1
    unsigned short nAdj;    // kind 2
    unsigned short nKeys;   // kind 3
    unsigned short nHbsd;
    unsigned short nEarly;
    unsigned int nAdjBlockId;
};

struct SSysetDefaultsGetter {
    const char* pszName;
    unsigned int nId;
};

extern "C" {

// Result: SYSET_INVALID for a null output, SYSET_NO_ITEM for an unknown id,
// else SYSET_OK with the default's bytes and length.
int hxuSysetDefaults_getBuffer(unsigned int id, const unsigned char** data, unsigned int* length);
// Result: as above, SYSET_VALUE_TOO_LONG when the default is longer than 4
// bytes; a one-byte field comes back as (value AND mask) shifted down.
int hxuSysetDefaults_getValue(unsigned int id, unsigned int* value);
// The data version of the id's kind, 0xFFFF for an unknown id.
unsigned short hxuSysetDefaults_getDataVersionById(unsigned int id);

int sysetDefaults_getBuffer(unsigned int id, const unsigned char** data, unsigned int* length);
int sysetDefaults_getValue(unsigned int id, unsigned int* value);
unsigned short sysetDefaults_getDataVersionById(unsigned int id);

bool sysetDefaults_isValidId(unsigned int id);
// The declared item size, 0 for an unknown id.
unsigned short sysetDefaults_getSizeById(unsigned int id);
// Whether 'length' bytes at 'data' may be written to the item.
bool sysetDefaults_validateItemSize(unsigned int id, const unsigned char* data, unsigned int length);

unsigned short sysetDefaults_getCBVersion();
unsigned short sysetDefaults_getAdjVersion();
unsigned short sysetDefaults_getKeysVersion();
unsigned short sysetDefaults_getHBSDVersion();
unsigned short sysetDefaults_getEarlyVersion();
unsigned int sysetDefaults_getAdjBlockId();
bool sysetDefaults_isMirrorId(unsigned int id);

// The whole table (sorted by id) and the list of generated getters.
const SSysetDefaultsEntry* sysetDefaults_getTable(unsigned int* count);
const SSysetDefaultsGetter* sysetDefaults_getGetters(unsigned int* count);

// Generated (SysetDefaultsTable.cpp).
extern const SSysetDefaultsEntry g_aSysetDefaults[];
extern const unsigned int g_nSysetDefaults;
extern const SSysetDefaultsVersions g_sysetDefaultsVersions;
extern const SSysetDefaultsGetter g_aSysetDefaultsGetters[];
extern const unsigned int g_nSysetDefaultsGetters;
extern const unsigned int g_nSysetDefaultsGetterBodies;

} // extern "C"

#endif
