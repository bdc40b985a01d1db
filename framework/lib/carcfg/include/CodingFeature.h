#ifndef CODING_FEATURE_H
#define CODING_FEATURE_H
// The coding-feature table: one record per value of each coding parameter
// (a "VA feature"), generated from the coding description of the head unit
// (see tools/hmigen). Record 0 is the start marker, the last one the end
// marker; in between, the records of one parameter stand together, ordered
// by CAF and byte.
//
// The table lives in writable data: loading a coding (CVACoding::open)
// stores the loaded blocks in pData/nDataLen of the records.

typedef unsigned int VACodingFeature;

struct CODING_FEATURE {
    const char* pszFileName;     // block name (also the block's file name); the markers: their own
    const char* pszName;         // parameter name, shared by the parameter's records
    unsigned short nCafId;       // CAF identifier of the block, 0x3000-0x3010 (markers: 0)
    unsigned short nFirstByte;   // first byte of the parameter in the block
    unsigned short nLastByte;    // last byte (== nFirstByte for one byte)
    unsigned short nByteOffset;  // added to nFirstByte for one-byte reads
    unsigned char uBitMask;      // the parameter's bits within its byte
    unsigned char uByteValue;    // the value this record stands for, right-aligned
    VACodingFeature eVACodingFeature; // feature number, unique
    const char* pszFeatureName;  // "va_" + parameter + value name
    unsigned char* pData;        // the loaded block, null until loaded
    unsigned short nDataLen;     // its length, 0 until loaded
};

// The generated table and its size (records, markers included).
extern CODING_FEATURE sCODING_FEATURES[];
extern const unsigned int sCODING_FEATURES_COUNT;

// Number of coding blocks and their names, indexed by CAF - 0x3000.
enum { CODING_BLOCK_COUNT = 17, CODING_CAF_FIRST = 0x3000 };
extern const char* const sCODING_BLOCK_NAMES[CODING_BLOCK_COUNT];

// Features that no coding query and no loading touches: the two markers and
// the raw identification and signature blocks.
bool ignoreVA(VACodingFeature eFeature);

#endif
