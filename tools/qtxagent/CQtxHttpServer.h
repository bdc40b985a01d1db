#ifndef CQTX_HTTP_SERVER_H
#define CQTX_HTTP_SERVER_H
// CQtxHttpServer: the trace console's server (qtxagent --http). Serves the
// page's files, the WebSocket of each page (CQtxConsolePage) and the export
// of a selection, with Boost.Beast on a thread of its own (one io_context);
// the agent's thread only feeds CQtxConsole and runs the pages' commands.
//
// Safety: every request carries the token in its query (token=...; the
// command line makes one when none is given, loopback included, since every
// local user reaches that address), compared in constant time, or gets 403. On a loopback address
// the Host header must name that address or localhost with the port (DNS
// rebinding). The WebSocket upgrade needs Origin "http://" + Host. Request
// heads are at most 8 KiB, export bodies 8 MiB, a request has 10 s to
// arrive, at most 16 pages are open at once (more get 503), at most 64 other
// connections (more are closed at once: the agent's descriptors stay free for
// its trace clients). Every 100 ms
// each page gets the events and lines since its last batch, every second the
// rates; a page that reads slowly loses its oldest batches, counted, and
// never holds up the others or the agent.
#include "CQtxConsole.h"
#include "CQtxDltIdMap.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>

class CQtxConsolePage;

class CQtxHttpServer {
public:
    struct SOptions {
        std::string address = "127.0.0.1";
        unsigned short nPort = 0;       // 0: the system picks one
        std::string token;              // empty: none asked (the command line always sets one)
        CQtxDltIdMap ids;               // the DLT ids of an export
        unsigned int nMaxPages = 16;
        unsigned int nMaxConnections = 64;  // HTTP connections at once, pages apart
        size_t nMaxHead = 8 * 1024;
        size_t nMaxBody = 8u << 20;
        size_t nMaxMessage = 64 * 1024;  // a page's message
        size_t nQueueBatches = 64;       // a page's queue
        size_t nQueueBytes = 16u << 20;
        unsigned int nRequestSeconds = 10;
        unsigned int nBatchMs = 100;
    };

    CQtxHttpServer(CQtxConsole& console, const SOptions& options);
    ~CQtxHttpServer();
    CQtxHttpServer(const CQtxHttpServer&) = delete;
    CQtxHttpServer& operator=(const CQtxHttpServer&) = delete;

    // Listens and starts the server's thread; false (rError) when the
    // address cannot be listened on.
    bool start(std::string& rError);
    // Closes everything and joins the thread.
    void stop();
    unsigned short getPort() const { return m_nPort; }
    // http://ADDR:PORT/ with ?token=TOKEN when there is one.
    std::string getUrl() const;

    // "[ADDR:]PORT" of --http; false (rError) when it is not one.
    static bool parseListen(const std::string& text, std::string& rAddress, unsigned short& rPort,
                            std::string& rError);
    // 128 random bits as 32 hex digits.
    static std::string makeToken();
    // Whether 'given' is the token; takes as long whatever position differs.
    static bool tokenMatches(const std::string& given, const std::string& token);

    // For the sessions and pages (server thread).
    const SOptions& getOptions() const { return m_options; }
    CQtxConsole& getConsole() { return m_console; }
    boost::asio::io_context& getContext() { return m_context; }
    // The Host values a request may name (loopback only; empty: any).
    const std::vector<std::string>& getHosts() const { return m_hosts; }
    // Whether another page may open (fewer than 16 are open).
    bool hasRoomForPage();
    void addPage(const std::shared_ptr<CQtxConsolePage>& page);
    unsigned long nextPageNumber() { return ++m_nPageCount; }
    // HTTP connections open (pages apart): counted by each session's life.
    void sessionOpened() { ++m_nSessions; }
    void sessionClosed() { --m_nSessions; }

private:
    static bool isLoopback(const std::string& address);
    void accept();
    void tick();
    void deliverAnswer(unsigned long nPage, const std::string& json);

    CQtxConsole& m_console;
    SOptions m_options;
    boost::asio::io_context m_context;
    boost::asio::ip::tcp::acceptor m_acceptor;
    boost::asio::steady_timer m_timer;        // the pages' ticks
    boost::asio::steady_timer m_acceptRetry;  // after a failed accept
    std::thread m_thread;
    std::atomic<bool> m_bRunning{false};
    unsigned short m_nPort = 0;
    std::vector<std::string> m_hosts;
    std::map<unsigned long, std::weak_ptr<CQtxConsolePage>> m_pages;
    unsigned long m_nPageCount = 0;
    unsigned int m_nSessions = 0;
    unsigned int m_nTicks = 0;
};

#endif
