// The trace console's server: listening, the pages' ticks, start and stop.
#include "CQtxHttpServer.h"

#include "CQtxConsolePage.h"
#include "CQtxHttpSession.h"

#include <boost/asio/post.hpp>

#include <cstdio>
#include <cstdlib>
#include <random>

namespace asio = boost::asio;
using boost::asio::ip::tcp;

CQtxHttpServer::CQtxHttpServer(CQtxConsole& console, const SOptions& options)
    : m_console(console), m_options(options), m_acceptor(m_context), m_timer(m_context), m_acceptRetry(m_context)
{
}

// The sink is cleared here as well, for the case where the server never started and stop returns
// early.
CQtxHttpServer::~CQtxHttpServer()
{
    stop();
    m_console.setAnswerSink(nullptr);
}

bool CQtxHttpServer::parseListen(const std::string& text, std::string& rAddress, unsigned short& rPort,
                                 std::string& rError)
{
    // Without a colon, the whole text is the port on 127.0.0.1. With one, the part after the last
    // colon is the port, so "[::1]:8080" gives address ::1 and port 8080.
    std::string address = "127.0.0.1";
    std::string port = text;
    const size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        address = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (address.size() >= 2 && address.front() == '[' && address.back() == ']') {
            address = address.substr(1, address.size() - 2);
        }
    }
    boost::system::error_code ec;
    asio::ip::make_address(address, ec);
    char* end = nullptr;
    const unsigned long number = std::strtoul(port.c_str(), &end, 10);
    // strtoul accepts a minus sign and wraps the value, so a leading '-' is refused outright.
    if (ec || port.empty() || *end != 0 || port[0] == '-' || number > 65535) {
        rError = "bad --http " + text + " ([ADDR:]PORT: a numeric address, a port 0..65535)";
        return false;
    }
    rAddress = address;
    rPort = static_cast<unsigned short>(number);
    return true;
}

bool CQtxHttpServer::isLoopback(const std::string& address)
{
    boost::system::error_code ec;
    const asio::ip::address a = asio::ip::make_address(address, ec);
    return !ec && a.is_loopback();
}

std::string CQtxHttpServer::makeToken()
{
    std::random_device random;  // the system's random source
    std::string token;
    // Four 8-digit hex parts from std::random_device make up the token.
    for (int i = 0; i < 4; ++i) {
        char part[16];
        std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(random()));
        token += part;
    }
    return token;
}

bool CQtxHttpServer::tokenMatches(const std::string& given, const std::string& token)
{
    if (token.empty()) {
        return false;
    }
    // Every byte of the given text is compared, whichever one differs.
    unsigned char diff = given.size() == token.size() ? 0 : 1;
    // i % token.size() keeps a longer given text inside the token, and the length difference has
    // already set diff, so such a text never matches. An empty given text against a token fails
    // for the same reason.
    for (size_t i = 0; i < given.size(); ++i) {
        diff |= static_cast<unsigned char>(given[i] ^ token[i % token.size()]);
    }
    return diff == 0;
}

std::string CQtxHttpServer::getUrl() const
{
    // A colon in the address marks IPv6, which a URL writes in brackets.
    const bool bV6 = m_options.address.find(':') != std::string::npos;
    std::string url = "http://" + (bV6 ? "[" + m_options.address + "]" : m_options.address) + ":" +
                      std::to_string(m_nPort) + "/";
    if (!m_options.token.empty()) {
        url += "?token=" + m_options.token;
    }
    return url;
}

bool CQtxHttpServer::start(std::string& rError)
{
    boost::system::error_code ec;
    // Each step runs only when the steps before it succeeded, so the single error code names the
    // first failure.
    const tcp::endpoint endpoint(asio::ip::make_address(m_options.address, ec), m_options.nPort);
    if (!ec) {
        m_acceptor.open(endpoint.protocol(), ec);
    }
    if (!ec) {
        m_acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    }
    if (!ec) {
        m_acceptor.bind(endpoint, ec);
    }
    if (!ec) {
        m_acceptor.listen(asio::socket_base::max_listen_connections, ec);
    }
    if (ec) {
        rError = "cannot listen on " + m_options.address + ":" + std::to_string(m_options.nPort) + ": " +
                 ec.message();
        return false;
    }
    // With nPort 0 the system picked the port; the bound port is read back for the URL and the
    // Host check.
    m_nPort = m_acceptor.local_endpoint(ec).port();
    // Host is restricted only on loopback; otherwise m_hosts stays empty, which lets any Host
    // pass.
    if (isLoopback(m_options.address)) {
        const std::string port = ":" + std::to_string(m_nPort);
        const bool bV6 = m_options.address.find(':') != std::string::npos;
        m_hosts = {(bV6 ? "[" + m_options.address + "]" : m_options.address) + port, "localhost" + port};
    }
    // Answers come from the agent's thread; posting them means deliverAnswer touches m_pages only
    // on the server thread.
    m_console.setAnswerSink([this](unsigned long nPage, std::string json) {
        asio::post(m_context, [this, nPage, json = std::move(json)]() { deliverAnswer(nPage, json); });
    });
    // The first accept and the first tick are queued before run, so the context has work and does
    // not return at once.
    accept();
    m_timer.expires_after(std::chrono::milliseconds(m_options.nBatchMs));
    m_timer.async_wait([this](boost::system::error_code e) {
        if (!e) {
            tick();
        }
    });
    // The flag is set before the thread starts, so a stop right after start sees it and joins the
    // thread.
    m_bRunning = true;
    m_thread = std::thread([this]() { m_context.run(); });
    return true;
}

void CQtxHttpServer::stop()
{
    // exchange turns a second stop, such as the one from the destructor, into a no-op.
    if (!m_bRunning.exchange(false)) {
        return;
    }
    m_console.setAnswerSink(nullptr);
    // Closing runs as a posted handler, so the acceptor, the timers and the pages are touched only
    // by the server thread. Stopping the context then lets run return, so join can finish.
    asio::post(m_context, [this]() {
        boost::system::error_code ignored;
        m_acceptor.close(ignored);
        m_timer.cancel();
        m_acceptRetry.cancel();
        for (auto& entry : m_pages) {
            if (auto page = entry.second.lock()) {
                page->close();
            }
        }
        m_context.stop();
    });
    m_thread.join();
}

void CQtxHttpServer::accept()
{
    m_acceptor.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
        // A closed acceptor or a cancelled wait ends the accept chain; each successful accept
        // re-arms it.
        if (ec == asio::error::operation_aborted || !m_acceptor.is_open()) {
            return;
        }
        if (!ec) {
            std::make_shared<CQtxHttpSession>(*this, std::move(socket))->run();
            return accept();
        }
        // Out of descriptors, say: tried again a little later, not in a busy loop.
        m_acceptRetry.expires_after(std::chrono::milliseconds(100));
        m_acceptRetry.async_wait([this](boost::system::error_code e) {
            if (!e && m_acceptor.is_open()) {
                accept();
            }
        });
    });
}

bool CQtxHttpServer::hasRoomForPage()
{
    for (auto it = m_pages.begin(); it != m_pages.end();) {
        // Expired entries are pages already gone; removing them first makes the count cover only
        // live pages.
        it = it->second.expired() ? m_pages.erase(it) : std::next(it);
    }
    return m_pages.size() < m_options.nMaxPages;
}

void CQtxHttpServer::addPage(const std::shared_ptr<CQtxConsolePage>& page)
{
    // Pages are held weakly, so the map does not keep a closed page alive.
    m_pages[page->getNumber()] = page;
}

void CQtxHttpServer::deliverAnswer(unsigned long nPage, const std::string& json)
{
    const auto it = m_pages.find(nPage);
    if (it != m_pages.end()) {
        if (auto page = it->second.lock()) {
            // An answer for a page that has already closed is dropped.
            page->sendAnswer(json);
        }
    }
}

void CQtxHttpServer::tick()
{
    // With nBatchMs at 100, the stats flag is set on every 10th tick, about once a second.
    const bool bStats = ++m_nTicks % (1000 / std::max(1u, m_options.nBatchMs)) == 0;
    for (auto it = m_pages.begin(); it != m_pages.end();) {
        if (auto page = it->second.lock()) {
            page->tick(bStats);
            ++it;
        } else {
            it = m_pages.erase(it);
        }
    }
    // The timer is re-armed after each tick; the cancel in stop fails the wait, which ends the
    // chain.
    m_timer.expires_after(std::chrono::milliseconds(m_options.nBatchMs));
    m_timer.async_wait([this](boost::system::error_code e) {
        if (!e) {
            tick();
        }
    });
}
