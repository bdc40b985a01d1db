#ifndef SCRIBE_STREAMBUF_H
#define SCRIBE_STREAMBUF_H
// StreamBuf<TScope, N>: the output-only buffer behind a log stream. It
// collects one line in a character array of N characters plus a terminator,
// optionally starting with a prefix (at most 120 characters) when the scope
// asks for prefixes, and hands the line (prefix included) to its output
// function when it is flushed (sync). A line longer than the room after the
// prefix arrives as several lines, each starting with the prefix; the line
// end that std::endl writes is part of the text sent.
//
// The put area holds N - 1 characters: the trace wire carries at most 239
// characters of text per event, and a 240th character would be cut off
// silently, so a full buffer is flushed one character earlier instead.
//
// One buffer belongs to one thread at a time; it takes no lock.
#include "LogLevelFilter.h"

#include <cstddef>
#include <cstring>
#include <functional>
#include <streambuf>
#include <string>

namespace scribe {

template <class TScope, size_t N>
class StreamBuf : public std::streambuf {
    static_assert(N > 121, "room for the longest prefix and some text");

public:
    // Takes the scope and the line (prefix included); false when the line
    // could not be sent.
    typedef std::function<bool(const TScope*, const std::string&)> OutputFunction;

    static const size_t kMaxPrefix = 120;
    static const size_t kLineRoom = N - 1;

    // A buffer without prefix (compiled into the library).
    StreamBuf(TScope* pScope, OutputFunction fnOutput);
    // A buffer with a prefix; a longer prefix keeps its first 120 characters.
    StreamBuf(TScope* pScope, OutputFunction fnOutput, const std::string& prefix)
        : StreamBuf(pScope, std::move(fnOutput))
    {
        m_prefix = prefix.substr(0, kMaxPrefix);
        clearBufffer();
    }
    // Resets the buffer; a pending line is not sent.
    ~StreamBuf() override { clearBufffer(); }

    StreamBuf(const StreamBuf&) = delete;
    StreamBuf& operator=(const StreamBuf&) = delete;

    // Starts a new line: the prefix when the scope's flags ask for it, then
    // the put area up to the end of the line room.
    void clearBufffer();

    TScope* getScope() const { return m_pScope; }
    const std::string& getPrefix() const { return m_prefix; }
    // 'tag' names the function for getOutputTag (the log uses the line's
    // level, so that a line of the same level as the last one keeps it);
    // -1 for a function without a name.
    void setOutputFunction(OutputFunction fnOutput, int tag = -1)
    {
        m_fnOutput = std::move(fnOutput);
        m_nOutputTag = tag;
    }
    const OutputFunction& getOutputFunction() const { return m_fnOutput; }
    int getOutputTag() const { return m_nOutputTag; }

protected:
    // Sends the pending line, if any text follows the prefix, and starts a
    // new one: 0, or -1 when the output function returned false. An empty
    // output function throws std::bad_function_call.
    int sync() override;
    // The line is full: sends it, then stores c as the first character of
    // the next line (unless c is end-of-file).
    int_type overflow(int_type c) override;

private:
    TScope* m_pScope;
    OutputFunction m_fnOutput;
    int m_nOutputTag = -1;
    std::string m_prefix;
    std::string m_line; // the line handed out, its room reused line after line
    char m_acBuffer[N + 1];
};

template <class TScope, size_t N>
StreamBuf<TScope, N>::StreamBuf(TScope* pScope, OutputFunction fnOutput)
    : m_pScope(pScope), m_fnOutput(std::move(fnOutput))
{
    m_acBuffer[0] = 0;
    m_acBuffer[N] = 0;
    clearBufffer();
}

template <class TScope, size_t N>
void StreamBuf<TScope, N>::clearBufffer()
{
    char* start = m_acBuffer;
    if (m_pScope != nullptr && m_pScope->getFilter().hasFlag(LOG_FLAG_PREFIX) && !m_prefix.empty()) {
        std::memcpy(m_acBuffer, m_prefix.data(), m_prefix.size());
        start += m_prefix.size();
    }
    setp(start, m_acBuffer + kLineRoom);
}

template <class TScope, size_t N>
int StreamBuf<TScope, N>::sync()
{
    if (pptr() == pbase()) {
        clearBufffer();
        return 0;
    }
    *pptr() = 0;
    // The line takes the room of the last one (an output function that
    // logs through this buffer again finds none and makes its own).
    std::string line(std::move(m_line));
    line.assign(m_acBuffer, static_cast<size_t>(pptr() - m_acBuffer));
    clearBufffer();
    const bool bSent = m_fnOutput(m_pScope, line);
    m_line = std::move(line);
    return bSent ? 0 : -1;
}

template <class TScope, size_t N>
typename StreamBuf<TScope, N>::int_type StreamBuf<TScope, N>::overflow(int_type c)
{
    if (sync() != 0) {
        return traits_type::eof();
    }
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        return traits_type::not_eof(c);
    }
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

} // namespace scribe

#endif
