#ifndef CHMI_CLASS_INFO_H
#define CHMI_CLASS_INFO_H
// CHmiClassInfo: the run-time name of a class.
//
// Each creatable class holds one as a static (T::CLASSINFO) and returns it
// from IHmiCreatable::getClassInfo(). The name is copied at construction.
#include <string>

class CHmiClassInfo {
public:
    explicit CHmiClassInfo(const char* className) : m_strName(className != nullptr ? className : "") {}

    // The class name given at construction ("" for a null name).
    const char* getClassName() const { return m_strName.c_str(); }

    bool operator==(const CHmiClassInfo& o) const { return m_strName == o.m_strName; }
    bool operator!=(const CHmiClassInfo& o) const { return m_strName != o.m_strName; }

private:
    std::string m_strName;
};

#endif
