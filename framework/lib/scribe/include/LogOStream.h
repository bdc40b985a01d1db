#ifndef SCRIBE_LOGOSTREAM_H
#define SCRIBE_LOGOSTREAM_H
// LogOStream: the output stream of one thread, a std::ostream over the
// thread's current stream buffer.
//
// A line below the scope's min level puts the stream in the bad state, and
// a std::ostream then discards every insertion until the next getStream.
// The insertion operators below keep exactly that behaviour but test the
// state inline first, so that a discarded line costs a few byte tests
// instead of one library call per insertion. Code that holds the stream as
// a plain std::ostream& gets the standard operators and the same result.
//
// Text, characters and integers in decimal are written straight into the
// buffer while the stream has its plain format (no field width, no tied
// stream, no unit buffering, no '+' sign, a locale without digit grouping):
// the characters are the ones std::ostream writes, without its sentry, its
// locale look-ups and its number formatting. Any other format goes through
// std::ostream.
#include <charconv>
#include <cstring>
#include <locale>
#include <ostream>
#include <string>

namespace scribe {

class LogOStream : public std::ostream {
public:
    explicit LogOStream(std::streambuf* pBuf) : std::ostream(pBuf)
    {
        m_bPlainNumbers = hasPlainNumbers(getloc());
        register_callback(&LogOStream::onEvent, 0);
    }

    // True when an insertion may go straight into the buffer.
    bool isPlainText() const
    {
        return width() == 0 && tie() == nullptr && (flags() & std::ios_base::unitbuf) == 0;
    }
    bool isPlainDecimal() const
    {
        const std::ios_base::fmtflags f = flags() & (std::ios_base::basefield | std::ios_base::showpos);
        return m_bPlainNumbers && (f == std::ios_base::dec || f == 0) && isPlainText();
    }

    // Writes n characters into the buffer; the stream goes bad when the
    // buffer takes fewer.
    void putText(const char* p, std::streamsize n)
    {
        if (rdbuf()->sputn(p, n) != n) {
            setstate(std::ios_base::badbit);
        }
    }

    template <class TInt>
    void putDecimal(TInt value)
    {
        char digits[24];
        const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, value);
        putText(digits, r.ptr - digits);
    }

    // A line end and a flush, as std::endl makes them.
    void putLineEnd()
    {
        if (std::streambuf::traits_type::eq_int_type(rdbuf()->sputc('\n'), std::streambuf::traits_type::eof())) {
            setstate(std::ios_base::badbit);
            return;
        }
        if (rdbuf()->pubsync() == -1) {
            setstate(std::ios_base::badbit);
        }
    }

private:
    static bool hasPlainNumbers(const std::locale& loc)
    {
        return std::use_facet<std::numpunct<char>>(loc).grouping().empty();
    }
    // Keeps m_bPlainNumbers in step with the locale (imbue, copyfmt).
    static void onEvent(std::ios_base::event ev, std::ios_base& ios, int)
    {
        if (ev == std::ios_base::imbue_event || ev == std::ios_base::copyfmt_event) {
            if (LogOStream* self = dynamic_cast<LogOStream*>(&ios)) {
                self->m_bPlainNumbers = hasPlainNumbers(ios.getloc());
            }
        }
    }

    bool m_bPlainNumbers = false;
};

// Any value a std::ostream can take; skipped while the stream is not good.
template <class T>
inline LogOStream& operator<<(LogOStream& s, const T& value)
{
    if (s.good()) {
        static_cast<std::ostream&>(s) << value;
    }
    return s;
}

inline LogOStream& operator<<(LogOStream& s, const char* text)
{
    if (s.good()) {
        if (text != nullptr && s.isPlainText()) {
            s.putText(text, static_cast<std::streamsize>(std::strlen(text)));
        } else {
            static_cast<std::ostream&>(s) << text;
        }
    }
    return s;
}

inline LogOStream& operator<<(LogOStream& s, const std::string& text)
{
    if (s.good()) {
        if (s.isPlainText()) {
            s.putText(text.data(), static_cast<std::streamsize>(text.size()));
        } else {
            static_cast<std::ostream&>(s) << text;
        }
    }
    return s;
}

inline LogOStream& operator<<(LogOStream& s, char c)
{
    if (s.good()) {
        if (s.isPlainText()) {
            s.putText(&c, 1);
        } else {
            static_cast<std::ostream&>(s) << c;
        }
    }
    return s;
}

#define SCRIBE_LOGOSTREAM_DECIMAL(TInt)                                                                                \
    inline LogOStream& operator<<(LogOStream& s, TInt value)                                                           \
    {                                                                                                                  \
        if (s.good()) {                                                                                                \
            if (s.isPlainDecimal()) {                                                                                  \
                s.putDecimal(value);                                                                                   \
            } else {                                                                                                   \
                static_cast<std::ostream&>(s) << value;                                                                \
            }                                                                                                          \
        }                                                                                                              \
        return s;                                                                                                      \
    }
SCRIBE_LOGOSTREAM_DECIMAL(int)
SCRIBE_LOGOSTREAM_DECIMAL(unsigned int)
SCRIBE_LOGOSTREAM_DECIMAL(long)
SCRIBE_LOGOSTREAM_DECIMAL(unsigned long)
SCRIBE_LOGOSTREAM_DECIMAL(long long)
SCRIBE_LOGOSTREAM_DECIMAL(unsigned long long)
#undef SCRIBE_LOGOSTREAM_DECIMAL

// Stream manipulators (std::endl, std::flush, numbersAsHex, ...). On a
// stream that is not good, std::endl, std::ends and std::flush do nothing
// and are skipped; every other manipulator is applied, as on std::ostream.
inline LogOStream& operator<<(LogOStream& s, std::ostream& (*pfnManip)(std::ostream&))
{
    typedef std::ostream& (*TManip)(std::ostream&);
    if (pfnManip == static_cast<TManip>(std::endl)) {
        if (s.good()) {
            if (s.isPlainText()) {
                s.putLineEnd();
            } else {
                pfnManip(s);
            }
        }
    } else if (s.good() || (pfnManip != static_cast<TManip>(std::flush) && pfnManip != static_cast<TManip>(std::ends))) {
        pfnManip(s);
    }
    return s;
}

// Format manipulators (std::hex, std::boolalpha, ...): always applied.
inline LogOStream& operator<<(LogOStream& s, std::ios_base& (*pfnManip)(std::ios_base&))
{
    pfnManip(s);
    return s;
}

inline LogOStream& operator<<(LogOStream& s, std::ios& (*pfnManip)(std::ios&))
{
    pfnManip(s);
    return s;
}

} // namespace scribe

#endif
