/*
 * Plugin version of three unsigned numbers and a text qualifier. It is built from parts or parsed
 * from text such as "1.2.3.beta", printed back in the same dotted form, and compared member by
 * member. A missing or empty qualifier always becomes "0".
 */
#include "Version.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace PluginFramework {

Version::Version() : m_nMajor(0), m_nMinor(0), m_nPatch(0), m_strQualifier("0") {}

Version::Version(unsigned int nMajor, unsigned int nMinor, unsigned int nPatch, const char* szQualifier)
    : m_nMajor(nMajor), m_nMinor(nMinor), m_nPatch(nPatch),
      m_strQualifier(szQualifier != nullptr && *szQualifier != '\0' ? szQualifier : "0")
{
}

Version::Version(const char* szText) : Version()
{
    parse(szText);
}

void Version::parse(const char* szText)
{
    m_nMajor = 0;
    m_nMinor = 0;
    m_nPatch = 0;
    m_strQualifier = "0";
    if (szText == nullptr) {
        return;
    }
    // "%u.%u.%u.%s", with the qualifier read without a length limit: it is
    // the run of non-blank characters after the third dot.
    int nQualifierAt = -1;
    // sscanf stores each number as soon as it reads it. So "1.2.3", which has no fourth dot, keeps
    // 1, 2 and 3 with qualifier "0", and "1.2" keeps 1 and 2 with patch 0.
    if (sscanf(szText, "%u.%u.%u.%n", &m_nMajor, &m_nMinor, &m_nPatch, &nQualifierAt) < 3 || nQualifierAt < 0) {
        return;
    }
    const char* p = szText + nQualifierAt;
    // Example: "4.5.6.  rc1 extra" skips the blanks after the dot and takes "rc1"; anything after
    // the next blank is dropped.
    while (*p != '\0' && isspace(static_cast<unsigned char>(*p))) {
        ++p;
    }
    const char* end = p;
    while (*end != '\0' && !isspace(static_cast<unsigned char>(*end))) {
        ++end;
    }
    if (end > p) {
        m_strQualifier = CHmiStringA(p, static_cast<size_t>(end - p));
    }
}

CHmiStringA Version::toString() const
{
    CHmiStringA s;
    s.format("%u.%u.%u.%s", m_nMajor, m_nMinor, m_nPatch, m_strQualifier.c_str());
    return s;
}

bool Version::operator==(const Version& o) const
{
    return m_nMajor == o.m_nMajor && m_nMinor == o.m_nMinor && m_nPatch == o.m_nPatch &&
           m_strQualifier == o.m_strQualifier;
}

} // namespace PluginFramework
