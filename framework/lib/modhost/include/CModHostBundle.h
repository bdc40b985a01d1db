#ifndef MODHOST_CMODHOST_BUNDLE_H
#define MODHOST_CMODHOST_BUNDLE_H
// A bundle whose bundleInit adds nothing.
#include "CHmiAbstractPluginBundle.h"

namespace modhost {

class CModHostBundle : public CHmiAbstractPluginBundle {
public:
    bool bundleInit() override { return true; }
};

} // namespace modhost

#endif
