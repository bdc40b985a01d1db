#ifndef KVZ_BASIC_STRING_H
#define KVZ_BASIC_STRING_H
// BasicString<T>: a reference-counted, copy-on-write string of 8-bit (char)
// or 16-bit (unsigned short, UTF-16) characters.
//
// The object is one pointer to the characters. In front of them lies a header
// of three signed 32-bit numbers: reference count, length (characters, no
// terminator) and capacity; the characters always end with a zero. Every
// empty string shares one static header whose count is -1: it is never freed
// and never counted. Copies share the buffer; writing through getBuffer gives
// the string a private buffer first.
//
// Failures are return values: when the heap refuses, allocBuffer, assignCopy
// and getBuffer return false/null and the string is left as it was (or empty).
// One object is not thread-safe; copies of one string may be used and
// released on different threads (the count is atomic).
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kvz {

struct SBasicStringData {
    int32_t nRefs;
    int32_t nLength;
    int32_t nCapacity;
    // The characters follow the header.
    void* chars() { return this + 1; }
    int32_t refs() const { return __atomic_load_n(&nRefs, __ATOMIC_ACQUIRE); }
};

// The shared header of every empty string, followed by a zero terminator wide
// enough for both character types.
struct SBasicStringInit {
    SBasicStringData header;
    uint32_t terminator;
};
extern SBasicStringInit _basicStringInitData;

// Reference-count and allocation helpers shared by both instantiations.
namespace basicstring_detail {
SBasicStringData* allocate(int32_t capacity, size_t charSize);
void addRef(SBasicStringData* data);
void releaseRef(SBasicStringData* data);
}

template <typename T>
class BasicString {
public:
    // The largest length a string may have (the header counts in 32 bits).
    static constexpr int32_t kMaxLength = 0x3FFFFFF0;

    BasicString() { initEmpty(); }
    BasicString(const T* text)
    {
        initEmpty();
        if (text != nullptr) {
            assignCopy(measure(text), text);
        }
    }
    BasicString(const T* text, int32_t n)
    {
        initEmpty();
        if (text != nullptr && n > 0) {
            assignCopy(n, text);
        }
    }
    BasicString(const BasicString& other)
    {
        initEmpty();
        share(other);
    }
    BasicString& operator=(const BasicString& other)
    {
        if (this != &other && m_pchData != other.m_pchData) {
            release();
            share(other);
        }
        return *this;
    }
    BasicString& operator=(const T* text)
    {
        if (text == nullptr || text[0] == 0) {
            makeEmpty();
        } else {
            assignCopy(measure(text), text);
        }
        return *this;
    }
    ~BasicString() { release(); }

    int32_t length() const { return header()->nLength; }
    int32_t capacity() const { return header()->nCapacity; }
    bool isEmpty() const { return length() == 0; }
    const T* c_str() const { return m_pchData; }
    operator const T*() const { return m_pchData; }
    T operator[](int32_t i) const { return m_pchData[i]; }
    // The reference count (negative for the shared empty string).
    int32_t refCount() const { return header()->refs(); }
    bool sharesEmpty() const { return header() == &_basicStringInitData.header; }

    // Gives the string a private buffer of n characters (length n, contents
    // undefined but terminated). False when n is negative or too large, or
    // the heap refuses; the string is then empty.
    bool allocBuffer(int32_t n)
    {
        release();
        if (n == 0) {
            return true;
        }
        SBasicStringData* data = n > 0 && n <= kMaxLength ? basicstring_detail::allocate(n, sizeof(T)) : nullptr;
        if (data == nullptr) {
            return false;
        }
        data->nLength = n;
        m_pchData = static_cast<T*>(data->chars());
        m_pchData[n] = 0;
        return true;
    }

    // Drops this string's reference; the string is empty afterwards.
    void release()
    {
        SBasicStringData* data = header();
        if (data != &_basicStringInitData.header) {
            basicstring_detail::releaseRef(data);
        }
        initEmpty();
    }
    void makeEmpty() { release(); }

    // Sets the contents to the n characters at text (which may lie inside this
    // string). Writes in place when the buffer is private and large enough.
    bool assignCopy(int32_t n, const T* text)
    {
        if (n <= 0 || text == nullptr) {
            makeEmpty();
            return n == 0 || text != nullptr;
        }
        if (n > kMaxLength) {
            return false;
        }
        SBasicStringData* data = header();
        if (!sharesEmpty() && data->refs() == 1 && data->nCapacity >= n) {
            memMove(m_pchData, text, n);
            data->nLength = n;
            m_pchData[n] = 0;
            return true;
        }
        SBasicStringData* fresh = basicstring_detail::allocate(n, sizeof(T));
        if (fresh == nullptr) {
            return false;
        }
        T* chars = static_cast<T*>(fresh->chars());
        memMove(chars, text, n);
        chars[n] = 0;
        fresh->nLength = n;
        release();
        m_pchData = chars;
        return true;
    }

    // A writable buffer of at least minLength characters (plus terminator),
    // private to this string and keeping its contents. Null when the heap
    // refuses; the string is then unchanged.
    T* getBuffer(int32_t minLength)
    {
        if (minLength < 0 || minLength > kMaxLength) {
            return nullptr;
        }
        SBasicStringData* data = header();
        if (data->refs() > 1 || data->refs() < 0 || minLength > data->nCapacity) {
            if (minLength == 0 && data->refs() < 0) {
                // The shared empty string: its terminator is the only character.
                minLength = 1;
            }
            int32_t keep = data->nLength;
            int32_t capacity = minLength > keep ? minLength : keep;
            SBasicStringData* fresh = basicstring_detail::allocate(capacity, sizeof(T));
            if (fresh == nullptr) {
                return nullptr;
            }
            T* chars = static_cast<T*>(fresh->chars());
            memMove(chars, m_pchData, keep);
            chars[keep] = 0;
            fresh->nLength = keep;
            release();
            m_pchData = chars;
        }
        return m_pchData;
    }

    // Ends a getBuffer write: the length becomes 'length' (negative: up to the
    // first zero character, at most the capacity) and the terminator follows.
    void releaseBuffer(int32_t length = -1)
    {
        if (sharesEmpty()) {
            return;
        }
        if (header()->refs() > 1 && getBuffer(0) == nullptr) {
            return;
        }
        SBasicStringData* data = header();
        if (length < 0) {
            length = 0;
            while (length < data->nCapacity && m_pchData[length] != 0) {
                ++length;
            }
        }
        if (length > data->nCapacity) {
            length = data->nCapacity;
        }
        data->nLength = length;
        m_pchData[length] = 0;
    }

    bool operator==(const BasicString& other) const
    {
        if (length() != other.length()) {
            return false;
        }
        for (int32_t i = 0; i < length(); ++i) {
            if (m_pchData[i] != other.m_pchData[i]) {
                return false;
            }
        }
        return true;
    }
    bool operator!=(const BasicString& other) const { return !(*this == other); }

    // Appends n characters; false when the heap refuses (string unchanged).
    bool append(const T* text, int32_t n)
    {
        if (text == nullptr || n <= 0) {
            return true;
        }
        int32_t old = length();
        if (n > kMaxLength - old) {
            return false;
        }
        if (text >= m_pchData && text <= m_pchData + old) {
            BasicString copy(text, n);
            return append(copy.c_str(), n);
        }
        if (getBuffer(old + n) == nullptr) {
            return false;
        }
        memMove(m_pchData + old, text, n);
        releaseBuffer(old + n);
        return true;
    }
    bool append(const BasicString& other) { return append(other.c_str(), other.length()); }
    BasicString& operator+=(const BasicString& other)
    {
        append(other);
        return *this;
    }

    static int32_t measure(const T* text)
    {
        int32_t n = 0;
        while (text[n] != 0 && n < kMaxLength) {
            ++n;
        }
        return n;
    }

private:
    SBasicStringData* header() const { return reinterpret_cast<SBasicStringData*>(m_pchData) - 1; }
    void initEmpty() { m_pchData = static_cast<T*>(_basicStringInitData.header.chars()); }
    void share(const BasicString& other)
    {
        SBasicStringData* data = other.header();
        if (data == &_basicStringInitData.header) {
            initEmpty();
        } else if (data->refs() < 0) {
            assignCopy(data->nLength, other.m_pchData);
        } else {
            basicstring_detail::addRef(data);
            m_pchData = other.m_pchData;
        }
    }
    static void memMove(T* to, const T* from, int32_t n)
    {
        if (n > 0) {
            std::memmove(static_cast<void*>(to), static_cast<const void*>(from), static_cast<size_t>(n) * sizeof(T));
        }
    }

    T* m_pchData;
};

typedef BasicString<char> String;
typedef BasicString<unsigned short> WString;

} // namespace kvz

#endif
