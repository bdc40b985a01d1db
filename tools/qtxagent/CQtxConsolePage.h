#ifndef CQTX_CONSOLE_PAGE_H
#define CQTX_CONSOLE_PAGE_H
// CQtxConsolePage: one page's WebSocket on the server thread. After the
// handshake it gets hello, then the held events in batches, then every tick
// the new events and lines (CQtxConsole::takeBatch) and every second the
// stats; its commands go to the agent (CQtxConsole::postCommand) and their
// answers come back to it alone.
//
// Nothing waits for the page: what it is sent waits in its own queue, one
// message written at a time. Batches beyond the queue's bounds (count,
// bytes) drop the oldest batch not being written, counted; the counts go
// with its next batch. A message from the page over the size limit, binary,
// or not a command closes the connection (1009, 1003, 1008).
#include "CQtxConsole.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <deque>
#include <memory>
#include <string>

class CQtxHttpServer;

class CQtxConsolePage : public std::enable_shared_from_this<CQtxConsolePage> {
public:
    typedef boost::beast::http::request<boost::beast::http::string_body> TRequest;

    CQtxConsolePage(CQtxHttpServer& server, boost::beast::tcp_stream&& stream);
    // Answers the upgrade request, then serves.
    void run(TRequest request);
    unsigned long getNumber() const { return m_nNumber; }
    // Server tick: the new batches (and with bStats the stats) queued.
    void tick(bool bStats);
    // An answer to one of its commands.
    void sendAnswer(const std::string& json);
    // Closes the connection (the agent ends).
    void close();

private:
    struct SOut {
        std::string text;
        bool bBatch = false;
        bool bStats = false;
        long long nEvents = 0;
    };
    void onAccept(boost::beast::error_code ec);
    void read();
    void onRead(boost::beast::error_code ec, size_t nBytes);
    void handleMessage(const std::string& text);
    void queue(SOut out);
    void writeNext();
    void fail(boost::beast::websocket::close_code code);

    CQtxHttpServer& m_server;
    CQtxConsole& m_console;
    boost::beast::websocket::stream<boost::beast::tcp_stream> m_ws;
    boost::beast::flat_buffer m_buffer;
    unsigned long m_nNumber;
    bool m_bOpen = false;     // handshake done, not closed
    bool m_bClosing = false;  // the close frame follows the message being written
    boost::beast::websocket::close_code m_closeCode = boost::beast::websocket::close_code::normal;
    CQtxConsole::SCursor m_cursor;
    std::deque<SOut> m_queue;
    size_t m_nQueuedBytes = 0;
    size_t m_nQueuedBatches = 0;
    std::string m_writing;     // the message being written
    bool m_bWriting = false;
    long long m_nDroppedBatches = 0;
    long long m_nDroppedEvents = 0;
};

#endif
