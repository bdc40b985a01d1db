#include "CHmiVariantServer.h"

#include "CCarCfgService.h"
#include "IvaRule.h"

#include "CHmiCRC32.h"
#include "HmiAssert.h"
#include "HmiStringUtils.h"
#include "ModHost.h"
#include "QTX_tracesite.h"

#include <cstring>
#include <new>

QTX_SCOPE(CarCfg_CHmiVariantServer_createIVACheckSum, QTX_LVL_ERROR | QTX_LVL_WARNING);
QTX_SCOPE(CarCfg_CHmiVariantServer_getProductionYear, QTX_LVL_ERROR | QTX_LVL_WARNING);
QTX_SCOPE(CarCfg_CHmiVariantServer_getProductionMonth, QTX_LVL_ERROR | QTX_LVL_WARNING);

namespace {

const unsigned int kVAFirst = 1;
const unsigned int kVALast = 3881;

// Production year: the first set feature of 318..323 gives 12..17; month:
// the first set feature of 306..317 gives 1..12.
const unsigned int kYearFirstFeature = 318;
const unsigned int kYearCount = 6;
const unsigned int kYearFirstValue = 12;
const unsigned int kMonthFirstFeature = 306;
const unsigned int kMonthCount = 12;

const THmiString<char> kNoPath;

} // namespace

CHmiVariantServer::CHmiVariantServer(EProcUnitRole role) : m_eRole(role)
{
    memset(m_VA_IVA_MAPPING, 0, sizeof m_VA_IVA_MAPPING);
    // Registration reports a refusal itself; the proxy is kept either way.
    m_pProxy = modhost::registerStaticPlugin<CHmiVariantServer, IHmiVariantServer>(*this);
    m_pHost = modhost::CModHostManager::s_pModHostManager;
    m_bProxyOwned = m_pHost == nullptr || !m_pHost->getManager()->isRegistered(m_pProxy);
}

CHmiVariantServer::~CHmiVariantServer()
{
    // The proxy is stopped and taken out of the manager it was registered
    // with, unless that manager is gone (it destroyed its proxies) or never
    // took it (a refused registration leaves the proxy to us).
    modhost::CModHostManager* host = modhost::CModHostManager::s_pModHostManager;
    if (m_bProxyOwned) {
        delete m_pProxy;
    } else if (m_pProxy != nullptr && host != nullptr && host == m_pHost && host->getManager()->isRegistered(m_pProxy)) {
        host->unregisterPlugin(m_pProxy);
        host->removePlugin(m_pProxy);
    }
    m_pProxy = nullptr;
    delete m_pCodingService;
    m_pCodingService = nullptr;
}

void CHmiVariantServer::setCodingPage(const char* pageName, const char* lockName)
{
    m_strPageName = pageName != nullptr ? pageName : "/sysetpage";
    m_strLockName = lockName != nullptr ? lockName : "/sysetpage-lock";
}

void CHmiVariantServer::init()
{
    memset(m_VA_IVA_MAPPING, 0, sizeof m_VA_IVA_MAPPING);
    // A second init starts over on a fresh service and freshly read blocks.
    closeCoding();
    delete m_pCodingService;
    m_pCodingService = new (std::nothrow) CCarCfgService(m_strPageName.c_str(), m_strLockName.c_str());
    if (m_pCodingService == nullptr) {
        HmiAssertComment("!\"could not get Codingservice\"", HMI_SOURCE_PATH, __LINE__, __func__, true, nullptr);
        HmiFatalAbort();
        return;
    }
    m_VACoding.open(m_pCodingService);
    m_bCodingOpen = true;
    fillIVA();
    createIVACheckSum();
}

void CHmiVariantServer::init(IBinaryStreamSource* source)
{
    memset(m_VA_IVA_MAPPING, 0, sizeof m_VA_IVA_MAPPING);
    closeCoding();
    delete m_pCodingService;
    m_pCodingService = nullptr;
    m_VACoding.open(source);
    m_bCodingOpen = true;
    fillIVA();
    createIVACheckSum();
}

// The blocks live in the process-wide table: only blocks this server loaded
// are freed.
void CHmiVariantServer::closeCoding()
{
    if (m_bCodingOpen) {
        m_VACoding.close();
        m_bCodingOpen = false;
    }
}

bool CHmiVariantServer::ruleValue(unsigned int rule, unsigned int offset) const
{
    const IVA_RULE& r = sIVA_RULES[rule];
    const unsigned short* terms = sIVA_RULE_TERMS + r.nFirstTerm;
    switch (r.eKind) {
    case eIvaRuleCopy:
        return m_VACoding.isCodingFeature(terms[0]);
    case eIvaRuleRun:
        return m_VACoding.isCodingFeature(terms[0] + offset);
    case eIvaRuleOr:
        for (unsigned int i = 0; i < r.nCount; ++i) {
            if (m_VACoding.isCodingFeature(terms[i])) {
                return true;
            }
        }
        return false;
    case eIvaRuleAnd:
        for (unsigned int i = 0; i < r.nCount; ++i) {
            if (!m_VACoding.isCodingFeature(terms[i])) {
                return false;
            }
        }
        return true;
    default:
        return false;
    }
}

void CHmiVariantServer::fillIVA()
{
    for (unsigned int x = 0; x < sIVA_RULES_COUNT; ++x) {
        const IVA_RULE& r = sIVA_RULES[x];
        const unsigned int n = r.eKind == eIvaRuleRun ? r.nCount : 1u;
        for (unsigned int i = 0; i < n; ++i) {
            ___IVAfillEntry(static_cast<IVACodingFeature>(r.nIva + i), ruleValue(x, i));
        }
    }
}

void CHmiVariantServer::___IVAfillEntry(IVACodingFeature eFeature, bool bSet)
{
    // The table is checked at build time; a number outside the array is
    // refused here all the same instead of written past it.
    const unsigned int id = eFeature;
    if (!(id >= IVA_SLOT_FIRST && id < IVA_SLOT_FIRST + IVA_SLOT_COUNT)) {
        HmiAssertComment("eFeature >= 20000 && eFeature <= 21618", HMI_SOURCE_PATH, __LINE__, __func__, false,
                         nullptr);
        return;
    }
    SIVAEntry& e = m_VA_IVA_MAPPING[id - IVA_SLOT_FIRST];
    e.eFeature = id;
    e.bSet = bSet ? 1 : 0;
}

void CHmiVariantServer::createIVACheckSum()
{
    // The image is written out byte by byte so that the checksum is the
    // same on every byte order and structure layout.
    unsigned char image[IVA_IMAGE_SIZE];
    for (unsigned int k = 0; k < IVA_SLOT_COUNT; ++k) {
        unsigned char* p = image + k * 8;
        const unsigned int f = m_VA_IVA_MAPPING[k].eFeature;
        p[0] = static_cast<unsigned char>(f);
        p[1] = static_cast<unsigned char>(f >> 8);
        p[2] = static_cast<unsigned char>(f >> 16);
        p[3] = static_cast<unsigned char>(f >> 24);
        p[4] = m_VA_IVA_MAPPING[k].bSet;
        p[5] = p[6] = p[7] = 0;
    }
    m_nVA_IVA_CheckSum = CHmiCRC32::calculate(image, sizeof image);
    QTX_TRACE(CarCfg_CHmiVariantServer_createIVACheckSum, "createIVACheckSum m_nVA_IVA_CheckSum: 0x%x",
              m_nVA_IVA_CheckSum);
}

bool CHmiVariantServer::isVariantSet(unsigned int id)
{
    if (id >= kVAFirst && id <= kVALast) {
        return m_VACoding.isCodingFeature(id);
    }
    if (id >= IVA_FEATURE_FIRST && id <= IVA_FEATURE_LAST) {
        return isVariantSetInternal(static_cast<IVACodingFeature>(id));
    }
    if (id >= EVA_FEATURE_FIRST && id <= EVA_FEATURE_LAST) {
        return isVariantSetInternal(static_cast<EVACodingFeature>(id));
    }
    return isVariantSetInAClient(id);
}

bool CHmiVariantServer::isVariantSetInternal(VACodingFeature eFeature)
{
    return m_VACoding.isCodingFeature(eFeature);
}

bool CHmiVariantServer::isVariantSetInternal(IVACodingFeature eFeature)
{
    const unsigned int id = eFeature;
    if (!(id >= IVA_SLOT_FIRST && id < IVA_SLOT_FIRST + IVA_SLOT_COUNT)) {
        return false;
    }
    const unsigned int nIVApos = id - IVA_SLOT_FIRST;
    const unsigned int eSlot = m_VA_IVA_MAPPING[nIVApos].eFeature;
    if (!(id == eSlot || eSlot == 0)) {
        HmiAssertComment("eFeature == m_VA_IVA_MAPPING[ nIVApos ].eFeature || m_VA_IVA_MAPPING[ nIVApos ].eFeature == 0",
                         HMI_SOURCE_PATH, __LINE__, __func__, false, nullptr);
    }
    return eSlot == id && m_VA_IVA_MAPPING[nIVApos].bSet != 0;
}

bool CHmiVariantServer::isVariantSetInternal(EVACodingFeature eFeature)
{
    // Terms left to right, each through the virtual query; && and || stop as
    // soon as the result is known.
    auto S = [this](unsigned int n) { return isVariantSet(n); };
    switch (static_cast<unsigned int>(eFeature)) {
    case 40001: return m_eRole == 1;
    case 40003: return S(20903);
    case 40004: return S(20907);
    case 40005: return S(20904);
    case 40006: return S(20893);
    case 40007: return S(21575);
    case 40008: return S(21574);
    case 40009: return (S(1482) || S(1487)) && !S(1351) && !S(1352);
    case 40010: return S(1483);
    case 40011: return S(1482) && (S(1351) || S(1352));
    case 40012: return S(1486) && !S(1388);
    case 40013: return S(1485) || S(1484) || (S(1486) && S(1388));
    case 40014: return S(2643);
    case 40015: return true;
    case 40016: return !S(40015);
    case 40017: return S(40019);
    case 40018: return S(20052) || S(20051);
    case 40019: return S(20052);
    case 40020: return S(20051);
    case 40021: return (S(20802) || S(20803) || S(20804)) && S(40001);
    case 40022: return S(20053) || S(20052) || S(21092) || S(40021);
    case 40023: return m_eRole == 2 || m_eRole == 3;
    case 40024: return !S(2643);
    case 40025: return S(1489) || S(1490) || S(1491);
    case 40026: return S(1492);
    case 40027: return S(1493);
    case 40028: return S(2987);
    case 40029: return S(20035) && S(20038) && (S(40024) || S(21086));
    case 40030: return S(20901) && S(21086);
    case 40031: return !S(21274);
    case 40032: return S(1928) || S(1934);
    case 40033: return S(21504);
    case 40034: return S(13);
    case 40036: return S(21113) && !S(20254);
    case 40037: return S(2946);
    case 40038: return S(40001);
    case 40039: return S(3585);
    case 40040: return S(3587);
    case 40041: return S(3589);
    case 40042: return S(3591);
    case 40043: return S(3614);
    case 40044: return S(3615);
    case 40045: return S(3838);
    case 40046: return S(3806);
    case 40048: return !S(40047);
    case 40049: return S(3804);
    case 40050: return S(227) && (S(1384) || S(1385) || S(3628));
    default: return false;
    }
}

bool CHmiVariantServer::isVariantSetInAClient(unsigned int id)
{
    for (IHmiAppVariantClient* c : m_clients) {
        if (c->getLowerBoundary() <= id && id <= c->getUpperBoundary()) {
            return c->isVariantSet(id);
        }
    }
    HmiAssertComment("false", HMI_SOURCE_PATH, __LINE__, __func__, false, "no variant client found for variant: %d",
                     static_cast<int>(id));
    return false;
}

bool CHmiVariantServer::registerVariantClient(IHmiAppVariantClient* client)
{
    if (client == nullptr) {
        return false;
    }
    const unsigned int lower = client->getLowerBoundary();
    const unsigned int upper = client->getUpperBoundary();
    for (IHmiAppVariantClient* c : m_clients) {
        // Ranges that only touch pass; the earlier client answers that number.
        if (lower < c->getUpperBoundary() && upper > c->getLowerBoundary()) {
            HmiAssertComment("!\"variant boundary overlapps with other client, variantclient not added \"",
                             HMI_SOURCE_PATH, __LINE__, __func__, false, nullptr);
            return false;
        }
    }
    m_clients.push_back(client);
    return true;
}

void CHmiVariantServer::unregisterVariantClient(IHmiAppVariantClient* client)
{
    m_clients.remove(client);
}

bool CHmiVariantServer::getVariantVal(unsigned int id, unsigned char& value)
{
    if (!(id >= kVAFirst && id <= kVALast)) {
        HmiAssertComment("!\"Variant values may only be requestet for va's\"", HMI_SOURCE_PATH, __LINE__, __func__,
                         false, nullptr);
        return false;
    }
    return m_VACoding.getCodingVal(id, value);
}

bool CHmiVariantServer::getVariantVal(unsigned int id, unsigned int& value)
{
    if (!(id >= kVAFirst && id <= kVALast)) {
        HmiAssertComment("!\"Variant values may only be requestet for va's\"", HMI_SOURCE_PATH, __LINE__, __func__,
                         false, nullptr);
        return false;
    }
    return m_VACoding.getCodingVal(id, value);
}

bool CHmiVariantServer::getVariantValAsString(unsigned int id, THmiString<unsigned short>& text)
{
    unsigned char value = 0;
    if (!getVariantVal(id, value)) {
        return false;
    }
    return m_VACoding.getCodingValName(id, value, text);
}

bool CHmiVariantServer::getVariantDefaultVal(unsigned int id, unsigned char& value)
{
    if (!(id >= kVAFirst && id <= kVALast)) {
        HmiAssertComment("!\"Variant values may only be requestet for va's\"", HMI_SOURCE_PATH, __LINE__, __func__,
                         false, nullptr);
        return false;
    }
    return m_VACoding.getCodingDefaultVal(id, value);
}

unsigned int CHmiVariantServer::getVACheckSum()
{
    return m_VACoding.getVACheckSum();
}

unsigned int CHmiVariantServer::getIVACheckSum()
{
    return m_nVA_IVA_CheckSum;
}

bool CHmiVariantServer::isVACodingValid()
{
    return true;
}

void CHmiVariantServer::printCoding()
{
    m_VACoding.getVerification().printCoding();
}

void CHmiVariantServer::printCodingErrors()
{
    m_VACoding.getVerification().printCodingErrors();
}

THmiString<char>& CHmiVariantServer::getCodingErrorsVTPage()
{
    return m_VACoding.getVerification().getCodingErrorsVTPage();
}

void CHmiVariantServer::getVehicleSpec(THmiString<char>& first, THmiString<char>& second)
{
    first = m_strVehicleSpec1;
    second = m_strVehicleSpec2;
}

void CHmiVariantServer::setVehicleSpec(THmiString<unsigned short> first, THmiString<unsigned short> second)
{
    m_strVehicleSpec1 = toAsciiString(first);
    m_strVehicleSpec2 = toAsciiString(second);
}

unsigned int CHmiVariantServer::getProductionMonth()
{
    for (unsigned int i = 0; i < kMonthCount; ++i) {
        if (isVariantSet(kMonthFirstFeature + i)) {
            return i + 1;
        }
    }
    QTX_ERROR(CarCfg_CHmiVariantServer_getProductionMonth, "HMIVariantServer: KXK_PROD_MONTH coded improperly");
    return 0;
}

unsigned int CHmiVariantServer::getProductionYear()
{
    for (unsigned int i = 0; i < kYearCount; ++i) {
        if (isVariantSet(kYearFirstFeature + i)) {
            return kYearFirstValue + i;
        }
    }
    QTX_ERROR(CarCfg_CHmiVariantServer_getProductionYear, "HMIVariantServer: KXK_PROD_YEAR coded improperly");
    return 0;
}

void CHmiVariantServer::setRole(EProcUnitRole role)
{
    m_eRole = role;
}

EProcUnitRole CHmiVariantServer::getRole()
{
    return m_eRole;
}

void CHmiVariantServer::setPath(EHmiPath path, const THmiString<char>& value)
{
    if (!HMI_ASSERT(static_cast<unsigned int>(path) < eHmiPathCount)) {
        return;
    }
    m_aPaths[path] = value;
}

const THmiString<char>& CHmiVariantServer::getPath(EHmiPath path) const
{
    if (!HMI_ASSERT(static_cast<unsigned int>(path) < eHmiPathCount)) {
        return kNoPath;
    }
    return m_aPaths[path];
}

const char* CHmiVariantServer::getCodingName(VACodingFeature eFeature)
{
    return m_VACoding.getCodingName(eFeature);
}
