#ifndef THMI_STRING_H
#define THMI_STRING_H
// THmiString<T>: the base library's string, for 8-bit text (char) and UTF-16
// text (unsigned short). A value type; the text is always zero-terminated.
//
// format() takes a printf-style 8-bit format for both widths; for UTF-16
// strings the formatted bytes are widened one to one (Latin-1).
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <string>

template <typename T>
class THmiString {
public:
    typedef std::basic_string<T> string_type;

    THmiString() = default;
    THmiString(const T* text) { if (text != nullptr) { m_str = text; } }
    THmiString(const T* text, size_t length) { if (text != nullptr) { m_str.assign(text, length); } }
    THmiString(size_t count, T ch) : m_str(count, ch) {}
    explicit THmiString(const string_type& s) : m_str(s) {}

    size_t getLength() const { return m_str.size(); }
    bool isEmpty() const { return m_str.empty(); }
    void makeEmpty() { m_str.clear(); }
    const T* c_str() const { return m_str.c_str(); }
    operator const T*() const { return m_str.c_str(); }
    const string_type& str() const { return m_str; }
    T getAt(size_t i) const { return i < m_str.size() ? m_str[i] : T(0); }
    void setAt(size_t i, T ch) { if (i < m_str.size()) { m_str[i] = ch; } }

    // A writable buffer of at least 'minLength' characters plus a terminator.
    // The current text stays in it. End with releaseBuffer.
    T* getBuffer(size_t minLength)
    {
        size_t len = m_str.size();
        if (minLength > len) {
            m_str.resize(minLength);
        }
        return &m_str[0];
    }
    T* getBuffer() { return getBuffer(m_str.size()); }
    // Ends a getBuffer: the length becomes 'length', or with -1 the length up to
    // the first zero character (never beyond the buffer).
    void releaseBuffer(long length = -1)
    {
        if (length < 0) {
            size_t n = 0;
            while (n < m_str.size() && m_str[n] != T(0)) {
                ++n;
            }
            m_str.resize(n);
        } else if (static_cast<size_t>(length) <= m_str.size()) {
            m_str.resize(static_cast<size_t>(length));
        } else {
            m_str.resize(static_cast<size_t>(length), T(0));
        }
    }

    // ASCII case mapping; other characters stay as they are.
    THmiString& makeLower()
    {
        for (auto& c : m_str) {
            if (c >= T('A') && c <= T('Z')) {
                c = static_cast<T>(c - T('A') + T('a'));
            }
        }
        return *this;
    }
    THmiString& makeUpper()
    {
        for (auto& c : m_str) {
            if (c >= T('a') && c <= T('z')) {
                c = static_cast<T>(c - T('a') + T('A'));
            }
        }
        return *this;
    }

    // Replaces the text with the printf-style formatted text. Returns false (and
    // leaves the string empty) when the format is null or invalid.
    bool format(const char* fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list ap;
        va_start(ap, fmt);
        bool ok = formatV(fmt, ap);
        va_end(ap);
        return ok;
    }
    bool formatV(const char* fmt, va_list ap)
    {
        m_str.clear();
        if (fmt == nullptr) {
            return false;
        }
        va_list copy;
        va_copy(copy, ap);
        int n = vsnprintf(nullptr, 0, fmt, copy);
        va_end(copy);
        if (n < 0) {
            return false;
        }
        std::string bytes(static_cast<size_t>(n) + 1, '\0');
        vsnprintf(&bytes[0], bytes.size(), fmt, ap);
        bytes.resize(static_cast<size_t>(n));
        m_str.reserve(bytes.size());
        for (char c : bytes) {
            m_str.push_back(static_cast<T>(static_cast<unsigned char>(c)));
        }
        return true;
    }

    // Removes trailing characters contained in 'set' (zero-terminated).
    THmiString& trimRight(const T* set)
    {
        if (set == nullptr) {
            return *this;
        }
        while (!m_str.empty()) {
            bool found = false;
            for (const T* p = set; *p != T(0); ++p) {
                if (*p == m_str.back()) {
                    found = true;
                    break;
                }
            }
            if (!found) {
                break;
            }
            m_str.pop_back();
        }
        return *this;
    }

    // Position of 'ch' at or after 'start', or -1.
    long find(T ch, size_t start = 0) const
    {
        size_t p = m_str.find(ch, start);
        return p == string_type::npos ? -1 : static_cast<long>(p);
    }
    THmiString mid(size_t start, size_t count = string_type::npos) const
    {
        if (start >= m_str.size()) {
            return THmiString();
        }
        return THmiString(m_str.substr(start, count));
    }

    // Ordinal comparison by character value: <0, 0, >0.
    int compare(const THmiString& o) const { return m_str.compare(o.m_str); }
    int compare(const T* o) const { return o == nullptr ? (m_str.empty() ? 0 : 1) : m_str.compare(o); }
    // ASCII case-insensitive comparison.
    int compareNoCase(const THmiString& o) const
    {
        THmiString a(*this), b(o);
        return a.makeLower().compare(b.makeLower());
    }

    THmiString& operator+=(const THmiString& o) { m_str += o.m_str; return *this; }
    THmiString& operator+=(const T* o) { if (o != nullptr) { m_str += o; } return *this; }
    THmiString& operator+=(T ch) { m_str.push_back(ch); return *this; }

    friend THmiString operator+(const THmiString& a, const THmiString& b) { THmiString r(a); r += b; return r; }
    friend THmiString operator+(const THmiString& a, const T* b) { THmiString r(a); r += b; return r; }
    friend THmiString operator+(const T* a, const THmiString& b) { THmiString r(a); r += b; return r; }
    friend THmiString operator+(const THmiString& a, T ch) { THmiString r(a); r += ch; return r; }

    friend bool operator==(const THmiString& a, const THmiString& b) { return a.m_str == b.m_str; }
    friend bool operator!=(const THmiString& a, const THmiString& b) { return a.m_str != b.m_str; }
    friend bool operator<(const THmiString& a, const THmiString& b) { return a.m_str < b.m_str; }
    friend bool operator>(const THmiString& a, const THmiString& b) { return a.m_str > b.m_str; }
    friend bool operator==(const THmiString& a, const T* b) { return a.compare(b) == 0; }
    friend bool operator!=(const THmiString& a, const T* b) { return a.compare(b) != 0; }

private:
    string_type m_str;
};

typedef THmiString<char> CHmiStringA;
typedef THmiString<unsigned short> CHmiStringW;

#endif
