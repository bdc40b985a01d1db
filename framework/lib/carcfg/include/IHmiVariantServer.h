#ifndef IHMI_VARIANT_SERVER_H
#define IHMI_VARIANT_SERVER_H
// IHmiVariantServer: whether this car has feature N, and what the coding says
// about it. Reached through the plugin "IHmiVariantServer":
//
//   IHmiVariantServer* vs = modhost::get<IHmiVariantServer>();
//   if (vs != nullptr && vs->isVariantSet(1)) { ... }
//
// Feature numbers: 1-3881 coding (VA) features, 20001-21617 internal (IVA)
// features, 40001-40998 composite (EVA) features; every other number belongs
// to a registered variant client.
#include "EHmiPath.h"
#include "EProcUnitRole.h"
#include "IHmiService.h"

#include "THmiString.h"

class IHmiAppVariantClient;

class IHmiVariantServer : public IHmiService {
public:
    ~IHmiVariantServer() override {}

    virtual void init() = 0;
    virtual bool isVariantSet(unsigned int id) = 0;
    virtual bool getVariantVal(unsigned int id, unsigned char& value) = 0;
    virtual bool getVariantVal(unsigned int id, unsigned int& value) = 0;
    virtual bool getVariantValAsString(unsigned int id, THmiString<unsigned short>& text) = 0;
    virtual bool getVariantDefaultVal(unsigned int id, unsigned char& value) = 0;
    virtual unsigned int getVACheckSum() = 0;
    virtual unsigned int getIVACheckSum() = 0;
    virtual bool isVACodingValid() = 0;
    virtual void printCoding() = 0;
    virtual void printCodingErrors() = 0;
    virtual THmiString<char>& getCodingErrorsVTPage() = 0;
    virtual void getVehicleSpec(THmiString<char>& first, THmiString<char>& second) = 0;
    virtual void setVehicleSpec(THmiString<unsigned short> first, THmiString<unsigned short> second) = 0;
    virtual unsigned int getProductionMonth() = 0;
    virtual unsigned int getProductionYear() = 0;
    virtual bool registerVariantClient(IHmiAppVariantClient* client) = 0;
    virtual void unregisterVariantClient(IHmiAppVariantClient* client) = 0;
    virtual void setRole(EProcUnitRole role) = 0;
    virtual EProcUnitRole getRole() = 0;
    virtual void setPath(EHmiPath path, const THmiString<char>& value) = 0;
    virtual const THmiString<char>& getPath(EHmiPath path) const = 0;
};

#endif
