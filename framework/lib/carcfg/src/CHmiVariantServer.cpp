/*
 * Answers variant queries by number: VA features from the coding blocks, IVA features from a rule
 * table evaluated at init, EVA features as expressions over other variants, and any other number
 * from a registered client whose range contains it. init() runs under m_initMutex. It reads the
 * blocks through a stream source and fills the private m_work: a VA answer per id, the IVA slots
 * and their checksum. It then publishes an immutable copy through m_state. Queries read that copy
 * without locking, and nested queries inside one read see the same copy. The client table is
 * copy-on-write: a new table replaces the old one, which is freed only after two rounds of epoch
 * counters drain.
 */
#include "CHmiVariantServer.h"

#include "CCarCfgService.h"
#include "IvaRule.h"

#include "CHmiCRC32.h"
#include "HmiAssert.h"
#include "HmiByteOrder.h"
#include "HmiStringUtils.h"
#include "ModHost.h"
#include "QTX_tracesite.h"

#include <cstring>
#include <new>
#include <thread>

// One trace scope per method that traces; each enables errors and warnings.
QTX_SCOPE(CarCfg_CHmiVariantServer_createIVACheckSum, QTX_LVL_ERROR | QTX_LVL_WARNING);
QTX_SCOPE(CarCfg_CHmiVariantServer_getProductionYear, QTX_LVL_ERROR | QTX_LVL_WARNING);
QTX_SCOPE(CarCfg_CHmiVariantServer_getProductionMonth, QTX_LVL_ERROR | QTX_LVL_WARNING);

namespace {

// The VA range; aVA is indexed directly by id from 0 up to kVALast.
const unsigned int kVAFirst = CHmiVariantServer::VA_FIRST;
const unsigned int kVALast = CHmiVariantServer::VA_LAST;

// Production year: the first set feature of 318..323 gives 12..17; month:
// the first set feature of 306..317 gives 1..12.
const unsigned int kYearFirstFeature = 318;
const unsigned int kYearCount = 6;
const unsigned int kYearFirstValue = 12;
const unsigned int kMonthFirstFeature = 306;
const unsigned int kMonthCount = 12;

// The empty default-constructed string that getPath returns for an out-of-range path, so the
// caller always gets a valid reference.
const THmiString<char> kNoPath;

} // namespace

// The state published here has the IVA checksum at 0xFFFFFFFF and every VA answer at eVAClear.
// Queries made before init() therefore find a snapshot, so leaf() is never read through null.
CHmiVariantServer::CHmiVariantServer(EProcUnitRole role) : m_eRole(role)
{
    memset(m_work.aIVA, 0, sizeof m_work.aIVA);
    memset(m_work.aVA, eVAClear, sizeof m_work.aVA);
    m_work.nIVACheckSum = 0xFFFFFFFF;
    m_state.publish(std::make_shared<const SState>(m_work));
    // Both epoch counters start at zero, so the first waitForClientQueries returns at once.
    m_aClientQueries[0].store(0);
    m_aClientQueries[1].store(0);
    // Starts as an empty table rather than null, so register and unregister can walk *clients
    // without a null check.
    m_pClients.store(new TClientTable());
    // Registration reports a refusal itself; the proxy is kept either way.
    m_pProxy = modhost::registerStaticPlugin<CHmiVariantServer, IHmiVariantServer>(*this);
    m_pHost = modhost::CModHostManager::s_pModHostManager;
    // True when there is no host manager or it did not take the proxy. The destructor then deletes
    // the proxy itself instead of unregistering it.
    m_bProxyOwned = m_pHost == nullptr || !m_pHost->getManager()->isRegistered(m_pProxy);
}

CHmiVariantServer::~CHmiVariantServer()
{
    // The proxy is stopped and taken out of the manager it was registered
    // with, unless that manager is gone (it destroyed its proxies) or never
    // took it (a refused registration leaves the proxy to us).
    modhost::CModHostManager* host = modhost::CModHostManager::s_pModHostManager;
    // An owned proxy is deleted directly; it was never in the manager.
    if (m_bProxyOwned) {
        delete m_pProxy;
    } else if (m_pProxy != nullptr && host != nullptr && host == m_pHost && host->getManager()->isRegistered(m_pProxy)) {
        host->unregisterPlugin(m_pProxy);
        host->removePlugin(m_pProxy);
    }
    m_pProxy = nullptr;
    // The coding service is deleted only now, after the proxy no longer routes queries to this
    // object.
    delete m_pCodingService;
    m_pCodingService = nullptr;
    // Tables kept by replaceClients from inside a client query are freed here along with the
    // current one.
    delete m_pClients.exchange(nullptr);
    for (const TClientTable* t : m_retiredClients) {
        delete t;
    }
}

// Only stores the names, defaulting null to the standard ones. They take effect at the next
// init().
void CHmiVariantServer::setCodingPage(const char* pageName, const char* lockName)
{
    std::lock_guard<std::mutex> guard(m_initMutex);
    m_strPageName = pageName != nullptr ? pageName : "/sysetpage";
    m_strLockName = lockName != nullptr ? lockName : "/sysetpage-lock";
}

// A second init starts over: a new coding service on the page named now, the
// blocks read again, validity, checksums and the diagnostic page recomputed.
void CHmiVariantServer::init()
{
    // The new service is built, and so attaches to the page, before the old one is deleted. If
    // construction fails, the old service stays but the process is aborted.
    std::lock_guard<std::mutex> guard(m_initMutex);
    CCarCfgService* service = new (std::nothrow) CCarCfgService(m_strPageName.c_str(), m_strLockName.c_str());
    if (service == nullptr) {
        // A failed allocation raises an assertion and then aborts; the return is not reached in
        // normal flow.
        HmiAssertComment("!\"could not get Codingservice\"", HMI_SOURCE_PATH, __LINE__, __func__, true, nullptr);
        HmiFatalAbort();
        return;
    }
    delete m_pCodingService;
    m_pCodingService = service;
    load(service);
}

// Loads from a caller-owned source. Any coding service this server owned is deleted first, so
// later calls do not use a service from an earlier init.
void CHmiVariantServer::init(IBinaryStreamSource* source)
{
    std::lock_guard<std::mutex> guard(m_initMutex);
    delete m_pCodingService;
    m_pCodingService = nullptr;
    load(source);
}

// Runs with m_initMutex held. Each step uses the previous one: the coding is opened, pCoding is
// taken from it, then VA answers, IVA slots and the checksum follow. Readers keep the previous
// snapshot until createIVACheckSum publishes the new one.
void CHmiVariantServer::load(IBinaryStreamSource* source)
{
    m_VACoding.open(source);
    // Slots that no rule fills stay 0. isVariantSetInternal reads a 0 slot as not set, with no
    // assertion.
    memset(m_work.aIVA, 0, sizeof m_work.aIVA);
    m_work.pCoding = m_VACoding.getData();
    fillVA();
    fillIVA();
    createIVACheckSum();
}

// Evaluates rule number 'rule' on m_work, not on the published state, so it is meant for use
// inside load. Without coding every rule is false.
bool CHmiVariantServer::ruleValue(unsigned int rule, unsigned int offset) const
{
    const CCodingData* coding = m_work.pCoding.get();
    if (coding == nullptr) {
        return false;
    }
    // No bounds check: 'rule' comes from fillIVA, which stays below sIVA_RULES_COUNT.
    const IVA_RULE& r = sIVA_RULES[rule];
    const unsigned short* terms = sIVA_RULE_TERMS + r.nFirstTerm;
    switch (r.eKind) {
    case eIvaRuleCopy:
        return coding->isCodingFeature(terms[0]);
    case eIvaRuleRun:
        // A run rule maps consecutive features onto consecutive IVA numbers. With nIva 20100, term
        // 500 and nCount 3, IVA 20100..20102 take features 500..502.
        return coding->isCodingFeature(terms[0] + offset);
    case eIvaRuleOr:
        // With nCount 0 an Or rule is false and an And rule is true.
        for (unsigned int i = 0; i < r.nCount; ++i) {
            if (coding->isCodingFeature(terms[i])) {
                return true;
            }
        }
        return false;
    case eIvaRuleAnd:
        for (unsigned int i = 0; i < r.nCount; ++i) {
            if (!coding->isCodingFeature(terms[i])) {
                return false;
            }
        }
        return true;
    // An unknown rule kind is false.
    default:
        return false;
    }
}

// Every coding feature answered once per init, so that a query is one array
// read; a feature whose query reports is left to the coding.
void CHmiVariantServer::fillVA()
{
    // Ids below kVAFirst are stored as eVAClear and never asked of the coding.
    const CCodingData* coding = m_work.pCoding.get();
    for (unsigned int id = 0; id <= kVALast; ++id) {
        // probeCodingFeature gives -1 where isCodingFeature would raise an assertion. Those ids
        // become eVAAsk, so the assertion still happens at query time instead of during init.
        const int bit = coding != nullptr && id >= kVAFirst ? coding->probeCodingFeature(id) : 0;
        m_work.aVA[id] = bit < 0 ? eVAAsk : bit > 0 ? eVASet : eVAClear;
    }
}

// Every rule fills at least one slot. A run rule fills nCount slots, each with its own offset.
void CHmiVariantServer::fillIVA()
{
    for (unsigned int x = 0; x < sIVA_RULES_COUNT; ++x) {
        const IVA_RULE& r = sIVA_RULES[x];
        const unsigned int n = r.eKind == eIvaRuleRun ? r.nCount : 1u;
        for (unsigned int i = 0; i < n; ++i) {
            // A later rule writing the same IVA number overwrites the earlier one.
            ___IVAfillEntry(static_cast<IVACodingFeature>(r.nIva + i), ruleValue(x, i));
        }
    }
}

// Records the feature number with the flag. isVariantSetInternal can then tell a filled slot from
// one left at 0 by load.
void CHmiVariantServer::___IVAfillEntry(IVACodingFeature eFeature, bool bSet)
{
    // The table is checked at build time; a number outside the array is
    // refused here all the same instead of written past it.
    const unsigned int id = eFeature;
    if (!(id >= IVA_SLOT_FIRST && id < IVA_SLOT_FIRST + IVA_SLOT_COUNT)) {
        HMI_ASSERT_TEXT("eFeature >= 20000 && eFeature <= 21618", nullptr);
        return;
    }
    // For example, IVA_SLOT_FIRST + 5 goes to slot 5.
    SIVAEntry& e = m_work.aIVA[id - IVA_SLOT_FIRST];
    e.eFeature = id;
    e.bSet = bSet ? 1 : 0;
}

// The last step of init: the checksum of the IVA array just filled; then the
// coding and the array are published together.
void CHmiVariantServer::createIVACheckSum()
{
    // The image is written out byte by byte so that the checksum is the
    // same on every byte order and structure layout.
    unsigned char image[IVA_IMAGE_SIZE];
    // Each slot takes 8 bytes: the feature number as little-endian 32 bits, the set flag, then
    // three zero bytes.
    for (unsigned int k = 0; k < IVA_SLOT_COUNT; ++k) {
        unsigned char* p = image + k * 8;
        hmi_put_le32(p, m_work.aIVA[k].eFeature);
        p[4] = m_work.aIVA[k].bSet;
        p[5] = p[6] = p[7] = 0;
    }
    // The CRC covers the whole image, so an empty slot (number 0, clear) also adds to the
    // checksum.
    m_work.nIVACheckSum = CHmiCRC32::calculate(image, sizeof image);
    QTX_TRACE(CarCfg_CHmiVariantServer_createIVACheckSum, "createIVACheckSum m_nVA_IVA_CheckSum: 0x%x",
              m_work.nIVACheckSum);
    // m_work is copied into a new immutable SState. Readers that hold the old one keep it until
    // their next read.
    m_state.publish(std::make_shared<const SState>(m_work));
}

// VA ids are answered from the published array without opening a read. Other numbers go through
// isVariantSetOutsideVA, which opens one read for the whole query.
bool CHmiVariantServer::isVariantSet(unsigned int id)
{
    if (id >= kVAFirst && id <= kVALast) {
        // The answer init() prepared, read without opening a read: nothing
        // else is asked meanwhile.
        const unsigned char answer = TSnapshotCell<SState>::CRead::leaf(m_state)->aVA[id];
        // eVASet and eVAClear settle the answer at once. Only eVAAsk goes on to the coding.
        if (answer != eVAAsk) {
            return answer == eVASet;
        }
        // Reaches isCodingFeature, which raises the assertion probeCodingFeature withheld during
        // init.
        return isVariantSetInternal(static_cast<VACodingFeature>(id));
    }
    // Also reached for ids below kVAFirst; they are not VA, IVA or EVA, so they go to the clients.
    return isVariantSetOutsideVA(id);
}

// The read opened here makes each nested isVariantSet call reach leaf() inside this cell's read,
// so the nested calls get the same snapshot.
bool CHmiVariantServer::isVariantSetOutsideVA(unsigned int id)
{
    // One state for the whole query: the terms of a composite feature, asked
    // through isVariantSet again, read the same coding.
    TSnapshotCell<SState>::CRead state(m_state);
    // IVA, then EVA, then the clients; a number in no range is handed to the clients last.
    if (id >= IVA_FEATURE_FIRST && id <= IVA_FEATURE_LAST) {
        return isVariantSetInternal(static_cast<IVACodingFeature>(id));
    }
    if (id >= EVA_FEATURE_FIRST && id <= EVA_FEATURE_LAST) {
        return isVariantSetInternal(static_cast<EVACodingFeature>(id));
    }
    return isVariantSetInAClient(id);
}

// Checks aVA again on its own read, so a direct call also uses the prepared answer. Ids outside
// the VA range, or marked eVAAsk, go to the coding, which may raise assertions.
bool CHmiVariantServer::isVariantSetInternal(VACodingFeature eFeature)
{
    TSnapshotCell<SState>::CRead state(m_state);
    const unsigned int id = eFeature;
    if (id >= kVAFirst && id <= kVALast && state->aVA[id] != eVAAsk) {
        return state->aVA[id] == eVASet;
    }
    return state->pCoding != nullptr && state->pCoding->isCodingFeature(eFeature);
}

// False for numbers outside the slot array. The range is checked before any state is read.
bool CHmiVariantServer::isVariantSetInternal(IVACodingFeature eFeature)
{
    const unsigned int id = eFeature;
    if (!(id >= IVA_SLOT_FIRST && id < IVA_SLOT_FIRST + IVA_SLOT_COUNT)) {
        return false;
    }
    TSnapshotCell<SState>::CRead state(m_state);
    const unsigned int nIVApos = id - IVA_SLOT_FIRST;
    const unsigned int eSlot = state->aIVA[nIVApos].eFeature;
    // A slot filled with a different number raises an assertion. An empty slot (0) is accepted
    // without one.
    if (!(id == eSlot || eSlot == 0)) {
        HMI_ASSERT_TEXT("eFeature == m_VA_IVA_MAPPING[ nIVApos ].eFeature || m_VA_IVA_MAPPING[ nIVApos ].eFeature == 0",
                        nullptr);
    }
    // Set only when the slot holds this exact number and its flag is nonzero.
    return eSlot == id && state->aIVA[nIVApos].bSet != 0;
}

// Each case returns an expression over other variant numbers. A number with no case is false.
bool CHmiVariantServer::isVariantSetInternal(EVACodingFeature eFeature)
{
    // Terms left to right, each through the virtual query; && and || stop as
    // soon as the result is known.
    auto S = [this](unsigned int n) { return isVariantSet(n); };
    switch (static_cast<unsigned int>(eFeature)) {
    // Role-only features compare m_eRole and read no coding, so they follow setRole immediately.
    case 40001: return m_eRole == 1;
    case 40003: return S(20903);
    case 40004: return S(20907);
    case 40005: return S(20904);
    case 40006: return S(20893);
    case 40007: return S(21575);
    case 40008: return S(21574);
    // With 1482 set and 1351 and 1352 clear this is true; setting 1351 as well makes it false.
    case 40009: return (S(1482) || S(1487)) && !S(1351) && !S(1352);
    case 40010: return S(1483);
    case 40011: return S(1482) && (S(1351) || S(1352));
    case 40012: return S(1486) && !S(1388);
    case 40013: return S(1485) || S(1484) || (S(1486) && S(1388));
    case 40014: return S(2643);
    case 40015: return true;
    // References to other EVA numbers recurse through isVariantSet and reach this switch again
    // within the same read.
    case 40016: return !S(40015);
    case 40017: return S(40019);
    case 40018: return S(20052) || S(20051);
    case 40019: return S(20052);
    case 40020: return S(20051);
    // S(40001) also reduces to the role check, so this depends on both coding and role.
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
    // 40047 has no case of its own, so this term reads false.
    case 40048: return !S(40047);
    case 40049: return S(3804);
    case 40050: return S(227) && (S(1384) || S(1385) || S(3628));
    default: return false;
    }
}

namespace {
// Client queries open on this thread: a client that registers or unregisters
// from inside its own query cannot wait for the queries to end.
thread_local unsigned int t_nClientQueries = 0;
} // namespace

// The first registered client whose closed range [lower, upper] contains id answers. With no such
// client an assertion is raised and the answer is false.
bool CHmiVariantServer::isVariantSetInAClient(unsigned int id)
{
    // Only the low bit of the epoch is used. This query counts itself in that counter before
    // reading the table, so a concurrent replacement waits for it.
    const unsigned int epoch = m_nClientEpoch.load() & 1u;
    m_aClientQueries[epoch].fetch_add(1);
    // Lets replaceClients see that the current thread is inside a client query.
    ++t_nClientQueries;
    bool bFound = false;
    bool bSet = false;
    // Whatever table is read here stays valid until this query's counter is decremented below.
    const TClientTable* clients = m_pClients.load();
    if (clients != nullptr) {
        // Client calls run with no lock held, so a client may register or unregister from inside
        // its own answer.
        for (IHmiAppVariantClient* c : *clients) {
            if (c->getLowerBoundary() <= id && id <= c->getUpperBoundary()) {
                bFound = true;
                bSet = c->isVariantSet(id);
                break;
            }
        }
    }
    --t_nClientQueries;
    m_aClientQueries[epoch].fetch_sub(1, std::memory_order_release);
    // The assertion is raised only after the counters are released.
    if (!bFound) {
        HMI_ASSERT_TEXT("false", "no variant client found for variant: %d", static_cast<int>(id));
    }
    return bSet;
}

// Every query that may still hold the old table counted itself before it
// read the table pointer: flipping the epoch sends new queries to the other
// counter, so each counter drains; two rounds cover a query that read the
// epoch before an earlier flip.
void CHmiVariantServer::waitForClientQueries()
{
    // Each round advances the epoch and spins with yield until the counter it left reaches zero.
    for (int round = 0; round < 2; ++round) {
        // fetch_add returns the old epoch, so 'old' is the counter that queries used before this
        // flip.
        const unsigned int old = m_nClientEpoch.fetch_add(1) & 1u;
        // The acquire pairs with the query's release decrement, so the table reads of the finished
        // queries happen before the table is deleted.
        while (m_aClientQueries[old].load(std::memory_order_acquire) != 0) {
            std::this_thread::yield();
        }
    }
}

// Called with m_clientMutex held. Installs next at once, and frees the old table only when no
// query can still be reading it.
void CHmiVariantServer::replaceClients(TClientTable* next)
{
    // From here on, new queries read the new table; only queries already counted can hold the old
    // one.
    const TClientTable* old = m_pClients.exchange(next);
    // Waiting here would spin forever, because this thread's own query is still counted. The old
    // table is kept until a later replacement from outside a query, or until the destructor.
    if (t_nClientQueries != 0) {
        m_retiredClients.push_back(old);
        return;
    }
    // The tables retired earlier were replaced before this wait began, so the two rounds cover
    // them too.
    waitForClientQueries();
    delete old;
    for (const TClientTable* t : m_retiredClients) {
        delete t;
    }
    m_retiredClients.clear();
}

// Returns false for null, for a range overlapping an existing client, or when memory runs out. The
// new table is the old one plus this client at the end.
bool CHmiVariantServer::registerVariantClient(IHmiAppVariantClient* client)
{
    if (client == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> guard(m_clientMutex);
    const TClientTable* clients = m_pClients.load();
    // The boundaries are read once here; a client that changes them later is not checked again.
    const unsigned int lower = client->getLowerBoundary();
    const unsigned int upper = client->getUpperBoundary();
    // With an existing client on [100, 200], a new one on [200, 300] passes and [150, 250] is
    // refused.
    for (IHmiAppVariantClient* c : *clients) {
        // Ranges that only touch pass; the earlier client answers that number.
        if (lower < c->getUpperBoundary() && upper > c->getLowerBoundary()) {
            HMI_ASSERT_TEXT("!\"variant boundary overlapps with other client, variantclient not added \"", nullptr);
            return false;
        }
    }
    // The old table is copied rather than changed, because concurrent queries may be walking it.
    TClientTable* next = new (std::nothrow) TClientTable(*clients);
    if (next == nullptr) {
        return false;
    }
    next->push_back(client);
    replaceClients(next);
    return true;
}

// Removes every entry equal to client. Does nothing when the client is not registered or memory
// runs out.
void CHmiVariantServer::unregisterVariantClient(IHmiAppVariantClient* client)
{
    std::lock_guard<std::mutex> guard(m_clientMutex);
    const TClientTable* clients = m_pClients.load();
    TClientTable* next = new (std::nothrow) TClientTable();
    if (next == nullptr) {
        return;
    }
    for (IHmiAppVariantClient* c : *clients) {
        if (c != client) {
            next->push_back(c);
        }
    }
    // Equal sizes mean nothing was removed. No replacement is made, so there is no wait.
    if (next->size() == clients->size()) {
        delete next;
        return;
    }
    replaceClients(next);
}

// VA ids only. Fails without coding, and otherwise returns the masked coded byte of the published
// coding.
bool CHmiVariantServer::getVariantVal(unsigned int id, unsigned char& value)
{
    if (!(id >= kVAFirst && id <= kVALast)) {
        HMI_ASSERT_TEXT("!\"Variant values may only be requestet for va's\"", nullptr);
        return false;
    }
    // The read keeps the coding object of this snapshot alive while it is queried.
    TSnapshotCell<SState>::CRead state(m_state);
    return state->pCoding != nullptr && state->pCoding->getCodingVal(id, value);
}

// Multi-byte value, big-endian, from the published coding. Other ids raise an assertion and return
// false.
bool CHmiVariantServer::getVariantVal(unsigned int id, unsigned int& value)
{
    if (!(id >= kVAFirst && id <= kVALast)) {
        HMI_ASSERT_TEXT("!\"Variant values may only be requestet for va's\"", nullptr);
        return false;
    }
    TSnapshotCell<SState>::CRead state(m_state);
    return state->pCoding != nullptr && state->pCoding->getCodingVal(id, value);
}

// The open read makes the nested getVariantVal use the same snapshot. The name itself comes from
// m_VACoding.
bool CHmiVariantServer::getVariantValAsString(unsigned int id, THmiString<unsigned short>& text)
{
    TSnapshotCell<SState>::CRead state(m_state);
    unsigned char value = 0;
    if (!getVariantVal(id, value)) {
        return false;
    }
    // Only the single-byte value has a name.
    return m_VACoding.getCodingValName(id, value, text);
}

// Gives the record's comparison value, not the coded byte, and only while the feature's block is
// loaded.
bool CHmiVariantServer::getVariantDefaultVal(unsigned int id, unsigned char& value)
{
    if (!(id >= kVAFirst && id <= kVALast)) {
        HMI_ASSERT_TEXT("!\"Variant values may only be requestet for va's\"", nullptr);
        return false;
    }
    TSnapshotCell<SState>::CRead state(m_state);
    return state->pCoding != nullptr && state->pCoding->getCodingDefaultVal(id, value);
}

unsigned int CHmiVariantServer::getVACheckSum()
{
    TSnapshotCell<SState>::CRead state(m_state);
    // Without coding this is 0xFFFFFFFF, the same value the IVA checksum has before the first
    // init.
    return state->pCoding != nullptr ? state->pCoding->getVACheckSum() : 0xFFFFFFFF;
}

unsigned int CHmiVariantServer::getIVACheckSum()
{
    TSnapshotCell<SState>::CRead state(m_state);
    return state->nIVACheckSum;
}

// Whether the coding of the last init was read completely and verified
// without error (false before init).
bool CHmiVariantServer::isVACodingValid()
{
    // Reads the published snapshot, so the answer changes only when an init publishes.
    TSnapshotCell<SState>::CRead state(m_state);
    return state->pCoding != nullptr && state->pCoding->isValid();
}

// m_initMutex is held because init rebuilds m_VACoding and its verification.
void CHmiVariantServer::printCoding()
{
    std::lock_guard<std::mutex> guard(m_initMutex);
    m_VACoding.getVerification().printCoding();
}

void CHmiVariantServer::printCodingErrors()
{
    std::lock_guard<std::mutex> guard(m_initMutex);
    m_VACoding.getVerification().printCodingErrors();
}

// The lock covers only the lookup; the returned reference is into m_VACoding's verification.
THmiString<char>& CHmiVariantServer::getCodingErrorsVTPage()
{
    std::lock_guard<std::mutex> guard(m_initMutex);
    return m_VACoding.getVerification().getCodingErrorsVTPage();
}

// Both strings are copied out; they start as whatever setVehicleSpec last stored.
void CHmiVariantServer::getVehicleSpec(THmiString<char>& first, THmiString<char>& second)
{
    first = m_strVehicleSpec1;
    second = m_strVehicleSpec2;
}

// The wide strings are converted with toAsciiString before they are stored.
void CHmiVariantServer::setVehicleSpec(THmiString<unsigned short> first, THmiString<unsigned short> second)
{
    m_strVehicleSpec1 = toAsciiString(first);
    m_strVehicleSpec2 = toAsciiString(second);
}

// If 306 and 308 are both set, 306 comes first and the month is 1. With none set, an error is
// traced and 0 returned.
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

// With 320 the first set feature the year is 14. With none set, an error is traced and 0 returned.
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

// Changes the role-based EVA answers (40001, 40023 and those built on them) from the next query
// on.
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
    // An out-of-range path raises an assertion and stores nothing.
    if (!HMI_ASSERT(static_cast<unsigned int>(path) < eHmiPathCount)) {
        return;
    }
    m_aPaths[path] = value;
}

const THmiString<char>& CHmiVariantServer::getPath(EHmiPath path) const
{
    if (!HMI_ASSERT(static_cast<unsigned int>(path) < eHmiPathCount)) {
        // An out-of-range path raises an assertion and gets the shared empty string rather than a
        // reference past the array.
        return kNoPath;
    }
    return m_aPaths[path];
}

// Null before init or for a feature whose block is not loaded.
const char* CHmiVariantServer::getCodingName(VACodingFeature eFeature)
{
    TSnapshotCell<SState>::CRead state(m_state);
    return state->pCoding != nullptr ? state->pCoding->getCodingName(eFeature) : nullptr;
}
