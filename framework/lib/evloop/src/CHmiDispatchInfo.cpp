/*
 * Maps event group names to 16-bit keys and back. A key is the CRC16 of the name, and the first
 * name registered under a key is kept in a process-wide map guarded by a mutex.
 */
#include "CHmiDispatchInfo.h"

#include "CHmiCRC16.h"
#include "EvLoopTrace.h"
#include "HmiAssert.h"

#include <cstring>
#include <mutex>
#include <unordered_map>

QTX_SCOPE(EvLoop_CHmiDispatchInfo, 32);

namespace {
// Group identifier -> the name registered first. Created on first use (event
// classes register while their libraries are loaded) and never shrinks.
struct SGroupRegistry {
    std::mutex mutex;
    std::unordered_map<unsigned short, const char*> map;
};
SGroupRegistry& groupRegistry()
{
    // Allocated once and never deleted, so lookups still work during static destruction.
    static SGroupRegistry* s_pRegistry = new SGroupRegistry();
    return *s_pRegistry;
}
}

unsigned short CHmiDispatchInfo::registerEventGroupID(const char* pEventGroupString)
{
    unsigned short nKey = 0;
    if (HMI_ASSERT(nullptr != pEventGroupString && 0 < strlen( pEventGroupString ))) {
        nKey = CHmiCRC16::calculate(pEventGroupString, static_cast<unsigned int>(strlen(pEventGroupString)));
        bool bDuplicate = false;
        {
            SGroupRegistry& reg = groupRegistry();
            std::lock_guard<std::mutex> lock(reg.mutex);
            // The name pointer is stored, not copied, so it must outlive every lookup; a second
            // name with the same key leaves the first in place, and the key is still returned.
            bDuplicate = !reg.map.emplace(nKey, pEventGroupString).second;
        }
        if (bDuplicate) {
            QTX_WARNING(EvLoop_CHmiDispatchInfo, "Duplicate registration of event '%s'!", pEventGroupString);
        }
    }
    // Null or empty names, and names whose CRC is 0, end here with 0.
    if (!HMI_ASSERT_COMMENT(0 != nKey, "Failed to register event '%s'!",
                            pEventGroupString != nullptr ? pEventGroupString : "(nul)")) {
        dumpBacktrace("ASSERTION FAILED: 0 != nKey");
        return 0;
    }
    return nKey;
}

const char* CHmiDispatchInfo::getEventGroupString(unsigned short group)
{
    SGroupRegistry& reg = groupRegistry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    auto it = reg.map.find(group);
    return it != reg.map.end() ? it->second : nullptr;
}
