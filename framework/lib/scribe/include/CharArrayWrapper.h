#ifndef SCRIBE_CHARARRAYWRAPPER_H
#define SCRIBE_CHARARRAYWRAPPER_H
// CharArrayWrapper<N>: N zero-filled bytes holding the first N - 1 characters
// of a string; converts to a constant character pointer.
#include <cstddef>
#include <cstring>
#include <string>

namespace scribe {

template <size_t N>
class CharArrayWrapper {
    static_assert(N > 0, "room for the terminator");

public:
    CharArrayWrapper() { std::memset(m_acData, 0, N); }
    explicit CharArrayWrapper(const std::string& text) : CharArrayWrapper(text.c_str()) {}
    explicit CharArrayWrapper(const char* pszText)
    {
        std::memset(m_acData, 0, N);
        if (pszText != nullptr) {
            std::strncpy(m_acData, pszText, N - 1);
        }
    }

    operator const char*() const { return m_acData; }
    const char* c_str() const { return m_acData; }

private:
    char m_acData[N];
};

} // namespace scribe

#endif
