// Speech::SlotContainer: own slots and, for dialog slots up to 110, the
// global container of the dialog state service.
#include "SlotContainer.h"

#include "HmiAssert.h"
#include "HmiStringUtils.h"
#include "ICommandListService.h"
#include "IDialogStateService.h"
#include "INameService.h"
#include "PluginInstanceGetter.h"
#include "VoxLog.h"

#include <algorithm>

namespace Speech {

namespace {
// One logging scope shared by every method of the container.
scribe::QtxScope* const s_pScope = VOX_LOG_SCOPE(Speech::SlotContainer);

// Turns a number into its decimal text, so integer slot values are stored as strings, for example
// -5 as "-5".
THmiString<unsigned short> formatInt(int value)
{
    THmiString<unsigned short> text;
    text.format("%d", value);
    return text;
}
} // namespace

SlotContainer::SlotContainer() = default;
// Copies only this container's own map and its fallback slot; slots with global IDs live in the
// global container and are not part of the copy.
SlotContainer::SlotContainer(const SlotContainer& other) = default;
SlotContainer& SlotContainer::operator=(const SlotContainer& other) = default;
SlotContainer::~SlotContainer() = default;

// Slot IDs up to SLOT_LAST_GLOBAL_ID belong to the dialog state service's global container, and
// higher IDs to this one. If the service or its container is missing, the assertion reports it
// and, if execution goes on, null is returned; callers treat that as a missing slot.
SlotContainer* SlotContainer::getSpeechSlotMapAccordingToSlot(ESlot id)
{
    if (static_cast<unsigned int>(id) > SLOT_LAST_GLOBAL_ID) {
        return this;
    }
    IDialogStateService* service = modhost::get<IDialogStateService>();
    SlotContainer* global = service != nullptr ? service->getGlobalSlotContainer() : nullptr;
    HMI_ASSERT_COMMENT(global != nullptr, "no global slot container for slot %u (dialog state service not available)",
                       static_cast<unsigned int>(id));
    return global;
}

// Only looks the slot up and never creates one; null means either no slot or no holder.
Slot* SlotContainer::findSlot(ESlot id)
{
    SlotContainer* holder = getSpeechSlotMapAccordingToSlot(id);
    if (holder == nullptr) {
        return nullptr;
    }
    std::map<ESlot, Slot>::iterator it = holder->m_slots.find(id);
    return it != holder->m_slots.end() ? &it->second : nullptr;
}

Slot& SlotContainer::fallback()
{
    // Handed out empty every time, so that what one caller wrote into it is
    // never read back as a slot value by the next.
    m_fallback.clearList();
    return m_fallback;
}

bool SlotContainer::hasSlotDefined(ESlot id)
{
    return findSlot(id) != nullptr;
}

// An existing slot is not replaced, because emplace does nothing when the ID is present. True only
// means a holder was found.
bool SlotContainer::createSlotIfNotExisting(ESlot id)
{
    SlotContainer* holder = getSpeechSlotMapAccordingToSlot(id);
    if (holder == nullptr) {
        return false;
    }
    holder->m_slots.emplace(id, Slot());
    return true;
}

// Creates the slot if needed and returns it from the holder that owns its ID, so global IDs are
// served from the global container even when called on a dialog's container. The empty fallback is
// returned only when no holder exists.
Slot& SlotContainer::getSlot(ESlot id)
{
    VOX_LOG_USE(Speech::SlotContainer, s_pScope);
    createSlotIfNotExisting(id);
    Slot* slot = findSlot(id);
    if (slot == nullptr) {
        scribe::log.msg() << "Slot not found and not created!" << std::endl;
        return fallback();
    }
    return *slot;
}

// Creates the slot if it was absent, so after clearing it counts as defined, with no values.
bool SlotContainer::clearSlot(ESlot id)
{
    VOX_LOG_USE(Speech::SlotContainer, s_pScope);
    scribe::log.msg() << id << std::endl;
    getSlot(id).clearList();
    return true;
}

// Replaces the whole slot with a single value at position 1.
bool SlotContainer::setSlotValue(ESlot id, THmiString<unsigned short> value)
{
    VOX_LOG_USE(Speech::SlotContainer, s_pScope);
    scribe::log.msg() << id << " to " << detail::narrow(value) << std::endl;
    Slot& slot = getSlot(id);
    slot.clearList();
    slot.addValue(value);
    return true;
}

bool SlotContainer::setSlotValue(ESlot id, int value)
{
    return setSlotValue(id, formatInt(value));
}

bool SlotContainer::setSlotValueByIndex(ESlot id, THmiString<unsigned short> value, int position)
{
    VOX_LOG_USE(Speech::SlotContainer, s_pScope);
    scribe::log.msg() << id << " at: " << position << " to: " << detail::narrow(value) << std::endl;
    // A negative position would reach the slot as a huge unsigned one; it is
    // refused like position 0.
    getSlot(id).setAt(position < 0 ? 0u : static_cast<unsigned int>(position), value);
    return true;
}

bool SlotContainer::setSlotValueByIndex(ESlot id, int value, int position)
{
    return setSlotValueByIndex(id, formatInt(value), position);
}

// Does not create the slot. The position counts from 1, and position 0 or one past the end gives
// an empty string.
THmiString<unsigned short> SlotContainer::getStringValueFromSlotByIndex(ESlot id, unsigned int position)
{
    VOX_LOG_USE(Speech::SlotContainer, s_pScope);
    const Slot* slot = findSlot(id);
    if (slot == nullptr) {
        scribe::log.msg() << "!hasSlotDefined " << id << " = > return empty string" << std::endl;
        return THmiString<unsigned short>();
    }
    const THmiString<unsigned short> value = (*slot)[position];
    scribe::log.msg() << id << " = " << detail::narrow(value) << ", index = " << position << std::endl;
    return value;
}

// A missing slot gives 0. Otherwise the value at the position, empty when out of range, is
// converted with toInteger.
int SlotContainer::getIntValueFromSlotByIndex(ESlot id, unsigned int position)
{
    VOX_LOG_USE(Speech::SlotContainer, s_pScope);
    const Slot* slot = findSlot(id);
    if (slot == nullptr) {
        scribe::log.msg() << "!hasSlotDefined " << id << " => return 0" << std::endl;
        return 0;
    }
    const int value = toInteger((*slot)[position]);
    scribe::log.msg() << id << " = " << value << ", index = " << position << std::endl;
    return value;
}

// The size is narrowed to unsigned short for the result.
unsigned short SlotContainer::getNumberOfItemsInSlot(ESlot id)
{
    VOX_LOG_USE(Speech::SlotContainer, s_pScope);
    const Slot* slot = findSlot(id);
    if (slot == nullptr) {
        scribe::log.msg() << "!hasSlotDefined " << id << " = > return 0" << std::endl;
        return 0;
    }
    scribe::log.msg() << " Slot " << id << " Size: " << slot->getSize() << std::endl;
    return static_cast<unsigned short>(slot->getSize());
}

// Returns the position, counted from 1, of the first value whose integer the command list service
// reports as coded. For example, with values "7" and "12" where only 12 is coded, it returns 2. A
// missing slot, a missing service or no coded value gives 0, which is never a real position.
unsigned int SlotContainer::getIndexFromFirstCodedCommandInSlot(ESlot id)
{
    const Slot* slot = findSlot(id);
    if (slot == nullptr) {
        return 0;
    }
    ICommandListService* commands = modhost::get<ICommandListService>();
    if (commands == nullptr) {
        return 0;
    }
    for (unsigned int i = 1; i <= slot->getSize(); ++i) {
        const int command = toInteger((*slot)[i]);
        if (commands->isCommandCoded(static_cast<unsigned int>(command))) {
            return i;
        }
    }
    return 0;
}

// Position 0 copies the whole source slot; any other position copies just that one value into
// position 1 of the emptied target. For example, a source holding a, b and c with position 2
// leaves the target holding only b. A position past the end leaves one empty value. Both slots are
// created if absent.
bool SlotContainer::setSlotValueFromRecogSlot(ESlot from, ESlot to, unsigned int position)
{
    VOX_LOG_USE(Speech::SlotContainer, s_pScope);
    scribe::log.msg() << "From = " << from << " , To = " << to << " , index = " << position << std::endl;
    // The source is read before the target is emptied, so that a slot copied
    // onto itself keeps its value.
    const Slot source = getSlot(from);
    Slot& target = getSlot(to);
    target.clearList();
    if (position != 0) {
        const THmiString<unsigned short> value = source[position];
        scribe::msg("Value copied: %s", detail::narrow(value).c_str());
        target.setAt(1, value);
    } else {
        // With position 0 every value is taken from the copy made before the target was cleared.
        target = source;
    }
    return true;
}

// Replaces the state container's slot with this container's slot of the same ID. A slot undefined
// here is created empty first, so the state gets an empty slot. It returns false only when the
// state's container cannot be found.
bool SlotContainer::copySlotValuesToState(unsigned int stateId, ESlot id)
{
    VOX_LOG_USE(Speech::SlotContainer, s_pScope);
    IDialogStateService* states = modhost::get<IDialogStateService>();
    SlotContainer* state = states != nullptr ? states->getStateSlotContainer(stateId) : nullptr;
    if (!HMI_ASSERT_COMMENT(state != nullptr, "no slot container for dialog state %u", stateId)) {
        return false;
    }
    const Slot values = getSlot(id);
    state->getSlot(id) = values;
    INameService* names = modhost::get<INameService>();
    if (names != nullptr) {
        scribe::log.msg() << id << "  =>  " << names->getStateName(stateId).c_str() << std::endl;
    } else {
        scribe::log.msg() << id << "  =>  " << stateId << std::endl;
    }
    return true;
}

// Replaces each of this container's slots with the other container's slot of the same ID, leaving
// slots found only here untouched. Through getSlot, global IDs land in the global container.
void SlotContainer::copyFromSlotContainer(SlotContainer& other)
{
    VOX_LOG_USE(Speech::SlotContainer, s_pScope);
    // A snapshot: the other container may be this one or the global one,
    // whose map getSlot below writes into.
    const std::map<ESlot, Slot> source = other.m_slots;
    for (const auto& entry : source) {
        scribe::log.msg() << entry.first << std::endl;
        getSlot(entry.first) = entry.second;
    }
}

// Keeps every slot entry but empties its values. Like removeAllSlots, it touches only this
// container's own map, never the global one.
bool SlotContainer::clearAllSlots()
{
    for (auto& entry : m_slots) {
        entry.second.clearList();
    }
    return true;
}

// Unlike clearAllSlots, this drops the entries, so hasSlotDefined turns false for non-global IDs.
bool SlotContainer::removeAllSlots()
{
    m_slots.clear();
    return true;
}

// Looks only at this container's own map; an empty map gives 0.
unsigned int SlotContainer::getRowCountOfLargestSlot() const
{
    unsigned int largest = 0;
    for (const auto& entry : m_slots) {
        largest = std::max(largest, entry.second.getSize());
    }
    return largest;
}

// Pads each non-empty slot shorter than the longest one with empty strings up to that length;
// empty slots stay empty. For example, sizes 3, 1 and 0 become 3, 3 and 0.
bool SlotContainer::equalizeSlots()
{
    const unsigned int rows = getRowCountOfLargestSlot();
    for (auto& entry : m_slots) {
        const unsigned int size = entry.second.getSize();
        if (size >= 1 && size < rows) {
            entry.second.setAt(rows, THmiString<unsigned short>());
        }
    }
    return true;
}

// Builds rows in order, from row 1 to the longest size. Within each row there is one line per
// non-empty slot, in slot ID order. A slot shorter than the row gives an empty value. For example,
// two slots of sizes 2 and 1 give four lines, the last one with an empty value.
std::vector<THmiString<unsigned short> > SlotContainer::getAllSlotsAsString()
{
    std::vector<THmiString<unsigned short> > lines;
    const unsigned int rows = getRowCountOfLargestSlot();
    for (unsigned int row = 1; row <= rows; ++row) {
        for (const auto& entry : m_slots) {
            if (entry.second.getSize() == 0) {
                continue;
            }
            const char* name = getSlotName(entry.first);
            THmiString<unsigned short> line = detail::widen(" -> ");
            line += detail::widen(name != nullptr ? name : "");
            line += detail::widen(": ");
            line += entry.second[row];
            lines.push_back(line);
        }
    }
    return lines;
}

// Produces one array per row holding slot/value objects. Only slots whose size equals the longest
// one take part, and empty values are skipped. A row with no items is appended as a null value,
// and an empty container gives a null result.
Json::Value SlotContainer::getSlotContainerAsJson() const
{
    Json::Value result;
    const unsigned int rows = getRowCountOfLargestSlot();
    for (unsigned int row = 1; row <= rows; ++row) {
        Json::Value line;
        for (const auto& entry : m_slots) {
            if (entry.second.getSize() != rows) {
                continue;
            }
            const THmiString<unsigned short> value = entry.second[row];
            if (value.isEmpty()) {
                continue;
            }
            Json::Value item(Json::objectValue);
            const char* name = getSlotName(entry.first);
            item["slot"] = name != nullptr ? name : "";
            // JSON text is UTF-8: the value goes in as UTF-8, so that any
            // character survives a round trip through a JSON writer.
            item["value"] = hmi_utf16_to_utf8(value);
            line.append(item);
        }
        result.append(line);
    }
    return result;
}

// Rebuilds every slot of exactly the given size from the listed positions, counted from 1 and
// taken in list order. For example, a slot holding a, b and c with positions {3, 1} becomes c, a.
// Positions out of range add empty values, repeated positions repeat their value, and slots of
// other sizes are left as they are.
void SlotContainer::keepRows(unsigned int size, const std::vector<unsigned int>& positions)
{
    for (auto& entry : m_slots) {
        if (entry.second.getSize() != size) {
            continue;
        }
        Slot kept;
        for (unsigned int position : positions) {
            kept.addValue(entry.second[position]);
        }
        entry.second = kept;
    }
}

} // namespace Speech
