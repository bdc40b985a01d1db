#ifndef HMI_UNCOMPRESS_H
#define HMI_UNCOMPRESS_H
// Raw deflate (RFC 1951) inflation in one pass through zlib.
//
// 'windowBits' is the window parameter (the zip reader passes the member's
// compression method); it is handed to zlib negated, for raw data.
// 'destLen' is the capacity of 'dest' on entry and the produced length after
// success. Returns a zlib result code: 0 (Z_OK) on success; -3 (Z_DATA_ERROR)
// for a stream that needs a dictionary or that ended early; otherwise the
// code the inflater reported (e.g. -5 when the output did not fit).
int hmi_uncompress(unsigned char* dest, unsigned long* destLen, const unsigned char* source,
                   unsigned long sourceLen, int windowBits);

class IHmiBuffer;

// As hmi_uncompress, but the output is appended to 'dest' as it is produced,
// never more than 'maxLen' bytes: memory follows the data, not the capacity
// asked for. On failure 'dest' holds what was produced before it. Result
// codes as hmi_uncompress (-5 when more than 'maxLen' bytes would come, -4
// when 'dest' cannot grow).
int hmi_uncompress_append(IHmiBuffer& dest, unsigned long maxLen, const unsigned char* source,
                          unsigned long sourceLen, int windowBits);

#endif
