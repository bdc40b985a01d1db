#ifndef CQTX_HTTP_SESSION_H
#define CQTX_HTTP_SESSION_H
// CQtxHttpSession: one HTTP connection of the trace console's server. Reads
// requests (head 8 KiB, body 8 MiB, each within 10 s), checks the token and
// the Host, answers the page's files, the export, 404, and hands a
// WebSocket upgrade with a good Origin to a new CQtxConsolePage.
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <memory>
#include <optional>
#include <string>

class CQtxHttpServer;

class CQtxHttpSession : public std::enable_shared_from_this<CQtxHttpSession> {
public:
    CQtxHttpSession(CQtxHttpServer& server, boost::asio::ip::tcp::socket&& socket);
    void run();

    // The path of a request target and the value of a query parameter ("" when missing).
    static std::string pathOf(const std::string& target);
    static std::string queryValue(const std::string& target, const std::string& name);

private:
    typedef boost::beast::http::request<boost::beast::http::string_body> TRequest;
    typedef boost::beast::http::response<boost::beast::http::string_body> TResponse;

    void read();
    void onRead(boost::beast::error_code ec, size_t nBytes);
    void handle(TRequest& request);
    // 0 when the request may go on, else the status to answer.
    unsigned checkAccess(const TRequest& request, bool bWebSocket) const;
    void answer(unsigned status, const std::string& type, std::string body, bool bKeepAlive,
                const std::string& attachment = std::string());
    void exportSelection(const TRequest& request);

    CQtxHttpServer& m_server;
    boost::beast::tcp_stream m_stream;
    boost::beast::flat_buffer m_buffer;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> m_parser;
    std::shared_ptr<TResponse> m_response;
};

#endif
