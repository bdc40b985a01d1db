// Slots and slot containers: positions, the global container for dialog
// slots up to 110, the walks over the own map, the JSON rows, the catalogue
// names, and the log lines of the operations.
#include "VoxTestSupport.h"

#include "HmiDebugAlloc.h"
#include "HmiDiagCapture.h"
#include "Slot.h"
#include "SlotContainer.h"

#include <json/writer.h>

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace Speech;
using voxtest::a;
using voxtest::w;

// Uses the ESlot stream operator, which writes an empty string for ids outside the catalogue.
std::string nameOf(unsigned int id)
{
    std::ostringstream os;
    os << static_cast<ESlot>(id);
    return os.str();
}

// Single-line JSON with no indentation, so whole documents can be compared as strings.
std::string compact(const Json::Value& v)
{
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    return Json::writeString(b, v);
}

// Slot positions are 1-based, so this reads positions 1 through getSize().
std::vector<std::string> values(const Slot& s)
{
    std::vector<std::string> out;
    for (unsigned int i = 1; i <= s.getSize(); ++i) {
        out.push_back(a(s[i]));
    }
    return out;
}

TEST(SlotCatalogue, NamesOfBothFamiliesAndNothingBetweenTheRuns)
{
    struct Case {
        unsigned int id;
        const char* name;
    };
    // The dialog run covers 0 to 111. The recog runs start at 8193, with gaps at 8205, 8247, 8300
    // and 8389 to 8432. Each run is probed just inside and just outside its ends.
    const Case cases[] = {
        {0, "SLOT_Apps_BusinessPartnerName"},
        {49, "SLOT_Nav_CityName"},
        {95, "SLOT_Com_Number_Sufffix"},
        {97, "SLOT_Nav_Distance"},
        {110, "SLOT_Apps_DriverName"},
        {111, "SLOT_GlobalLast"},
        {112, ""},
        {8192, ""},
        {8193, "RECOG_SLOT_Com_ContactID"},
        {8204, "RECOG_SLOT_Ent_RadioBandID"},
        {8205, ""},
        {8206, "RECOG_SLOT_Nav_POIName"},
        {8246, "RECOG_SLOT_Nav_TrafficInfo"},
        {8247, ""},
        {8299, "RECOG_SLOT_Ent_Source_PAL"},
        {8300, ""},
        {8346, "RECOG_SLOT_Nav_IntersectionPhonectics"},
        {8388, "RECOG_SLOT_Nav_StreetPhoneticsHERE"},
        {8389, ""},
        {8432, ""},
        {8433, "RECOG_SLOT_Gen_Keyword"},
        {8436, "RECOG_SLOT_Gen_FileNames"},
        {8437, ""},
        {0xFFFFFFFFu, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nameOf(c.id), c.name) << c.id;
    }
    // The enumerators carry the ids of the catalogue.
    EXPECT_EQ(static_cast<unsigned int>(SLOT_GlobalLast), 111u);
    EXPECT_EQ(static_cast<unsigned int>(RECOG_SLOT_Nav_CityName), 8207u);
    EXPECT_EQ(static_cast<unsigned int>(RECOG_SLOT_Com_WordToInsert), 8301u);
}

typedef voxtest::VoxTest Slots;

TEST_F(Slots, PositionsRunFromOneAndZeroIsRefusedWithAnErrorLine)
{
    // The scope cache keyed by typeid(Slot) gives the log scope whose id filters Slot's lines.
    scribe::QtxScope* scope = scribe::ScopeCache<scribe::QtxBackend>::get(typeid(Slot));
    Slot s;
    // Setting position 3 on an empty slot pads positions 1 and 2 with empty values.
    s.setAt(3, w("x"));
    EXPECT_EQ(values(s), (std::vector<std::string>{"", "", "x"}));
    // Reads at 0 or past the end return empty and do not grow the slot.
    EXPECT_EQ(a(s[0]), "");
    EXPECT_EQ(a(s[4]), "");
    // Position 0 and MAX_SIZE + 1 are both refused with an error line and leave the slot
    // unchanged. Position 1 then overwrites the first padded value.
    s.setAt(0, w("y"));
    s.setAt(Slot::MAX_SIZE + 1, w("z"));
    s.setAt(1, w("first"));
    EXPECT_EQ(values(s), (std::vector<std::string>{"first", "", "x"}));
    const std::vector<std::string> errors = linesOf(collect(), scope->uiId, QTX_LVL_ERROR);
    // Two errors, one per refused write; only the text for position 0 is checked.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "[Speech::Slot::setAt] index can't be 0 !\n");
}

TEST_F(Slots, DebugLinesOfAddValueAndReadsAppearAtDebugOnly)
{
    scribe::QtxScope* scope = scribe::ScopeCache<scribe::QtxBackend>::get(typeid(Slot));
    Slot s;
    // At the default level the first addValue writes no debug line. Switching to eLogDebug shows
    // the following calls, and eLogInfo is restored before collecting.
    s.addValue(w("a"));
    scope->setMinLevel(scribe::eLogDebug);
    s.addValue(w("b"));
    (void)s[2];
    s.removeValues();
    scope->setMinLevel(scribe::eLogInfo);
    std::vector<std::string> lines;
    for (const std::string& l : linesOf(collect(), scope->uiId)) {
        // Entry and exit lines are dropped so that only the message lines are compared.
        if (l.find("Entry.") == std::string::npos && l.find("Exit.") == std::string::npos) {
            lines.push_back(l);
        }
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"[Speech::Slot::addValue] b , new size = 2\n",
                                               "[Speech::Slot::operator[]] [2] = b, curSize: 2\n",
                                               "[Speech::Slot::removeValues] called\n"}));
    // removeValues leaves the slot with no values.
    EXPECT_EQ(s.getSize(), 0u);
}

TEST_F(Slots, DialogSlotsUpTo110AreSharedThroughTheGlobalContainer)
{
    struct Case {
        ESlot id;
        bool global;
    };
    // Ids 0 to 110 are global. Slot 111, recog ids and 5000 stay in each container's own map.
    const Case cases[] = {
        {SLOT_Apps_BusinessPartnerName, true},
        {SLOT_Nav_CityName, true},
        {SLOT_Apps_DriverName, true},
        {SLOT_GlobalLast, false},
        {RECOG_SLOT_Nav_CityName, false},
        {static_cast<ESlot>(5000), false},
    };
    for (const Case& c : cases) {
        // Two fresh containers share the global container, so a value set through one is seen by
        // the other only for global ids.
        SlotContainer first;
        SlotContainer second;
        EXPECT_TRUE(first.setSlotValue(c.id, w("A")));
        EXPECT_EQ(a(second.getStringValueFromSlotByIndex(c.id, 1)), c.global ? "A" : "") << c.id;
        EXPECT_EQ(second.hasSlotDefined(c.id), c.global) << c.id;
        // Global ids map to states.global, and all others map to the container itself.
        EXPECT_EQ(first.getSpeechSlotMapAccordingToSlot(c.id), c.global ? &states.global : &first) << c.id;
        // The own map holds only the slots that are not global.
        EXPECT_EQ(first.getRowCountOfLargestSlot(), c.global ? 0u : 1u) << c.id;
        // The global container is emptied so the next case does not see "A".
        states.global.removeAllSlots();
    }
}

TEST_F(Slots, SettersAndLookupsWithTheirLogLines)
{
    scribe::QtxScope* scope = scribe::ScopeCache<scribe::QtxBackend>::get(typeid(SlotContainer));
    SlotContainer c;
    c.setSlotValue(SLOT_Nav_CityName, w("Ulm"));
    // The integer overload stores 89073. Writing -7 at position 3 pads the slot to size 3.
    c.setSlotValue(RECOG_SLOT_Nav_ZIP, 89073);
    c.setSlotValueByIndex(RECOG_SLOT_Nav_ZIP, -7, 3);
    EXPECT_EQ(c.getIntValueFromSlotByIndex(RECOG_SLOT_Nav_ZIP, 1), 89073);
    EXPECT_EQ(c.getIntValueFromSlotByIndex(RECOG_SLOT_Nav_ZIP, 3), -7);
    EXPECT_EQ(c.getNumberOfItemsInSlot(RECOG_SLOT_Nav_ZIP), 3u);
    // A missing slot reads as an empty string, 0 and size 0, and each read writes a
    // "!hasSlotDefined" line.
    EXPECT_EQ(a(c.getStringValueFromSlotByIndex(RECOG_SLOT_Nav_StreetName, 1)), "");
    EXPECT_EQ(c.getIntValueFromSlotByIndex(RECOG_SLOT_Nav_StreetName, 1), 0);
    EXPECT_EQ(c.getNumberOfItemsInSlot(RECOG_SLOT_Nav_StreetName), 0u);
    // Lookups never create the slot.
    EXPECT_FALSE(c.hasSlotDefined(RECOG_SLOT_Nav_StreetName));
    // clearSlot empties the slot; its next size read logs Size: 0 instead of the undefined line.
    EXPECT_TRUE(c.clearSlot(SLOT_Nav_CityName));
    EXPECT_EQ(c.getNumberOfItemsInSlot(SLOT_Nav_CityName), 0u);

    const std::vector<std::string> lines = linesOf(collect(), scope->uiId);
    // Slot names come from the ESlot stream operator. The spacing in these lines must match
    // exactly.
    const std::vector<std::string> expected = {
        "[Speech::SlotContainer::setSlotValue] SLOT_Nav_CityName to Ulm\n",
        "[Speech::SlotContainer::setSlotValue] RECOG_SLOT_Nav_ZIP to 89073\n",
        "[Speech::SlotContainer::setSlotValueByIndex] RECOG_SLOT_Nav_ZIP at: 3 to: -7\n",
        "[Speech::SlotContainer::getIntValueFromSlotByIndex] RECOG_SLOT_Nav_ZIP = 89073, index = 1\n",
        "[Speech::SlotContainer::getIntValueFromSlotByIndex] RECOG_SLOT_Nav_ZIP = -7, index = 3\n",
        "[Speech::SlotContainer::getNumberOfItemsInSlot]  Slot RECOG_SLOT_Nav_ZIP Size: 3\n",
        "[Speech::SlotContainer::getStringValueFromSlotByIndex] !hasSlotDefined RECOG_SLOT_Nav_StreetName = > "
        "return empty string\n",
        "[Speech::SlotContainer::getIntValueFromSlotByIndex] !hasSlotDefined RECOG_SLOT_Nav_StreetName => return 0\n",
        "[Speech::SlotContainer::getNumberOfItemsInSlot] !hasSlotDefined RECOG_SLOT_Nav_StreetName = > return 0\n",
        "[Speech::SlotContainer::clearSlot] SLOT_Nav_CityName\n",
        "[Speech::SlotContainer::getNumberOfItemsInSlot]  Slot SLOT_Nav_CityName Size: 0\n",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(Slots, BadPositionsAndUnknownIdsNeverCrashOrGrowASlot)
{
    SlotContainer c;
    // 8205 has no catalogue name, but it is still stored in the own map like any other id.
    const ESlot unknown = static_cast<ESlot>(8205);
    EXPECT_TRUE(c.setSlotValueByIndex(unknown, w("v"), 2));
    EXPECT_EQ(a(c.getStringValueFromSlotByIndex(unknown, 2)), "v");
    // Negative, zero and huge positions leave the slot as it is.
    EXPECT_TRUE(c.setSlotValueByIndex(unknown, w("neg"), -1));
    EXPECT_TRUE(c.setSlotValueByIndex(unknown, w("zero"), 0));
    EXPECT_TRUE(c.setSlotValueByIndex(unknown, 1, 0x7FFFFFFF));
    // The size stays 2 from the write at position 2.
    EXPECT_EQ(c.getNumberOfItemsInSlot(unknown), 2u);
    EXPECT_EQ(a(c.getStringValueFromSlotByIndex(unknown, 0)), "");
    EXPECT_EQ(a(c.getStringValueFromSlotByIndex(unknown, 3)), "");
    // Reads at 0, at 3 and at 0xFFFFFFFF all return empty.
    EXPECT_EQ(a(c.getStringValueFromSlotByIndex(unknown, 0xFFFFFFFFu)), "");
    // An empty container walks nothing.
    SlotContainer empty;
    EXPECT_EQ(empty.getRowCountOfLargestSlot(), 0u);
    // With nothing to pad, equalizeSlots still returns true. The JSON of an empty container is
    // null, not an empty array.
    EXPECT_TRUE(empty.equalizeSlots());
    EXPECT_TRUE(empty.getAllSlotsAsString().empty());
    EXPECT_TRUE(empty.getSlotContainerAsJson().isNull());
    EXPECT_EQ(empty.getIndexFromFirstCodedCommandInSlot(RECOG_SLOT_Apps_CommandName), 0u);
}

TEST_F(Slots, EqualizePadsNonEmptySlotsToTheLargest)
{
    SlotContainer c;
    // ContactID reaches size 3 through the index write, Phonetype has 1 value, and EntryNumber
    // exists with none.
    c.setSlotValueByIndex(RECOG_SLOT_Com_ContactID, w("c"), 3);
    c.setSlotValue(RECOG_SLOT_Com_Phonetype, w("H"));
    c.createSlotIfNotExisting(RECOG_SLOT_Main_EntryNumber);
    // A global slot is not part of the own map and stays as it is.
    c.setSlotValue(SLOT_Com_Phonetype, w("W"));
    // Phonetype is padded to 3 with empty values. EntryNumber stays at 0 because empty slots are
    // not padded.
    EXPECT_TRUE(c.equalizeSlots());
    EXPECT_EQ(c.getNumberOfItemsInSlot(RECOG_SLOT_Com_ContactID), 3u);
    EXPECT_EQ(c.getNumberOfItemsInSlot(RECOG_SLOT_Com_Phonetype), 3u);
    EXPECT_EQ(c.getNumberOfItemsInSlot(RECOG_SLOT_Main_EntryNumber), 0u);
    EXPECT_EQ(c.getNumberOfItemsInSlot(SLOT_Com_Phonetype), 1u);
    EXPECT_EQ(values(c.getSlot(RECOG_SLOT_Com_Phonetype)), (std::vector<std::string>{"H", "", ""}));
}

TEST_F(Slots, AllSlotsAsStringRowByRow)
{
    SlotContainer c;
    // getSlot returns a reference into the own map and creates the slot when needed.
    c.getSlot(RECOG_SLOT_Com_ContactName).addValue(w("Anna"));
    c.getSlot(RECOG_SLOT_Com_ContactName).addValue(w("Bert"));
    c.setSlotValue(RECOG_SLOT_Com_Phonetype, w("H"));
    c.createSlotIfNotExisting(RECOG_SLOT_Main_EntryName); // empty: left out
    std::vector<std::string> lines;
    // Lines go row by row and, within a row, follow the slot order of the JSON rows (Phonetype
    // before ContactName). A shorter slot still prints a line with empty text in later rows; only
    // the empty slot is left out.
    for (const auto& l : c.getAllSlotsAsString()) {
        lines.push_back(a(l));
    }
    EXPECT_EQ(lines, (std::vector<std::string>{" -> RECOG_SLOT_Com_Phonetype: H",
                                               " -> RECOG_SLOT_Com_ContactName: Anna",
                                               " -> RECOG_SLOT_Com_Phonetype: ",
                                               " -> RECOG_SLOT_Com_ContactName: Bert"}));
}

TEST_F(Slots, JsonRowsHoldOnlyTheSlotsOfTheLargestSize)
{
    struct Case {
        const char* what;
        std::vector<std::pair<ESlot, std::vector<const char*> > > slots;
        const char* json;
    };
    // Only slots whose size equals the largest are written. Each row holds slot/value objects
    // without the empty values, and a row left with none becomes null. In the second case both
    // slots have 2 values, so row 1 has two objects and row 2 is null.
    const Case cases[] = {
        {"single-value slot left out beside a two-value slot",
         {{RECOG_SLOT_Com_Phonetype, {"H"}}, {RECOG_SLOT_Com_ContactName, {"Anna", "Bert"}}},
         R"([[{"slot":"RECOG_SLOT_Com_ContactName","value":"Anna"}],[{"slot":"RECOG_SLOT_Com_ContactName","value":"Bert"}]])"},
        {"equal sizes, id order, empty values left out, an empty row is null",
         {{RECOG_SLOT_Com_ContactName, {"Anna", ""}}, {RECOG_SLOT_Com_Phonetype, {"H", ""}}},
         R"([[{"slot":"RECOG_SLOT_Com_Phonetype","value":"H"},{"slot":"RECOG_SLOT_Com_ContactName","value":"Anna"}],null])"},
        {"quotes and controls are escaped", {{RECOG_SLOT_Gen_Payload, {"a\"b\\c\n"}}},
         R"([[{"slot":"RECOG_SLOT_Gen_Payload","value":"a\"b\\c\n"}]])"},
        {"unknown id: empty name", {{static_cast<ESlot>(9000), {"x"}}}, R"([[{"slot":"","value":"x"}]])"},
    };
    for (const Case& c : cases) {
        SlotContainer container;
        for (const auto& s : c.slots) {
            for (const char* v : s.second) {
                container.getSlot(s.first).addValue(w(v));
            }
        }
        // Each case uses a fresh container, so its slots are exactly those listed.
        EXPECT_EQ(compact(container.getSlotContainerAsJson()), c.json) << c.what;
    }
    // Characters beyond Latin-1 and a lone surrogate survive as UTF-8.
    SlotContainer utf;
    THmiString<unsigned short> text;
    // The UTF-16 units U+00E9 and U+20AC encode to 2 and 3 UTF-8 bytes. The unpaired 0xD800
    // becomes U+FFFD (EF BF BD).
    text += static_cast<unsigned short>(0x00E9);
    text += static_cast<unsigned short>(0x20AC);
    text += static_cast<unsigned short>(0xD800);
    utf.getSlot(RECOG_SLOT_Gen_Payload).addValue(text);
    EXPECT_EQ(utf.getSlotContainerAsJson()[0][0]["value"].asString(), "\xC3\xA9\xE2\x82\xAC\xEF\xBF\xBD");
}

TEST_F(Slots, FirstCodedCommandAsksTheCommandListService)
{
    struct Case {
        std::set<unsigned int> coded;
        unsigned int expected;
    };
    // The values "5", "7" and "9" sit at positions 1 to 3. The result is the 1-based position of
    // the first value in the coded set, or 0 if there is none. For example, {5,9} gives 1, and {0}
    // gives 0 because no value is "0".
    const Case cases[] = {
        {{9}, 3u}, {{}, 0u}, {{5, 9}, 1u}, {{7}, 2u}, {{0}, 0u},
    };
    for (const Case& c : cases) {
        SlotContainer container;
        Slot& s = container.getSlot(RECOG_SLOT_Apps_CommandName);
        s.addValue(w("5"));
        s.addValue(w("7"));
        s.addValue(w("9"));
        commands.coded = c.coded;
        EXPECT_EQ(container.getIndexFromFirstCodedCommandInSlot(RECOG_SLOT_Apps_CommandName), c.expected);
    }
}

TEST_F(Slots, RecogSlotValuesAreCopiedIntoADialogSlot)
{
    scribe::QtxScope* scope = scribe::ScopeCache<scribe::QtxBackend>::get(typeid(SlotContainer));
    SlotContainer c;
    for (const char* v : {"Ulm", "Bonn", "Kiel"}) {
        c.getSlot(RECOG_SLOT_Nav_CityName).addValue(w(v));
    }
    // The dialog slot lives in the global container, which is where the copies below are checked.
    c.setSlotValue(SLOT_Nav_CityName, w("old"));
    // A positive index replaces the target with only that value, here "Bonn". Index 0 copies all
    // three values.
    EXPECT_TRUE(c.setSlotValueFromRecogSlot(RECOG_SLOT_Nav_CityName, SLOT_Nav_CityName, 2));
    EXPECT_EQ(values(states.global.getSlot(SLOT_Nav_CityName)), (std::vector<std::string>{"Bonn"}));
    EXPECT_TRUE(c.setSlotValueFromRecogSlot(RECOG_SLOT_Nav_CityName, SLOT_Nav_CityName, 0));
    EXPECT_EQ(values(states.global.getSlot(SLOT_Nav_CityName)), (std::vector<std::string>{"Ulm", "Bonn", "Kiel"}));
    // Past the end: the target holds one empty value.
    EXPECT_TRUE(c.setSlotValueFromRecogSlot(RECOG_SLOT_Nav_CityName, SLOT_Nav_CityName, 9));
    EXPECT_EQ(values(states.global.getSlot(SLOT_Nav_CityName)), (std::vector<std::string>{""}));
    // A slot copied onto itself keeps its value.
    EXPECT_TRUE(c.setSlotValueFromRecogSlot(RECOG_SLOT_Nav_CityName, RECOG_SLOT_Nav_CityName, 3));
    EXPECT_EQ(values(c.getSlot(RECOG_SLOT_Nav_CityName)), (std::vector<std::string>{"Kiel"}));

    const std::vector<std::string> lines = linesOf(collect(), scope->uiId);
    const std::string from = "[Speech::SlotContainer::setSlotValueFromRecogSlot] From = RECOG_SLOT_Nav_CityName , "
                             "To = SLOT_Nav_CityName , index = 2\n";
    const std::string copied = "[Speech::SlotContainer::setSlotValueFromRecogSlot] Value copied: Bonn\n";
    // The "Value copied" line must follow the matching "From" line, so the second search starts at
    // that line.
    auto at = std::find(lines.begin(), lines.end(), from);
    ASSERT_NE(at, lines.end());
    EXPECT_NE(std::find(at, lines.end(), copied), lines.end());
}

TEST_F(Slots, CopiesIntoAStateAndFromAnotherContainer)
{
    scribe::QtxScope* scope = scribe::ScopeCache<scribe::QtxBackend>::get(typeid(SlotContainer));
    SlotContainer c;
    c.getSlot(RECOG_SLOT_Ent_StationName).addValue(w("One"));
    c.getSlot(RECOG_SLOT_Ent_StationName).addValue(w("Two"));
    // The values go into state 7 of the states service. State 0 does not exist there, so that copy
    // returns false.
    EXPECT_TRUE(c.copySlotValuesToState(7, RECOG_SLOT_Ent_StationName));
    EXPECT_EQ(values(states.states[7].getSlot(RECOG_SLOT_Ent_StationName)), (std::vector<std::string>{"One", "Two"}));
    EXPECT_FALSE(c.copySlotValuesToState(0, RECOG_SLOT_Ent_StationName)); // the service has no such state

    SlotContainer other;
    other.setSlotValue(RECOG_SLOT_Ent_ArtistName, w("Band"));
    other.setSlotValue(SLOT_GlobalLast, w("own"));
    SlotContainer target;
    // The own-map slots of other are copied, including slot 111.
    target.copyFromSlotContainer(other);
    EXPECT_EQ(a(target.getStringValueFromSlotByIndex(RECOG_SLOT_Ent_ArtistName, 1)), "Band");
    EXPECT_EQ(a(target.getStringValueFromSlotByIndex(SLOT_GlobalLast, 1)), "own");
    // Copying the global container into a container sends the dialog slots
    // back to the global one; copying a container onto itself changes nothing.
    states.global.setSlotValue(SLOT_Ent_ArtistName, w("G"));
    // The dialog slots of the global container land back in the global one through the id mapping,
    // so target's own map keeps only its one-row slots. The self-copy has no effect.
    target.copyFromSlotContainer(states.global);
    target.copyFromSlotContainer(target);
    EXPECT_EQ(values(states.global.getSlot(SLOT_Ent_ArtistName)), (std::vector<std::string>{"G"}));
    EXPECT_EQ(target.getRowCountOfLargestSlot(), 1u);
    EXPECT_FALSE(target.hasSlotDefined(RECOG_SLOT_Ent_StationName));

    const std::vector<std::string> lines = linesOf(collect(), scope->uiId);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "[Speech::SlotContainer::copySlotValuesToState] RECOG_SLOT_Ent_StationName  =>  STATE_7\n"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "[Speech::SlotContainer::copyFromSlotContainer] RECOG_SLOT_Ent_ArtistName\n"),
              lines.end());
}

TEST_F(Slots, ClearAndRemoveTouchOnlyTheOwnMap)
{
    SlotContainer c;
    c.setSlotValue(SLOT_Nav_CityName, w("Ulm"));
    c.setSlotValue(RECOG_SLOT_Nav_CityName, w("Ulm"));
    // clearAllSlots empties the own slots but keeps them defined, and removeAllSlots drops them.
    // Neither call touches the global CityName.
    EXPECT_TRUE(c.clearAllSlots());
    EXPECT_TRUE(c.hasSlotDefined(RECOG_SLOT_Nav_CityName));
    EXPECT_EQ(c.getNumberOfItemsInSlot(RECOG_SLOT_Nav_CityName), 0u);
    EXPECT_TRUE(c.removeAllSlots());
    EXPECT_FALSE(c.hasSlotDefined(RECOG_SLOT_Nav_CityName));
    EXPECT_EQ(a(c.getStringValueFromSlotByIndex(SLOT_Nav_CityName, 1)), "Ulm");
}

TEST_F(Slots, ThousandContainersLeaveNoLiveAllocations)
{
    // One cycle exercises setting, padding, copy construction, JSON output and string output, all
    // with a local container.
    auto cycle = [this] {
        SlotContainer c;
        c.setSlotValue(RECOG_SLOT_Nav_CityName, w("Ulm"));
        c.setSlotValueByIndex(RECOG_SLOT_Nav_StreetName, w("Hauptstrasse"), 4);
        c.equalizeSlots();
        SlotContainer copy(c);
        copy.getSlotContainerAsJson();
        copy.getAllSlotsAsString();
    };
    // Quiet: thousands of lines would only fill the trace queue.
    scribe::QtxScope* scope = scribe::ScopeCache<scribe::QtxBackend>::get(typeid(SlotContainer));
    // At the warn level the info lines of a thousand cycles are not written.
    scope->setMinLevel(scribe::eLogWarn);
    cycle(); // the thread's log stream and the caches are made once
    // nLive counts allocations still alive. An equal count after 1000 cycles means each cycle
    // frees everything it allocated.
    const long long before = HmiDebugAllocStats().nLive;
    for (int i = 0; i < 1000; ++i) {
        cycle();
    }
    const long long after = HmiDebugAllocStats().nLive;
    scope->setMinLevel(scribe::eLogInfo);
    EXPECT_EQ(after, before);
}

} // namespace
