/*
 * Supplies the standard C string routines for zero-terminated unsigned short strings, plus
 * in-place reverse and case conversion for both unsigned short and char strings. Every routine
 * relies on a terminating zero, and only strncpy takes a length bound.
 */
#include "KvzStringHelpers.h"

#include <cctype>
#include <cwctype>

namespace kvz {

size_t kvz_hmi_strlen(const unsigned short* s)
{
    size_t n = 0;
    while (s[n] != 0) {
        ++n;
    }
    return n;
}

int kvz_hmi_strcmp(const unsigned short* a, const unsigned short* b)
{
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    // Returns the difference of the first mismatching units; a proper prefix sorts first because
    // its terminator 0 is smaller than any unit.
    return static_cast<int>(*a) - static_cast<int>(*b);
}

unsigned short* kvz_hmi_strncpy(unsigned short* dst, const unsigned short* src, size_t n)
{
    size_t i = 0;
    for (; i < n && src[i] != 0; ++i) {
        dst[i] = src[i];
    }
    // Like strncpy, the rest up to n is filled with zeros, and dst is not terminated when src has
    // n or more units.
    for (; i < n; ++i) {
        dst[i] = 0;
    }
    return dst;
}

unsigned short* kvz_hmi_strstr(const unsigned short* haystack, const unsigned short* needle)
{
    // An empty needle matches at the start of haystack.
    if (*needle == 0) {
        return const_cast<unsigned short*>(haystack);
    }
    for (; *haystack != 0; ++haystack) {
        size_t i = 0;
        // A terminator in haystack ends the match because it differs from the nonzero needle unit
        // it meets.
        while (needle[i] != 0 && haystack[i] == needle[i]) {
            ++i;
        }
        if (needle[i] == 0) {
            return const_cast<unsigned short*>(haystack);
        }
    }
    return nullptr;
}

unsigned short* kvz_hmi_strchr(const unsigned short* s, unsigned short c)
{
    for (;; ++s) {
        // Tested before the terminator check, so searching for 0 returns the terminator's address.
        if (*s == c) {
            return const_cast<unsigned short*>(s);
        }
        if (*s == 0) {
            return nullptr;
        }
    }
}

unsigned short* kvz_hmi_strrchr(const unsigned short* s, unsigned short c)
{
    const unsigned short* found = nullptr;
    for (;; ++s) {
        // Same order as strchr, but it keeps the last match instead of returning the first.
        if (*s == c) {
            found = s;
        }
        if (*s == 0) {
            return const_cast<unsigned short*>(found);
        }
    }
}

unsigned short* kvz_hmi_strpbrk(const unsigned short* s, const unsigned short* accept)
{
    for (; *s != 0; ++s) {
        for (const unsigned short* a = accept; *a != 0; ++a) {
            if (*a == *s) {
                return const_cast<unsigned short*>(s);
            }
        }
    }
    return nullptr;
}

namespace {
// Linear membership test over a zero-terminated set, used by strspn and strcspn.
bool contains(const unsigned short* set, unsigned short c)
{
    for (; *set != 0; ++set) {
        if (*set == c) {
            return true;
        }
    }
    return false;
}
} // namespace

size_t kvz_hmi_strspn(const unsigned short* s, const unsigned short* set)
{
    size_t n = 0;
    while (s[n] != 0 && contains(set, s[n])) {
        ++n;
    }
    return n;
}

size_t kvz_hmi_strcspn(const unsigned short* s, const unsigned short* set)
{
    size_t n = 0;
    while (s[n] != 0 && !contains(set, s[n])) {
        ++n;
    }
    return n;
}

template <typename T>
static T* reverseInPlace(T* s)
{
    size_t n = 0;
    while (s[n] != 0) {
        ++n;
    }
    // Swaps mirrored pairs up to the middle; in "abc" n / 2 is 1, so only 'a' and 'c' swap and 'b'
    // stays.
    for (size_t i = 0; i < n / 2; ++i) {
        T t = s[i];
        s[i] = s[n - 1 - i];
        s[n - 1 - i] = t;
    }
    return s;
}

unsigned short* kvz_hmi_strrev(unsigned short* s)
{
    return reverseInPlace(s);
}

char* kvz_hmi_strrev(char* s)
{
    return reverseInPlace(s);
}

unsigned short* kvz_hmi_strlwr(unsigned short* s)
{
    // Each unit passes through towlower as a wint_t and is cut back to 16 bits; the result depends
    // on the current C locale.
    for (unsigned short* p = s; *p != 0; ++p) {
        *p = static_cast<unsigned short>(std::towlower(static_cast<wint_t>(*p)));
    }
    return s;
}

unsigned short* kvz_hmi_strupr(unsigned short* s)
{
    for (unsigned short* p = s; *p != 0; ++p) {
        *p = static_cast<unsigned short>(std::towupper(static_cast<wint_t>(*p)));
    }
    return s;
}

char* kvz_hmi_strlwr(char* s)
{
    // The cast to unsigned char keeps negative char values in the range tolower accepts.
    for (char* p = s; *p != 0; ++p) {
        *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    }
    return s;
}

char* kvz_hmi_strupr(char* s)
{
    for (char* p = s; *p != 0; ++p) {
        *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    }
    return s;
}

} // namespace kvz
