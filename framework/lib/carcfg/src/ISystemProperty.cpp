#include "ISystemProperty.h"

#include "HmiAssert.h"

ISystemProperty::~ISystemProperty() {}

THmiString<char> ISystemProperty::typeStr() const
{
    HmiAssertComment("false", HMI_SOURCE_PATH, __LINE__, __func__, false,
                     "Requesting type of interface class not allowed");
    return THmiString<char>();
}
