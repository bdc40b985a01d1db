// SDC_Params: values go in at the head and come out at the tail.
#include "CSDCParams.h"

#include "HmiStringUtils.h"
#include "VoxLog.h"

#include <cstdlib>

namespace {
scribe::QtxScope* const s_pScope = VOX_LOG_SCOPE(SDC_Params);

// The format attribute lets the compiler check each call's arguments against the printf-style
// format string.
THmiString<unsigned short> formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
THmiString<unsigned short> formatted(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    THmiString<unsigned short> text;
    text.formatV(format, ap);
    va_end(ap);
    return text;
}

// Only the ASCII digits count, so full-width or other Unicode digits are not numbers here.
bool isDigit(unsigned short c)
{
    return c >= '0' && c <= '9';
}
} // namespace

SDC_Params::SDC_Params() = default;

// Appending each value at the tail in source order keeps the head-to-tail order, so the copy pops
// values in the same sequence as the original.
SDC_Params::SDC_Params(const SDC_Params& other)
{
    for (const THmiString<unsigned short>& value : other.m_Params) {
        m_Params.addTail(value);
    }
}

SDC_Params& SDC_Params::operator=(const SDC_Params& other)
{
    // Without this guard, self-assignment would empty the list before copying it and lose every
    // value.
    if (this != &other) {
        m_Params.removeAll();
        for (const THmiString<unsigned short>& value : other.m_Params) {
            m_Params.addTail(value);
        }
    }
    return *this;
}

SDC_Params::~SDC_Params() = default;

unsigned int SDC_Params::size() const
{
    return static_cast<unsigned int>(m_Params.getCount());
}

void SDC_Params::clear()
{
    m_Params.removeAll();
}

const THmiList<THmiString<unsigned short> >& SDC_Params::getList() const
{
    return m_Params;
}

// Each empty string goes to the head like any pushed value; a count of 0 adds nothing.
void SDC_Params::pushEmpty(unsigned short count)
{
    for (unsigned short i = 0; i < count; ++i) {
        m_Params.addHead(THmiString<unsigned short>());
    }
}

// Values enter at the head and every pop takes the tail, so they come out in push order: push(1)
// then push(2) pops "1" first.
void SDC_Params::push(const THmiString<unsigned short>& value)
{
    m_Params.addHead(value);
}

void SDC_Params::push(const unsigned short* value)
{
    m_Params.addHead(THmiString<unsigned short>(value));
}

void SDC_Params::push(const char* value)
{
    m_Params.addHead(toUnicodeString(value));
}

// A bool is stored as "1" or "0", which pop(bool) turns back into true or false.
void SDC_Params::push(bool value)
{
    m_Params.addHead(formatted("%d", value ? 1 : 0));
}

void SDC_Params::push(int value)
{
    m_Params.addHead(formatted("%d", value));
}

void SDC_Params::push(unsigned int value)
{
    m_Params.addHead(formatted("%u", value));
}

// %f writes six decimals, so 1.5f is queued as "1.500000".
void SDC_Params::push(float value)
{
    m_Params.addHead(formatted("%f", static_cast<double>(value)));
}

// On an empty queue each logged pop reports the error and returns false, leaving the output value
// unchanged.
bool SDC_Params::pop(THmiString<unsigned short>& value)
{
    VOX_LOG_USE(SDC_Params, s_pScope);
    if (m_Params.isEmpty()) {
        scribe::log.error() << "m_Params.empty()" << std::endl;
        return false;
    }
    value = m_Params.removeTail();
    return true;
}

bool SDC_Params::pop(std::string& value)
{
    VOX_LOG_USE(SDC_Params, s_pScope);
    if (m_Params.isEmpty()) {
        scribe::log.error() << "m_Params.empty()" << std::endl;
        return false;
    }
    value = Speech::detail::narrow(m_Params.removeTail());
    return true;
}

bool SDC_Params::pop(bool& value)
{
    VOX_LOG_USE(SDC_Params, s_pScope);
    if (m_Params.isEmpty()) {
        scribe::log.error() << "m_Params.empty()" << std::endl;
        return false;
    }
    value = toInteger(m_Params.removeTail()) != 0;
    return true;
}

bool SDC_Params::pop(int& value)
{
    VOX_LOG_USE(SDC_Params, s_pScope);
    if (m_Params.isEmpty()) {
        scribe::log.error() << "m_Params.empty()" << std::endl;
        return false;
    }
    // The tail is only looked at here; a text with any character other than a digit or '-' (such
    // as "+5" or " 5") stays queued and the call answers false.
    const THmiString<unsigned short>& text = m_Params.getTail();
    for (size_t i = 0; i < text.getLength(); ++i) {
        if (!isDigit(text.getAt(i)) && text.getAt(i) != '-') {
            return false;
        }
    }
    // A number outside the int range is refused and stays queued, like a
    // text that is no number; toInteger would give 0 for it. A text without
    // a leading number ("", "-") still reads as 0.
    bool bInRange = false;
    const int nValue = toInteger(text, &bInRange);
    // This is the index of the first character after an optional leading minus, so "-7" is checked
    // from its '7'.
    const size_t nFirstDigit = text.getLength() > 0 && text.getAt(0) == '-' ? 1 : 0;
    if (!bInRange && nFirstDigit < text.getLength() && isDigit(text.getAt(nFirstDigit))) {
        return false;
    }
    m_Params.removeTail();
    value = nValue;
    return true;
}

bool SDC_Params::pop(unsigned int& value)
{
    VOX_LOG_USE(SDC_Params, s_pScope);
    if (m_Params.isEmpty()) {
        scribe::log.error() << "m_Params.empty()" << std::endl;
        return false;
    }
    // Read as an unsigned number: values above the signed range, which a
    // signed conversion would turn into 0, come back as they were pushed.
    // A number beyond 32 bits is refused like a text that is no number.
    const THmiString<unsigned short>& text = m_Params.getTail();
    // The 64-bit accumulator is checked after every digit, so "4294967296" is refused at its last
    // digit before it can wrap; a '-' is refused at once.
    unsigned long long number = 0;
    for (size_t i = 0; i < text.getLength(); ++i) {
        if (!isDigit(text.getAt(i))) {
            return false;
        }
        number = number * 10 + (text.getAt(i) - '0');
        if (number > 0xFFFFFFFFull) {
            return false;
        }
    }
    m_Params.removeTail();
    value = static_cast<unsigned int>(number);
    return true;
}

// Unlike the other pops, an empty queue answers false without a log line; a tail that atof cannot
// read becomes 0 and is still removed.
bool SDC_Params::pop(float& value)
{
    if (m_Params.isEmpty()) {
        return false;
    }
    value = static_cast<float>(atof(toAsciiString(m_Params.removeTail()).c_str()));
    return true;
}
