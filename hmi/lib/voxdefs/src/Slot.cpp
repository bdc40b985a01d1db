// Speech::Slot: values addressed from 1.
#include "Slot.h"

#include "VoxLog.h"

namespace Speech {

namespace {
// The scope is made once, during static initialisation, with eLogInfo as its minimum level.
scribe::QtxScope* createScope()
{
    scribe::QtxScope* scope = VOX_LOG_SCOPE(Speech::Slot);
    scope->setMinLevel(scribe::eLogInfo);
    return scope;
}
scribe::QtxScope* const s_pScope = createScope();
} // namespace

void Slot::removeValues()
{
    VOX_LOG_USE(Speech::Slot, s_pScope);
    scribe::log.msg() << "called" << std::endl;
    m_values.clear();
}

// Appends after the last value; the new value's position is the new size.
void Slot::addValue(THmiString<unsigned short> value)
{
    VOX_LOG_USE(Speech::Slot, s_pScope);
    m_values.push_back(value);
    scribe::log.debug() << detail::narrow(value) << " , new size = " << m_values.size() << std::endl;
}

// Positions count from 1. Position 0, or one past the size, gives an empty string: with two
// values, [1] and [2] are read and [3] is empty.
THmiString<unsigned short> Slot::operator[](unsigned int position) const
{
    if (position == 0 || position > m_values.size()) {
        return THmiString<unsigned short>();
    }
    VOX_LOG_USE(Speech::Slot, s_pScope);
    const THmiString<unsigned short>& value = m_values[position - 1];
    scribe::log.debug() << "[" << position << "] = " << detail::narrow(value) << ", curSize: " << m_values.size()
                        << std::endl;
    return value;
}

// Writing past the end grows the slot with empty strings. For example, with one value, setAt(4, v)
// leaves four values: positions 2 and 3 empty and position 4 holding v.
void Slot::setAt(unsigned int position, THmiString<unsigned short> value)
{
    VOX_LOG_USE(Speech::Slot, s_pScope);
    if (position == 0) {
        scribe::log.error() << "index can't be 0 !" << std::endl;
        return;
    }
    // A position far beyond any real list (a negative number passed on as
    // unsigned, a corrupt index) would grow the slot by gigabytes: refused.
    if (position > MAX_SIZE) {
        scribe::log.error() << "index " << position << " above " << MAX_SIZE << " !" << std::endl;
        return;
    }
    if (position > m_values.size()) {
        scribe::log.debug() << "resize slot to " << position << std::endl;
        m_values.resize(position);
    }
    scribe::log.debug() << "[" << position << "] = " << detail::narrow(value) << ", curSize: " << m_values.size()
                        << std::endl;
    m_values[position - 1] = value;
}

} // namespace Speech
