/*
 * Stream manipulators that switch integer output to hexadecimal with a base prefix, or back to
 * plain decimal without one.
 */
#include "LogManipulators.h"

namespace scribe {

std::ostream& numbersAsHex(std::ostream& s)
{
    s.setf(std::ios_base::hex | std::ios_base::showbase, std::ios_base::basefield | std::ios_base::showbase);
    return s;
}

std::ostream& numbersAsDec(std::ostream& s)
{
    s.setf(std::ios_base::dec, std::ios_base::basefield | std::ios_base::showbase);
    return s;
}

} // namespace scribe
