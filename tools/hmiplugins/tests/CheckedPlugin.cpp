// A plugin library for the hmiplugins tests: exports "CheckedStruct" and
// "OtherStruct" as this build's compiler.
#include "PluginFactoryRecord.h"

namespace {
class CChecked : public PluginFramework::IPlugin {
};
class COther : public PluginFramework::IPlugin {
};
} // namespace

MODHOST_EXPORT_PLUGIN(Checked, CChecked, CChecked)
MODHOST_EXPORT_PLUGIN(Other, COther, COther)
