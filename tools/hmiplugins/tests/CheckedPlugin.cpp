// A plugin library for the hmiplugins tests: exports "CheckedStruct" and
// "OtherStruct" as this build's compiler. The tests file them under many
// interface names on purpose: the records alone, without interface types.
#include "PluginFactoryRecord.h"

namespace {
class CChecked : public PluginFramework::IPlugin {
};
class COther : public PluginFramework::IPlugin {
};
} // namespace

MODHOST_EXPORT_FACTORY_RECORD(Checked, CChecked, CChecked)
MODHOST_EXPORT_FACTORY_RECORD(Other, COther, COther)
