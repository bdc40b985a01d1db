/*
 * Keeps system properties and user services by number in a table that this object shares with its
 * copies. The constructor fills the defaults. Copies and clone point at the same table, so a
 * change made through one is seen by all. The properties and services are deleted once, when the
 * last copy drops the table. Registering a null service removes and deletes the one under that
 * number.
 */
#include "CSystemPropertyService.h"

#include "HmiAssert.h"

// The table owns every property and service still in it and deletes each exactly once.
CSystemPropertyService::STable::~STable()
{
    for (auto& entry : m_properties) {
        delete entry.second;
    }
    for (auto& entry : m_userServices) {
        delete entry.second;
    }
}

// Each service made by this constructor gets a fresh table with the defaults. Copies reuse the
// table and skip them.
CSystemPropertyService::CSystemPropertyService() : m_table(std::make_shared<STable>())
{
    initializeSystemProperties();
}

// The copy shares the table instead of copying its pointers: with copied
// pointers each destructor would delete the same objects.
CSystemPropertyService::CSystemPropertyService(const CSystemPropertyService& other)
    : ISystemPropertyService(), m_table(other.m_table)
{
}

CSystemPropertyService::~CSystemPropertyService() {}

// The clone shares this object's table; see the copy constructor.
ISystemPropertyService* CSystemPropertyService::clone() const { return new CSystemPropertyService(*this); }

// A non-null service asserts that the number is still free and then takes the slot. A null service
// removes the entry and deletes the service it held; an unknown number changes nothing.
void CSystemPropertyService::registerUserService(unsigned int propertyID, IHmiService* service)
{
    std::map<unsigned int, IHmiService*>& m_userServices = m_table->m_userServices;
    if (service != nullptr) {
        HMI_ASSERT_COMMENT(m_userServices.find(propertyID) == m_userServices.end(),
                           "CHmiContext: Duplicate registration of service %d", static_cast<int>(propertyID));
        // The earlier service leaves the table without being deleted.
        m_userServices[propertyID] = service;
        return;
    }
    auto it = m_userServices.find(propertyID);
    if (it != m_userServices.end()) {
        IHmiService* old = it->second;
        m_userServices.erase(it);
        delete old;
    }
}

void CSystemPropertyService::unregisterUserService(unsigned int id) { registerUserService(id, nullptr); }

IHmiService* CSystemPropertyService::getUserService(unsigned int id) const
{
    auto it = m_table->m_userServices.find(id);
    return it == m_table->m_userServices.end() ? nullptr : it->second;
}

// Null when no property has the id.
ISystemProperty* CSystemPropertyService::getSystemPropertyInternal(unsigned int id) const
{
    auto it = m_table->m_properties.find(id);
    return it == m_table->m_properties.end() ? nullptr : it->second;
}

void CSystemPropertyService::setSystemPropertyInternal(unsigned int id, ISystemProperty* property)
{
    // Adds or overwrites the entry. Whatever pointer remains there is deleted by the table's
    // destructor.
    m_table->m_properties[id] = property;
}

// Default values set at construction; the numbers and values are fixed here.
void CSystemPropertyService::initializeSystemProperties()
{
    typedef THmiString<char> Str;
    setSystemProperty<int>(0x01000001, -1);
    setSystemProperty<bool>(0x0100000A, false);
    setSystemProperty<bool>(0x0100000B, true);
    setSystemProperty<int>(0x0100000C, -1);
    setSystemProperty<Str>(0x01000019, Str("KVZ_HMI"));
    setSystemProperty<int>(0x0100001A, 1000);
    setSystemProperty<int>(0x0100001C, 11);
    setSystemProperty<int>(0x0100001D, 10);
    setSystemProperty<int>(0x0100001E, 9);
    setSystemProperty<int>(0x0100001F, 9);
    setSystemProperty<int>(0x01000020, 10);
    setSystemProperty<int>(0x01000021, 10);
    setSystemProperty<int>(0x01000022, 10);
    setSystemProperty<int>(0x01000023, 11);
    setSystemProperty<int>(0x01000024, 11);
    setSystemProperty<int>(0x01000025, 11);
    setSystemProperty<int>(0x01000026, 11);
    setSystemProperty<int>(0x01000028, 10);
    setSystemProperty<int>(0x01000029, 10);
    setSystemProperty<bool>(0x0100002A, false);
    setSystemProperty<int>(0x0100002B, 2500);
    setSystemProperty<bool>(0x01000039, true);
    setSystemProperty<Str>(0x0100002C, Str("kvz"));
    setSystemProperty<bool>(0x01000045, false);
    setSystemProperty<Str>(0x0100002E, Str("gxbl"));
}
