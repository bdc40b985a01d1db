#ifndef CCAR_CFG_SERVICE_H
#define CCAR_CFG_SERVICE_H
// CCarCfgService: the coding service. Attaches the settings page, reads the
// data version of the coding blocks (item 7), publishes the service
// telephone numbers as system properties 0x0100003B-0x0100003F (through the
// plugin "ISystemPropertyService"), and hands out block streams.
//
//   CCarCfgService service;
//   IBinaryStream* s = service.openBinaryStream(record);   // null: no page
//   ...
//   service.closeBinaryStream(s);
#include "CDelegateTarget.h"
#include "IBinaryStreamSource.h"

class CCarCfgService : public CDelegateTarget, public IBinaryStreamSource {
public:
    // The platform's page "/sysetpage" with its lock "/sysetpage-lock".
    CCarCfgService();
    // Another page (tools and tests).
    CCarCfgService(const char* pageName, const char* lockName);
    ~CCarCfgService() override;
    CCarCfgService(const CCarCfgService&) = delete;
    CCarCfgService& operator=(const CCarCfgService&) = delete;

    IBinaryStream* openBinaryStream(const CODING_FEATURE* feature) override;
    void closeBinaryStream(IBinaryStream* stream) override;

    bool isAttached() const { return m_bSysetAttached; }
    unsigned short getDataVersion() const { return m_nDataVersion; }

private:
    void init(const char* pageName, const char* lockName);

    unsigned short m_nDataVersion = 0;
    bool m_bSysetAttached = false;
};

#endif
