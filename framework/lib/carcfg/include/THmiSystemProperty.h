#ifndef THMI_SYSTEM_PROPERTY_H
#define THMI_SYSTEM_PROPERTY_H
// THmiSystemProperty<T>: a system property holding a T (int, bool or
// THmiString<char>); starts as 0, false or the empty string.
#include "ISystemProperty.h"
#include "THmiString.h"

#include <typeinfo>

template <typename T>
class THmiSystemProperty : public ISystemProperty {
public:
    THmiSystemProperty() : m_value() {}
    explicit THmiSystemProperty(const T& value) : m_value(value) {}

    THmiString<char> typeStr() const override { return THmiString<char>(typeid(T).name()); }

    const T& getValue() const { return m_value; }

    // Stores the value and calls the change targets; an equal value changes
    // nothing and calls nobody. Returns whether the value changed.
    bool setValue(const T& value)
    {
        if (m_value == value) {
            return false;
        }
        m_value = value;
        notifyChange();
        return true;
    }

private:
    T m_value;
};

#endif
