// The slot names, from the one catalogue table.
#include "ESlot.h"

#include <algorithm>
#include <iterator>

namespace Speech {

namespace {

struct SSlotName {
    unsigned int nId;
    const char* szName;
};

const SSlotName s_names[] = {
#define VOX_SLOT(name, id) {id, #name},
#include "ESlotCatalogue.inc"
#undef VOX_SLOT
};

} // namespace

const char* getSlotName(ESlot id)
{
    // The table is in id order.
    const SSlotName* end = std::end(s_names);
    const SSlotName* it = std::lower_bound(std::begin(s_names), end, static_cast<unsigned int>(id),
                                           [](const SSlotName& e, unsigned int n) { return e.nId < n; });
    return it != end && it->nId == static_cast<unsigned int>(id) ? it->szName : nullptr;
}

std::ostream& operator<<(std::ostream& os, ESlot id)
{
    const char* name = getSlotName(id);
    if (name != nullptr) {
        os << name;
    }
    return os;
}

} // namespace Speech
