#ifndef PLUGINFRAMEWORK_META_INFORMATION_SCANNER_H
#define PLUGINFRAMEWORK_META_INFORMATION_SCANNER_H
// Adds the MetaInformation elements it is offered to a proxy.
#include <tinyxml2.h>

namespace PluginFramework {

class PluginProxy;

class MetaInformationScanner : public tinyxml2::XMLVisitor {
public:
    explicit MetaInformationScanner(PluginProxy& proxy) : m_rProxy(proxy) {}
    bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* attribute) override;

private:
    PluginProxy& m_rProxy;
};

} // namespace PluginFramework

#endif
