#ifndef CQTX_AGENT_PARTS_H
#define CQTX_AGENT_PARTS_H
// What the parts of CQtxAgent (CQtxAgent*.cpp) share.
#include <chrono>
#include <cstddef>

namespace qtxagent_parts {

// Events held for scope names: at most this many, and this long; then they
// are shown with their ids.
const size_t kMaxHeld = 10000;
const int kHoldMs = 3000;

inline std::chrono::steady_clock::time_point now()
{
    return std::chrono::steady_clock::now();
}

}  // namespace qtxagent_parts

#endif
