#ifndef CHMI_UNZIP_IMPL_H
#define CHMI_UNZIP_IMPL_H
// CHmiUnZipImpl: NRV2D decoding (8-bit bit-buffer form) into a buffer of
// fixed capacity. Never writes beyond the capacity, whatever the input.
class CHmiUnZipImpl {
public:
    // 'outLength' is the capacity of 'out' on entry and the decoded length on
    // return. True only for a complete, exact decode.
    bool uncompress(const void* data, unsigned int length, void* out, unsigned int& outLength);
    // As uncompress, with the decoder's result code (HmiNrv2d.h): 0 for a
    // complete, exact decode, -202 when the output did not fit the capacity.
    int decode(const void* data, unsigned int length, void* out, unsigned int& outLength);
};

#endif
