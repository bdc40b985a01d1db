#ifndef HMI_NRV2D_H
#define HMI_NRV2D_H
// NRV2D decoders in three bit-buffer forms: 8-bit (control bits taken from
// single bytes), le16 and le32 (from little-endian 16-/32-bit words).
//
// Each takes the source bytes and their length, the destination and a pointer
// to the destination length, and returns:
//     0  complete decode, the whole source used
//  -201  input overrun (the stream needs more bytes than given; safe forms
//        also for a copy length code wider than 31 bits)
//  -202  output overrun (safe forms: the output does not fit the capacity)
//  -203  look-behind overrun (safe forms: a copy reaches before the output)
//  -205  input not consumed (the stream ended before the source did)
// On every exit *dst_len holds the number of bytes produced.
//
// The plain forms trust their input: they ignore the capacity and check
// nothing while decoding. The safe forms take the capacity from *dst_len and
// never read beyond the source nor write beyond the capacity.
enum {
    NRV2D_E_OK = 0,
    NRV2D_E_INPUT_OVERRUN = -201,
    NRV2D_E_OUTPUT_OVERRUN = -202,
    NRV2D_E_LOOKBEHIND_OVERRUN = -203,
    NRV2D_E_INPUT_NOT_CONSUMED = -205
};

int nrv2d_decompress(const unsigned char* src, unsigned int src_len, unsigned char* dst, unsigned int* dst_len);
int nrv2d_decompress_le16(const unsigned char* src, unsigned int src_len, unsigned char* dst, unsigned int* dst_len);
int nrv2d_decompress_le32(const unsigned char* src, unsigned int src_len, unsigned char* dst, unsigned int* dst_len);
int nrv2d_decompress_safe(const unsigned char* src, unsigned int src_len, unsigned char* dst, unsigned int* dst_len);
int nrv2d_decompress_safe_le16(const unsigned char* src, unsigned int src_len, unsigned char* dst,
                               unsigned int* dst_len);
int nrv2d_decompress_safe_le32(const unsigned char* src, unsigned int src_len, unsigned char* dst,
                               unsigned int* dst_len);

#endif
