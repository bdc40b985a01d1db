#ifndef PLUGINFRAMEWORK_VERSION_H
#define PLUGINFRAMEWORK_VERSION_H
// Version of a plugin: major.minor.patch plus a qualifier text.
//
// Text form "<major>.<minor>.<patch>.<qualifier>" (read like "%u.%u.%u.%s");
// components the text lacks stay 0, an empty qualifier becomes "0".
#include "THmiString.h"

namespace PluginFramework {

class Version {
public:
    Version();
    Version(unsigned int nMajor, unsigned int nMinor, unsigned int nPatch, const char* szQualifier = "0");
    explicit Version(const char* szText);

    // Resets to 0.0.0.0 and reads the text (null reads as empty).
    void parse(const char* szText);

    unsigned int getMajor() const { return m_nMajor; }
    unsigned int getMinor() const { return m_nMinor; }
    unsigned int getPatch() const { return m_nPatch; }
    const char* getQualifier() const { return m_strQualifier.c_str(); }
    // True for 0.0.0 (the qualifier does not count).
    bool isZero() const { return m_nMajor == 0 && m_nMinor == 0 && m_nPatch == 0; }
    // "<major>.<minor>.<patch>.<qualifier>"
    CHmiStringA toString() const;

    bool operator==(const Version& o) const;
    bool operator!=(const Version& o) const { return !(*this == o); }

private:
    unsigned int m_nMajor;
    unsigned int m_nMinor;
    unsigned int m_nPatch;
    CHmiStringA m_strQualifier;
};

} // namespace PluginFramework

#endif
