/*
 * Wraps the coding page behind an IBinaryStream source. Construction attaches this process to the
 * named page and lock, reads the data version, and copies five telephone numbers into system
 * properties. openBinaryStream then hands out page-backed streams that use that data version. The
 * page attachment is shared by the whole process, so a second service on different names resets it
 * before attaching.
 */
#include "CCarCfgService.h"

#include "CMxbBinaryStream.h"
#include "CodingFeature.h"
#include "ISystemPropertyService.h"
#include "SysetPageGetSh.h"

#include "HmiAssert.h"
#include "PluginInstanceGetter.h"
#include "QTX_tracesite.h"

#include <mutex>
#include <string>

QTX_SCOPE(CarCfg_CCarCfgService_CCarCfgService, QTX_LVL_ERROR | QTX_LVL_WARNING);

namespace {

// The page and lock a coding service of this process attached last. The
// attachment is process-wide and an attach while attached only refreshes the
// page it has; a service on other names must attach those instead.
std::mutex g_attachedMutex;
// Empty while nothing is attached. Set only after a successful attach, so a failed attach leaves
// nothing to compare the next request against.
std::string g_strAttachedPage;
std::string g_strAttachedLock;

// Runs under g_attachedMutex so that two services constructed on different threads cannot
// interleave the reset, the attach and the bookkeeping. Returns the attach result: 0 on success.
int attachPage(const char* pageName, const char* lockName)
{
    std::lock_guard<std::mutex> guard(g_attachedMutex);
    // A null name is kept as the empty string, so it compares equal only to another null or empty
    // name.
    const std::string page = pageName != nullptr ? pageName : "";
    const std::string lock = lockName != nullptr ? lockName : "";
    // Attached to "/a" and now asked for "/b": the attachment status is reset first, so the attach
    // below opens "/b" instead of refreshing "/a".
    if (!g_strAttachedPage.empty() && (page != g_strAttachedPage || lock != g_strAttachedLock)) {
        SysetShAcc_resetAttachStatus();
    }
    // The raw pointers go through, null included; only the bookkeeping uses the string copies.
    const int rc = SysetPageGetSh_attach(pageName, lockName);
    // On failure both names are cleared, so the next call attaches without a reset.
    g_strAttachedPage = rc == 0 ? page : std::string();
    g_strAttachedLock = rc == 0 ? lock : std::string();
    return rc;
}

} // namespace

// Uses the same names as SYSETPAGE_DEFAULT_PAGE_NAME and SYSETPAGE_DEFAULT_LOCK_NAME.
CCarCfgService::CCarCfgService() { init("/sysetpage", "/sysetpage-lock"); }

CCarCfgService::CCarCfgService(const char* pageName, const char* lockName) { init(pageName, lockName); }

CCarCfgService::~CCarCfgService() {}

// On a failed attach this raises an assertion and sets no flag, so openBinaryStream keeps
// returning null. The telephone numbers are still read and published either way.
void CCarCfgService::init(const char* pageName, const char* lockName)
{
    QTX_USE(CarCfg_CCarCfgService_CCarCfgService);
    if (attachPage(pageName, lockName) != 0) {
        HmiAssertComment("false", HMI_SOURCE_PATH, __LINE__, "CCarCfgService", false,
                         "[CCarCfgService] Unable to access syset page!");
    } else {
        // m_nDataVersion is given to every stream created later, so it must be read before the
        // first stream.
        SysetPageGetSh_getDataVersion(7, &m_nDataVersion);
        m_bSysetAttached = true;
    }

    THmiString<char> emergency;
    THmiString<char> hotline;
    THmiString<char> localDealer;
    THmiString<char> passo;
    THmiString<char> sdars;
    {
        // The scope closes the stream before the properties are set.
        CMxbBinaryStream stream(m_nDataVersion);
        stream.getTelefonNumberEmergencyServices(emergency);
        stream.getTelefonNumberHotline(hotline);
        stream.getTelefonNumberLocalDealer(localDealer);
        stream.getTelefonNumberPasso(passo);
        stream.getTelefonNumberSDARS(sdars);
    }
    // Without the property service the numbers are only traced.
    ISystemPropertyService* properties = modhost::get<ISystemPropertyService>();
    if (properties != nullptr) {
        // Each number goes to its own string property. setSystemProperty is given the string type
        // explicitly.
        properties->setSystemProperty<THmiString<char>>(0x0100003B, emergency);
        properties->setSystemProperty<THmiString<char>>(0x0100003E, hotline);
        properties->setSystemProperty<THmiString<char>>(0x0100003C, localDealer);
        properties->setSystemProperty<THmiString<char>>(0x0100003D, passo);
        properties->setSystemProperty<THmiString<char>>(0x0100003F, sdars);
    }
    QTX_TRACE(CarCfg_CCarCfgService_CCarCfgService,
              "read service numbers from platform Emergency:%s, Hotline:%s, LocalDealer:%s, Passo:%s, SDARS:%s",
              emergency.c_str(), hotline.c_str(), localDealer.c_str(), passo.c_str(), sdars.c_str());
}

// Returns null when the page is not attached or the feature's block cannot be opened. A stream
// that is returned must go back through closeBinaryStream.
IBinaryStream* CCarCfgService::openBinaryStream(const CODING_FEATURE* feature)
{
    // m_bSysetAttached is set only by a successful init(), so a failed attach never reaches the
    // page.
    if (!m_bSysetAttached) {
        return nullptr;
    }
    // The stream is deleted here if opening its block fails, so the caller never owns a stream
    // that cannot be read.
    CMxbBinaryStream* stream = new CMxbBinaryStream(m_nDataVersion);
    if (!stream->openCodingBlock(feature)) {
        delete stream;
        return nullptr;
    }
    return stream;
}

// Deletes through the interface pointer. A null stream does nothing.
void CCarCfgService::closeBinaryStream(IBinaryStream* stream) { delete stream; }
