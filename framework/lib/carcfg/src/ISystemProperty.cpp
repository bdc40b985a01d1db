/*
 * Base of the system properties; asking the base itself for its type asserts and yields an empty
 * string.
 */
#include "ISystemProperty.h"

#include "HmiAssert.h"

ISystemProperty::~ISystemProperty() {}

THmiString<char> ISystemProperty::typeStr() const
{
    HMI_ASSERT_TEXT("false", "Requesting type of interface class not allowed");
    return THmiString<char>();
}
