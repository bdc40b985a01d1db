#ifndef KVZ_STRING_HELPERS_H
#define KVZ_STRING_HELPERS_H
// String functions on zero-terminated 16-bit text, modelled on the C library
// functions of the same names, and 8-bit reverse / case helpers.
// Null pointers are not accepted (as with the C library).
#include <cstddef>

namespace kvz {

size_t kvz_hmi_strlen(const unsigned short* s);
// Difference of the first unequal pair of units (0 when equal).
int kvz_hmi_strcmp(const unsigned short* a, const unsigned short* b);
// Copies at most n units and pads with zeros up to n (no terminator when the
// source has n units or more).
unsigned short* kvz_hmi_strncpy(unsigned short* dst, const unsigned short* src, size_t n);
// First occurrence of 'needle' (the haystack for an empty needle), or null.
unsigned short* kvz_hmi_strstr(const unsigned short* haystack, const unsigned short* needle);
// First / last occurrence of c (the terminator is found for c == 0), or null.
unsigned short* kvz_hmi_strchr(const unsigned short* s, unsigned short c);
unsigned short* kvz_hmi_strrchr(const unsigned short* s, unsigned short c);
// First unit of s that is in 'accept', or null.
unsigned short* kvz_hmi_strpbrk(const unsigned short* s, const unsigned short* accept);
// Length of the leading run of units in / not in 'set'.
size_t kvz_hmi_strspn(const unsigned short* s, const unsigned short* set);
size_t kvz_hmi_strcspn(const unsigned short* s, const unsigned short* set);
// In place; each returns s.
unsigned short* kvz_hmi_strrev(unsigned short* s);
unsigned short* kvz_hmi_strlwr(unsigned short* s);
unsigned short* kvz_hmi_strupr(unsigned short* s);
char* kvz_hmi_strrev(char* s);
char* kvz_hmi_strlwr(char* s);
char* kvz_hmi_strupr(char* s);

} // namespace kvz

#endif
