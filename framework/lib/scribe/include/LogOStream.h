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
#include <ostream>

namespace scribe {

class LogOStream : public std::ostream {
public:
    explicit LogOStream(std::streambuf* pBuf) : std::ostream(pBuf) {}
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

// Stream manipulators (std::endl, std::flush, numbersAsHex, ...). On a
// stream that is not good, std::endl, std::ends and std::flush do nothing
// and are skipped; every other manipulator is applied, as on std::ostream.
inline LogOStream& operator<<(LogOStream& s, std::ostream& (*pfnManip)(std::ostream&))
{
    if (s.good() || (pfnManip != static_cast<std::ostream& (*)(std::ostream&)>(std::endl) &&
                     pfnManip != static_cast<std::ostream& (*)(std::ostream&)>(std::flush) &&
                     pfnManip != static_cast<std::ostream& (*)(std::ostream&)>(std::ends))) {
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
