// The variants plugin: how an application asks whether the car has a feature,
// and how it adds feature numbers of its own.
//
//   - Any thread asks through the instance cache:
//       IHmiVariantServer* vs = modhost::get<IHmiVariantServer>();
//     The first call on a thread pins the plugin; later calls are a pointer
//     read. The manifest makes "IHmiVariantServer" a hard dependency, so it
//     is there when start() runs.
//   - Numbers 1-3881 are coding features, 20001-21617 features derived from
//     the coding, 40001-40998 composite features; every other number belongs
//     to a variant client. This plugin is the client of 30000-30099: the
//     server hands it the numbers of that range (registerVariantClient), and
//     it must unregister before it goes away.
//   - The answers are traced in scope Sample_CSampleVariants.
#include "IHmiAppVariantClient.h"
#include "IHmiVariantServer.h"
#include "IPlugin.h"
#include "ModHostInterfaceName.h"
#include "PluginFactoryRecord.h"
#include "PluginInstanceGetter.h"
#include "QTX_tracesite.h"

QTX_SCOPE(Sample_CSampleVariants, 0x34);

// What the plugin offers to others: the range of its own variants.
class ISampleVariants {
public:
    virtual ~ISampleVariants() {}
    virtual unsigned int getFirstOwnVariant() const = 0;
};

namespace {

// The features asked at start: a switch, the production month, an internal
// feature copied from the coding, two composite ones, and one of our own.
struct SQuestion {
    unsigned int nFeature;
    const char* pszWhat;
};
const SQuestion kQuestions[] = {
    {1, "SL01 (coding)"},
    {306, "production month January (coding)"},
    {20870, "internal feature from VA 160"},
    {40001, "main HMI (composite, role)"},
    {40015, "always set (composite)"},
    {30042, "our own variant 30042"},
};

class CSampleVariants : public ISampleVariants, public IHmiAppVariantClient, public PluginFramework::IPlugin {
public:
    // ISampleVariants
    unsigned int getFirstOwnVariant() const override { return kLower; }

    // IHmiAppVariantClient: the server asks us for 30000-30099. Even numbers
    // are "set".
    bool isVariantSet(unsigned int id) override { return id % 2 == 0; }
    unsigned int getLowerBoundary() override { return kLower; }
    unsigned int getUpperBoundary() override { return kUpper; }

    // IPlugin
    unsigned int start(PluginFramework::IDependencyResolver&) override
    {
        IHmiVariantServer* vs = modhost::get<IHmiVariantServer>();
        if (vs == nullptr) {
            QTX_ERROR(Sample_CSampleVariants, "no IHmiVariantServer");
            return PluginFramework::PluginError;
        }
        m_bRegistered = vs->registerVariantClient(this);
        if (!m_bRegistered) {
            QTX_ERROR(Sample_CSampleVariants, "variants %u-%u belong to another client", kLower, kUpper);
        }
        for (const SQuestion& q : kQuestions) {
            QTX_TRACE(Sample_CSampleVariants, "variant %u %s: %s", q.nFeature, q.pszWhat,
                      vs->isVariantSet(q.nFeature) ? "set" : "not set");
        }
        QTX_TRACE(Sample_CSampleVariants, "produced %02u/%02u, VA checksum 0x%08x, IVA checksum 0x%08x",
                  vs->getProductionMonth(), vs->getProductionYear(), vs->getVACheckSum(), vs->getIVACheckSum());
        return PluginFramework::PluginOk;
    }
    unsigned int stop(PluginFramework::IDependencyResolver&) override
    {
        // The server outlives its dependents: it still answers here.
        IHmiVariantServer* vs = modhost::get<IHmiVariantServer>();
        if (vs != nullptr && m_bRegistered) {
            vs->unregisterVariantClient(this);
            m_bRegistered = false;
        }
        return PluginFramework::PluginOk;
    }

private:
    static const unsigned int kLower = 30000;
    static const unsigned int kUpper = 30099;
    bool m_bRegistered = false;
};

} // namespace

MODHOST_EXPORT_PLUGIN(SampleVariants, CSampleVariants, ISampleVariants)
