#include "Log.h"

#include "QtxBackend.h"
#include "ScopeCache.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace scribe {

// The thread table. Shared between the log object and the threads that hold
// stream data in it: a thread that ends while the log object is destroyed
// keeps the table alive until it has taken its entry out.
template <class TBackend>
struct Log<TBackend>::Impl {
    // One per thread that logs: its default buffer (on the scope of this
    // type, without prefix) and its stream. The inline level test of
    // getStream reads 'hot', kept in step with pCurrent.
    struct StreamData {
        explicit StreamData(Scope_t* pScope)
            : defaultBuf(pScope, TBackend::getOutputFunction(eLogDebug)), stream(&defaultBuf)
        {
            stream << std::boolalpha;
            setCurrent(&defaultBuf);
        }
        virtual ~StreamData() {}
        void setCurrent(StreamBuf_t* pBuf)
        {
            pCurrent = pBuf;
            hot.pStream = &stream;
            hot.pFilter = pBuf != nullptr && pBuf->getScope() != nullptr ? &pBuf->getScope()->getFilter() : nullptr;
        }
        detail::LogThreadHot hot;
        StreamBuf_t defaultBuf;
        LogOStream stream;
        StreamBuf_t* pCurrent = nullptr; // the buffer the stream writes to
    };

    // Takes the thread's entry out and frees it; the thread has ended.
    void release(std::thread::id id)
    {
        std::unique_ptr<StreamData> data;
        {
            std::lock_guard<std::mutex> lock(mutex);
            const auto it = streams.find(id);
            if (it == streams.end()) {
                return;
            }
            data = std::move(it->second);
            streams.erase(it);
        }
    }

    mutable std::mutex mutex;
    std::map<std::thread::id, std::unique_ptr<StreamData>> streams;
    Scope_t* pScope = nullptr; // the scope of StreamData
};

namespace {

std::atomic<uint64_t> g_nNextSerial{1};

} // namespace

namespace detail {
// Log objects are told apart by serial number, never by address, so a new
// log at the address of a destroyed one is never mistaken for it (24 bytes
// of the static TLS room a loaded library may take).
__thread __attribute__((tls_model("initial-exec"))) LogThreadCache t_logCache = {0, nullptr, nullptr};
} // namespace detail

namespace {

using detail::t_logCache;

// 0 before the thread's release list exists, 1 while it lives, 2 once the
// thread's exit has destroyed it.
thread_local unsigned char t_releaseState = 0;

} // namespace

// What a thread finds through Log::threadData (declared in the header without
// the table's layout).
template <class TBackend>
struct Log<TBackend>::ThreadData : Impl::StreamData {
    using Impl::StreamData::StreamData;
};

namespace {

// At thread end, takes the thread's entries out of every log it wrote to.
template <class TImpl>
struct ThreadRelease {
    ~ThreadRelease()
    {
        t_releaseState = 2;
        t_logCache = {0, nullptr, nullptr};
        const std::thread::id self = std::this_thread::get_id();
        for (std::weak_ptr<TImpl>& weak : impls) {
            if (std::shared_ptr<TImpl> impl = weak.lock()) {
                impl->release(self);
            }
        }
    }
    std::vector<std::weak_ptr<TImpl>> impls;
};

template <class TImpl>
ThreadRelease<TImpl>* threadRelease()
{
    if (t_releaseState == 2) {
        return nullptr; // the thread is ending: entries made now stay until the log goes
    }
    static thread_local ThreadRelease<TImpl> s_release;
    t_releaseState = 1;
    return &s_release;
}

} // namespace

template <class TBackend>
Log<TBackend>::Log() : m_pImpl(new Impl), m_nSerial(g_nNextSerial.fetch_add(1))
{
    m_pImpl->pScope = ScopeCache<TBackend>::unsafeGet(typeid(typename Impl::StreamData), HMI_SOURCE_PATH);
}

template <class TBackend>
Log<TBackend>::~Log()
{
    if (t_logCache.nSerial == m_nSerial) {
        t_logCache = {0, nullptr, nullptr};
    }
}

template <class TBackend>
typename Log<TBackend>::ThreadData& Log<TBackend>::threadData()
{
    if (t_logCache.nSerial == m_nSerial) {
        return *static_cast<ThreadData*>(static_cast<typename Impl::StreamData*>(t_logCache.pData));
    }
    Impl& impl = *m_pImpl;
    const std::thread::id self = std::this_thread::get_id();
    typename Impl::StreamData* data = nullptr;
    bool created = false;
    {
        std::lock_guard<std::mutex> lock(impl.mutex);
        const auto it = impl.streams.find(self);
        if (it != impl.streams.end()) {
            data = it->second.get();
        } else {
            std::unique_ptr<typename Impl::StreamData> fresh(
                new ThreadData(ScopeCache<TBackend>::get(typeid(typename Impl::StreamData))));
            data = fresh.get();
            impl.streams.emplace(self, std::move(fresh));
            created = true;
        }
    }
    if (created) {
        if (ThreadRelease<Impl>* release = threadRelease<Impl>()) {
            // Logs destroyed meanwhile need no release any more.
            auto& impls = release->impls;
            impls.erase(std::remove_if(impls.begin(), impls.end(),
                                       [](const std::weak_ptr<Impl>& weak) { return weak.expired(); }),
                        impls.end());
            impls.push_back(m_pImpl);
        }
    }
    t_logCache = {m_nSerial, &data->hot, data};
    return *static_cast<ThreadData*>(data);
}

template <class TBackend>
LogOStream& Log<TBackend>::prepareStream(ELogLevel eLevel)
{
    ThreadData& data = threadData();
    StreamBuf_t* buf = data.pCurrent;
    const Scope_t* scope = buf->getScope();
    if (scope != nullptr && static_cast<unsigned char>(eLevel) < scope->getMinLevel()) {
        if ((data.stream.rdstate() & std::ios_base::badbit) == 0) {
            data.stream.setstate(std::ios_base::badbit);
        }
        return data.stream;
    }
    // The level's output function, unless the buffer has it already.
    if (buf->getOutputTag() != static_cast<int>(eLevel)) {
        buf->setOutputFunction(TBackend::getOutputFunction(eLevel), static_cast<int>(eLevel));
    }
    if (data.stream.rdstate() != std::ios_base::goodbit) {
        data.stream.clear();
    }
    return data.stream;
}

template <class TBackend>
typename Log<TBackend>::StreamBuf_t* Log<TBackend>::getStreamBuf()
{
    return threadData().pCurrent;
}

template <class TBackend>
typename Log<TBackend>::StreamBuf_t* Log<TBackend>::setStreamBuf(StreamBuf_t* pBuf)
{
    ThreadData& data = threadData();
    StreamBuf_t* previous = data.pCurrent;
    data.setCurrent(pBuf);
    data.stream.rdbuf(pBuf);
    return previous;
}

template <class TBackend>
void Log<TBackend>::setMinLevel(ELogLevel eLevel)
{
    StreamBuf_t* buf = getStreamBuf();
    if (buf->getScope() != nullptr) {
        buf->getScope()->setMinLevel(eLevel);
    }
    buf->pubsync();
}

template <class TBackend>
size_t Log<TBackend>::getThreadCount() const
{
    std::lock_guard<std::mutex> lock(m_pImpl->mutex);
    return m_pImpl->streams.size();
}

template class Log<QtxBackend>;

} // namespace scribe
