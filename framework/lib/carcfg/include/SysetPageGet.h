#ifndef SYSET_PAGE_GET_H
#define SYSET_PAGE_GET_H
// Parsing of a settings-page image and item lookup on it. The functions read
// only inside the SYSETPAGE_SIZE bytes of the image: a lookup table, an item
// or a field that runs past them is "no such item" or "bad format".
#include "SysetPageTypes.h"

extern "C" {

// Parses the image (SYSETPAGE_SIZE bytes) into 'page'. SYSET_OK, or
// SYSET_BAD_FORMAT when the format is not 1, the table runs past the page or
// its length is not a multiple of 6 (the page then counts as not parsed).
int SysetPageGet_init(SSysetPage* page, const unsigned char* image);

int SysetPageGet_getLookupTable(const SSysetPage* page, unsigned short* length, const unsigned char** table);
int SysetPageGet_getDataVersion(const SSysetPage* page, unsigned int id, unsigned short* version);
int SysetPageGet_getBuffer(const SSysetPage* page, unsigned int id, unsigned short version, unsigned char* buffer,
                           unsigned int bufferLength, unsigned int* size);
int SysetPageGet_getValue(const SSysetPage* page, unsigned int id, unsigned short version, unsigned int* value);
int SysetPageGet_getMappedCbBuffer(const SSysetPage* page, unsigned int id, unsigned short version,
                                   unsigned char* buffer, unsigned int bufferLength, unsigned int* size);
int SysetPageGet_getMappedCbValue(const SSysetPage* page, unsigned int id, unsigned short version,
                                  unsigned int* value);

// Locates an item and checks its version; 'pointer' points into the image.
int SysetPageGet_getBuffer_internal(const SSysetPage* page, unsigned int id, unsigned short version,
                                    const unsigned char** pointer, unsigned int* size);
int SysetPageGet_getValue_internal(const SSysetPage* page, unsigned int id, unsigned short version,
                                   unsigned int* value);

// Locates an item without a version check: its value in the image, its size
// and its data version (0 for kind 3).
int SysetPageGet_locate(const SSysetPage* page, unsigned int id, const unsigned char** pointer,
                        unsigned int* size, unsigned short* version);

} // extern "C"

#endif
