// Names of scopes and prefixes, and the level masks of scopes' trace entries.
#include "Scribe.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Speech {
// Namespaced types, whose names never take a file module.
class Slot {
};
template <class T>
class Holder {
};
} // namespace Speech

// A type outside any namespace whose name has an underscore, which shows both the file module and
// the dash replacement.
class SDC_Params {
};
class Plain_Type {
};
// Asked for twice with different files, to show which file names the scope.
class FirstFileWins {
};

namespace {

using namespace scribe;

TEST(ModuleName, FromSourcePaths)
{
    struct Case {
        const char* path;
        const char* module;
    };
    // In the hmi/framework row, "hmi" matches first, so "framework" is the skipped folder and
    // "source" is dropped. The last component is always treated as the file.
    const Case cases[] = {
        {"/home/b/framework/lib/evloop/CHmiDispatcher", "evloop::"},
        {"/home/b/hmi/lib/voxdefs/src/Slot", "voxdefs::"},
        {"/x/framework/lib/a/include/b/c", "a::b::"},
        {"framework/lib/scribe/Log", "scribe::"},
        {"/x/lib/source/a/b/c", ""},              // neither "framework" nor "hmi"
        {"/x/framework/lib/File", ""},            // nothing after the two skipped folders
        {"/x/hmi/framework/a/source/b/F", "a::b::"}, // the first match counts
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(getHmiModuleName(c.path), c.module) << c.path;
    }
}

TEST(TypeNames, TemplateParametersAndPrefixes)
{
    struct Case {
        const char* in;
        const char* withoutParameters;
        const char* withoutPrefix;
    };
    // Each input is tested twice: once with template arguments emptied, and once with everything
    // up to the last ':' removed.
    const Case cases[] = {
        {"Log<QtxBackend>", "Log<>", "Log<QtxBackend>"},
        {"A<B<C>>::f<int>", "A<>", "f<int>"},
        {"Foo<abc", "Foo<", "Foo<abc"},
        {"Speech::Slot::addValue", "Speech::Slot::addValue", "addValue"},
        {"plain", "plain", "plain"},
        {"a>b<c", "a>b<", "a>b<c"},
    };
    for (const Case& c : cases) {
        std::string a = c.in;
        removeTemplateParameters(a);
        EXPECT_EQ(a, c.withoutParameters) << c.in;
        std::string b = c.in;
        removeTypePrefix(b);
        EXPECT_EQ(b, c.withoutPrefix) << c.in;
    }
    // The demangled name keeps its namespace and loses its template arguments.
    EXPECT_EQ(getDemangledName(typeid(Speech::Holder<int>)), "Speech::Holder<>");
    EXPECT_EQ(getDemangledName(typeid(SDC_Params)), "SDC_Params");
}

TEST(TypeNames, LogPrefixes)
{
    // Speech::Slot has a namespace, so the file's module is not added.
    EXPECT_EQ(createLogPrefix(typeid(Speech::Slot), "addValue", "/b/hmi/lib/voxdefs/src/Slot"),
              "[Speech::Slot::addValue] ");
    // A class outside any namespace takes the module of its file.
    EXPECT_EQ(createLogPrefix(typeid(SDC_Params), "Speech::SDC_Params::set<int>", "/b/hmi/lib/voxdefs/src/CSDCParams"),
              "[voxdefs::SDC_Params::set<>] ");
    // A path with no "framework" or "hmi" folder gives no module, even for a class without a
    // namespace.
    EXPECT_EQ(createLogPrefix(typeid(SDC_Params), "get", "/tmp/CSDCParams"), "[SDC_Params::get] ");
}

TEST(ScopeNames, FromTypesAndFiles)
{
    // Namespaced names only swap "::" for "_"; SDC_Params takes the voxdefs module, and its
    // underscore becomes a dash.
    EXPECT_EQ(ScopeCache<QtxBackend>::get(typeid(Speech::Slot), "/b/hmi/lib/voxdefs/src/Slot")->getName(),
              "Speech_Slot");
    EXPECT_EQ(ScopeCache<QtxBackend>::get(typeid(SDC_Params), "/b/hmi/lib/voxdefs/src/CSDCParams")->getName(),
              "voxdefs_SDC-Params");
    EXPECT_EQ(ScopeCache<QtxBackend>::get(typeid(Plain_Type), "/tmp/somewhere/Plain")->getName(), "Plain-Type");
    // Called without a file; the namespaced type needs no module.
    EXPECT_EQ(ScopeCache<QtxBackend>::get(typeid(Speech::Holder<long>))->getName(), "Speech_Holder<>");

    // The library's own per-thread stream data: the scope of a thread's
    // default buffer.
    QtxScope* streamScope = log.getStreamBuf()->getScope();
    ASSERT_NE(streamScope, nullptr);
    // The name shows the conversion: template arguments emptied and "::" turned into "_".
    EXPECT_EQ(streamScope->getName(), "scribe_Log<>_Impl_StreamData");

    // The scope is a registered trace entry under its name.
    const tagQTX_ScopeEntry* entry = QTX_findEntry(QTX_hash("voxdefs_SDC-Params"));
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->pszName, "voxdefs_SDC-Params");
    // Asked for again without a file, the cache returns the scope made earlier with the voxdefs
    // path.
    EXPECT_EQ(entry, ScopeCache<QtxBackend>::get(typeid(SDC_Params))->getEntry());
}

TEST(ScopeNames, FirstRequestDecides)
{
    QtxScope* first = ScopeCache<QtxBackend>::get(typeid(FirstFileWins), "/a/framework/lib/one/F");
    // unsafeGet skips the lock. With the type already cached it returns the same scope, still
    // named from the first request's file.
    QtxScope* second = ScopeCache<QtxBackend>::unsafeGet(typeid(FirstFileWins), "/a/framework/lib/two/F");
    EXPECT_EQ(first, second);
    EXPECT_EQ(second->getName(), "one_FirstFileWins");
    EXPECT_EQ(first->getMinLevel(), eLogInfo);
    // A new cached scope's min level and flags.
    EXPECT_EQ(first->getFlags(), 0x70000u);
}

TEST(LevelMask, FromMinLevelAndFlags)
{
    struct Case {
        unsigned char minLevel;
        uint32_t flags;
        unsigned char mask;
    };
    // Each row pairs a min level and flags with the mask levelMask must give. The rows sit on both
    // sides of each level threshold, so a changed threshold or flag test shows up here.
    const Case cases[] = {
        {32, 0x70000, 0x37},  {64, 0x70000, 0x37},  {64, 0x10000, 0x35}, {64, 0x20000, 0x36},
        {64, 0x40000, 0x34},  {65, 0x70000, 0x34},  {96, 0x70000, 0x34}, {97, 0x70000, 0x30},
        {128, 0x70000, 0x30}, {129, 0x30000, 0x10}, {160, 0, 0x10},      {161, 0x70000, 0x00},
        {192, 0x70000, 0x00}, {0, 0, 0x34},         {255, 0x70000, 0x00},
    };
    // Trace entries stay registered for the life of the process, and so do
    // these scopes.
    static auto* s_pKeep = new std::vector<std::unique_ptr<QtxScope>>;
    for (const Case& c : cases) {
        // Names differ per case, since every trace entry stays registered.
        const std::string name = "ScribeTest_Mask" + std::to_string(s_pKeep->size());
        s_pKeep->emplace_back(new QtxScope(name, LogLevelFilter(static_cast<ELogLevel>(c.minLevel), c.flags)));
        const QtxScope& scope = *s_pKeep->back();
        EXPECT_EQ(scope.getQtxLogLevelFilter(), c.mask) << int(c.minLevel) << " " << c.flags;
        EXPECT_EQ(scope.getEntry()->ucLevel, c.mask) << int(c.minLevel) << " " << c.flags;
        EXPECT_STREQ(scope.getEntry()->pszName, name.c_str());
    }
    // Set once, at creation: a later min level leaves the entry alone.
    s_pKeep->front()->setMinLevel(eLogFatal);
    EXPECT_EQ(s_pKeep->front()->getEntry()->ucLevel, 0x37);

    // The default scope, and a name longer than the wrapper keeps.
    s_pKeep->emplace_back(new QtxScope());
    // The default scope's name, min level and mask.
    EXPECT_EQ(s_pKeep->back()->getName(), "scribe::Scope");
    EXPECT_EQ(s_pKeep->back()->getMinLevel(), eLogDebug);
    EXPECT_EQ(s_pKeep->back()->getEntry()->ucLevel, 0x34);
    const std::string longName(300, 'n');
    s_pKeep->emplace_back(new QtxScope(longName, LogLevelFilter(eLogInfo, 0)));
    // The 300-character name arrives in the entry cut to 255 characters.
    EXPECT_EQ(std::string(s_pKeep->back()->getEntry()->pszName), longName.substr(0, 255));
}

} // namespace
