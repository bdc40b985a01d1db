#ifndef KVZ_SYS_H
#define KVZ_SYS_H
// kvz::Sys: the clock of the execution core.
//
// now() is the monotonic clock in nanoseconds. Every handler time and time-out
// of the dispatcher is on this scale; NEVER (the largest value) means "not due".
#include <cstdint>

namespace kvz {

class Sys {
public:
    static const int64_t NEVER = INT64_MAX;
    static int64_t now();
};

} // namespace kvz

#endif
