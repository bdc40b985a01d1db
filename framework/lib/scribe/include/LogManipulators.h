#ifndef SCRIBE_LOGMANIPULATORS_H
#define SCRIBE_LOGMANIPULATORS_H
// Stream manipulators for log lines. The number base stays with the
// thread's stream until it is changed again.
#include <ostream>

namespace scribe {

// Numbers in hexadecimal with the "0x" base prefix.
std::ostream& numbersAsHex(std::ostream& s);
// Numbers in decimal, without base prefix.
std::ostream& numbersAsDec(std::ostream& s);

} // namespace scribe

#endif
