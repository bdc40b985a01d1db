// A bundle: one library with a bundle plugin and the plugins that need it.
//
// screens.xml gives the <Bundle> element exportedSymbolName="SampleScreens",
// so the bundle is a plugin of its own, and every <Plugin> of the bundle gets
// a hard dependency on the interface "SampleScreens": the bundle is started
// before its plugins and, when it stops, stops them first. That makes the
// bundle the place for what the library's plugins share, here the list of
// screens on show.
//
// All plugins of a library live in one process image, so the plugins reach
// the bundle through a library-level pointer; other libraries would look it
// up by interface name.
#include "IPlugin.h"
#include "PluginFactoryRecord.h"
#include "PluginTypes.h"
#include "QTX_tracesite.h"

#include <mutex>
#include <string>
#include <vector>

QTX_SCOPE(Sample_CSampleScreens, 0x34);

// A screen of the sample HMI as other plugins see it ("ISampleScreen").
class ISampleScreen {
public:
    virtual ~ISampleScreen() {}
    virtual const char* getScreenName() const = 0;
};

namespace {

// The bundle plugin: owns the list of screens while it runs.
class CSampleScreens : public PluginFramework::IPlugin {
public:
    unsigned int start(PluginFramework::IDependencyResolver&) override
    {
        std::lock_guard<std::mutex> l(s_mutex);
        s_pBundle = this;
        QTX_TRACE(Sample_CSampleScreens, "screens bundle started");
        return PluginFramework::PluginOk;
    }
    unsigned int stop(PluginFramework::IDependencyResolver&) override
    {
        std::lock_guard<std::mutex> l(s_mutex);
        // Every screen depends on the bundle and was stopped before it.
        QTX_TRACE(Sample_CSampleScreens, "screens bundle stopped with %u screens on show",
                  static_cast<unsigned int>(m_shown.size()));
        s_pBundle = nullptr;
        return PluginFramework::PluginOk;
    }

    // Called by the screens; false while the bundle is not running.
    static bool show(const char* name)
    {
        std::lock_guard<std::mutex> l(s_mutex);
        if (s_pBundle == nullptr) {
            QTX_ERROR(Sample_CSampleScreens, "screen %s shown without its bundle", name);
            return false;
        }
        s_pBundle->m_shown.push_back(name);
        QTX_TRACE(Sample_CSampleScreens, "screen %s shown (%u on show)", name,
                  static_cast<unsigned int>(s_pBundle->m_shown.size()));
        return true;
    }
    static void hide(const char* name)
    {
        std::lock_guard<std::mutex> l(s_mutex);
        if (s_pBundle == nullptr) {
            QTX_ERROR(Sample_CSampleScreens, "screen %s hidden without its bundle", name);
            return;
        }
        std::vector<std::string>& shown = s_pBundle->m_shown;
        for (auto it = shown.begin(); it != shown.end(); ++it) {
            if (*it == name) {
                shown.erase(it);
                break;
            }
        }
        QTX_TRACE(Sample_CSampleScreens, "screen %s hidden (%u on show)", name,
                  static_cast<unsigned int>(shown.size()));
    }

private:
    static std::mutex s_mutex;
    static CSampleScreens* s_pBundle;
    std::vector<std::string> m_shown;
};

std::mutex CSampleScreens::s_mutex;
CSampleScreens* CSampleScreens::s_pBundle = nullptr;

// A screen plugin: shows itself while it runs.
class CSampleScreen : public ISampleScreen, public PluginFramework::IPlugin {
public:
    explicit CSampleScreen(const char* name) : m_name(name) {}
    const char* getScreenName() const override { return m_name; }
    unsigned int start(PluginFramework::IDependencyResolver&) override
    {
        return CSampleScreens::show(m_name) ? PluginFramework::PluginOk : PluginFramework::PluginError;
    }
    unsigned int stop(PluginFramework::IDependencyResolver&) override
    {
        CSampleScreens::hide(m_name);
        return PluginFramework::PluginOk;
    }

private:
    const char* m_name;
};

class CHomeScreen : public CSampleScreen {
public:
    CHomeScreen() : CSampleScreen("home") {}
};

class CMediaScreen : public CSampleScreen {
public:
    CMediaScreen() : CSampleScreen("media") {}
};

} // namespace

// The bundle's users get the bundle object itself.
MODHOST_EXPORT_PLUGIN(SampleScreens, CSampleScreens, CSampleScreens)
MODHOST_EXPORT_PLUGIN(SampleHomeScreen, CHomeScreen, ISampleScreen)
MODHOST_EXPORT_PLUGIN(SampleMediaScreen, CMediaScreen, ISampleScreen)
