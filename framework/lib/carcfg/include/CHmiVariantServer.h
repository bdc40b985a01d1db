#ifndef CHMI_VARIANT_SERVER_H
#define CHMI_VARIANT_SERVER_H
// CHmiVariantServer: the variant server of a process. Owns the coding tables
// and the coding service, derives the internal (IVA) features once in init()
// from the generated IVA rule table, computes the composite (EVA) features on
// every query and hands every other number to the registered variant
// clients. Registers itself as the plugin "IHmiVariantServer" (1.0.0.0) when
// constructed and takes the registration back when destroyed.
//
//   CHmiVariantServer server(eProcUnitRoleMain);   // after initPluginManagerGlobals
//   server.init();                                  // attaches the settings page
//   ... modhost::get<IHmiVariantServer>()->isVariantSet(n) from any thread ...
//
// Queries are answered from any thread without a lock, also while another
// thread runs init() again or registers and unregisters clients: the coding
// and the IVA array are published together as one immutable state, and the
// client table as an immutable list; a query sees either the old or the new
// one. unregisterVariantClient returns only when no query still calls the
// client, so the caller may delete it then. Paths and the vehicle
// specifications are changed during start-up only.
#include "CVACoding.h"
#include "IHmiAppVariantClient.h"
#include "IHmiVariantServer.h"
#include "TSnapshotCell.h"

#include "THmiString.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CCarCfgService;
class IBinaryStreamSource;

namespace PluginFramework {
class PluginProxy;
}
namespace modhost {
class CModHostManager;
}

// Internal and composite feature numbers, each its own type so that the
// queries of the three kinds stay apart.
enum IVACodingFeature : unsigned int { IVA_FEATURE_FIRST = 20001, IVA_FEATURE_LAST = 21617 };
enum EVACodingFeature : unsigned int { EVA_FEATURE_FIRST = 40001, EVA_FEATURE_LAST = 40998 };

class CHmiVariantServer : public IHmiVariantServer {
public:
    // One IVA slot: 4 bytes feature number (little-endian), the set flag,
    // three zero bytes in the checksummed image.
    struct SIVAEntry {
        unsigned int eFeature; // the IVA feature, 0 for a slot no rule assigns
        unsigned char bSet;
        unsigned char aPad[3];
    };
    // Slot k holds IVA feature 20000 + k.
    enum { IVA_SLOT_FIRST = 20000, IVA_SLOT_COUNT = 1619, IVA_IMAGE_SIZE = IVA_SLOT_COUNT * 8 };
    // Coding (VA) feature numbers; init() answers each of them in advance.
    enum { VA_FIRST = 1, VA_LAST = 3881 };
    // An answer of aVA: the feature is clear, set, or asked of the coding on
    // each query (a feature whose block is missing or too short, so that the
    // query reports it as it happens).
    enum EVAAnswer : unsigned char { eVAClear = 0, eVASet = 1, eVAAsk = 2 };

    explicit CHmiVariantServer(EProcUnitRole role);
    ~CHmiVariantServer() override;
    CHmiVariantServer(const CHmiVariantServer&) = delete;
    CHmiVariantServer& operator=(const CHmiVariantServer&) = delete;

    // The settings page and lock init() attaches; by default "/sysetpage"
    // and "/sysetpage-lock". Set before init().
    void setCodingPage(const char* pageName, const char* lockName);
    // As init(), with the coding read from another block source (a folder of
    // block files in tools and tests); no coding service is created.
    void init(IBinaryStreamSource* source);

    // IHmiVariantServer
    void init() override;
    bool isVariantSet(unsigned int id) override;
    bool getVariantVal(unsigned int id, unsigned char& value) override;
    bool getVariantVal(unsigned int id, unsigned int& value) override;
    bool getVariantValAsString(unsigned int id, THmiString<unsigned short>& text) override;
    bool getVariantDefaultVal(unsigned int id, unsigned char& value) override;
    unsigned int getVACheckSum() override;
    unsigned int getIVACheckSum() override;
    bool isVACodingValid() override;
    void printCoding() override;
    void printCodingErrors() override;
    THmiString<char>& getCodingErrorsVTPage() override;
    void getVehicleSpec(THmiString<char>& first, THmiString<char>& second) override;
    void setVehicleSpec(THmiString<unsigned short> first, THmiString<unsigned short> second) override;
    unsigned int getProductionMonth() override;
    unsigned int getProductionYear() override;
    bool registerVariantClient(IHmiAppVariantClient* client) override;
    void unregisterVariantClient(IHmiAppVariantClient* client) override;
    void setRole(EProcUnitRole role) override;
    EProcUnitRole getRole() override;
    void setPath(EHmiPath path, const THmiString<char>& value) override;
    const THmiString<char>& getPath(EHmiPath path) const override;

    const char* getCodingName(VACodingFeature eFeature);
    bool isVariantSetInternal(VACodingFeature eFeature);
    bool isVariantSetInternal(IVACodingFeature eFeature);
    bool isVariantSetInternal(EVACodingFeature eFeature);
    bool isVariantSetInAClient(unsigned int id);
    void createIVACheckSum();
    void ___IVAfillEntry(IVACodingFeature eFeature, bool bSet);

    // The coding service init() created (null before, and after init(source)).
    const CCarCfgService* getCodingService() const { return m_pCodingService; }
    // The coding tables (read only after init).
    const CVACoding& getCoding() const { return m_VACoding; }
    // Slot k of the IVA array of the last init, k < IVA_SLOT_COUNT.
    const SIVAEntry& getIVAEntry(unsigned int k) const { return m_work.aIVA[k]; }

    // What one init() made, published as a whole.
    struct SState {
        std::shared_ptr<const CCodingData> pCoding; // null before init
        SIVAEntry aIVA[IVA_SLOT_COUNT];
        unsigned int nIVACheckSum;
        unsigned char aVA[VA_LAST + 1]; // EVAAnswer by VA number
    };

private:
    typedef std::vector<IHmiAppVariantClient*> TClientTable;

    void load(IBinaryStreamSource* source);
    // isVariantSet for a number that is no coding feature (kept apart so
    // that the query of a coding feature needs no stack frame).
    __attribute__((noinline)) bool isVariantSetOutsideVA(unsigned int id);
    void fillIVA();
    void fillVA();
    // The value of one IVA rule on the coding being loaded.
    bool ruleValue(unsigned int rule, unsigned int offset) const;
    // Publishes 'next' as the client table and frees the old one once no
    // query reads it.
    void replaceClients(TClientTable* next);
    void waitForClientQueries();

    std::atomic<EProcUnitRole> m_eRole;
    THmiString<char> m_aPaths[eHmiPathCount];
    CVACoding m_VACoding;
    // init() builds the next state here, then publishes a copy.
    SState m_work;
    TSnapshotCell<SState> m_state;
    // Serialises init() and the diagnostic calls that read the verification.
    std::mutex m_initMutex;
    CCarCfgService* m_pCodingService = nullptr;
    // The client table: replaced as a whole under m_clientMutex. A query
    // counts itself in the reader counter of the current epoch; a writer
    // flips the epoch and waits for the old counter to drain, twice.
    std::atomic<const TClientTable*> m_pClients{nullptr};
    std::atomic<unsigned int> m_aClientQueries[2];
    std::atomic<unsigned int> m_nClientEpoch{0};
    std::mutex m_clientMutex;
    // Tables replaced by a client from inside its own query: freed later.
    std::vector<const TClientTable*> m_retiredClients;
    THmiString<char> m_strVehicleSpec1;
    THmiString<char> m_strVehicleSpec2;
    PluginFramework::PluginProxy* m_pProxy = nullptr;
    // The manager the proxy was registered with: only that one may still own it.
    modhost::CModHostManager* m_pHost = nullptr;
    bool m_bProxyOwned = false; // the registration was refused
    std::string m_strPageName = "/sysetpage";
    std::string m_strLockName = "/sysetpage-lock";
};

#endif
