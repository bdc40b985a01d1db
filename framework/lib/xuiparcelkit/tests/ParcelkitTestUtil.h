#ifndef PARCELKIT_TEST_UTIL_H
#define PARCELKIT_TEST_UTIL_H
// Small helpers of the parcelkit tests.
#include "BasicString.h"
#include "Parcel.h"

#include <string>
#include <vector>

namespace ptest {

inline kvz::BasicString<unsigned short> w(const std::u16string& s)
{
    return kvz::BasicString<unsigned short>(reinterpret_cast<const unsigned short*>(s.data()),
                                            static_cast<int32_t>(s.size()));
}

inline std::u16string u16(const kvz::BasicString<unsigned short>& s)
{
    return std::u16string(reinterpret_cast<const char16_t*>(s.c_str()), static_cast<size_t>(s.length()));
}

inline std::string s8(const kvz::BasicString<char>& s)
{
    return std::string(s.c_str(), static_cast<size_t>(s.length()));
}

inline std::vector<unsigned char> bytes(const kvz::Parcel& p)
{
    return std::vector<unsigned char>(p.getRawData(), p.getRawData() + p.size());
}

inline kvz::Parcel parcelOf(const std::vector<unsigned char>& b)
{
    return kvz::Parcel(b.data(), static_cast<uint32_t>(b.size()));
}

} // namespace ptest

#endif
