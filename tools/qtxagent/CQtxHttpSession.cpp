// One HTTP connection of the trace console's server.
#include "CQtxHttpSession.h"

#include "CQtxConsoleExport.h"
#include "CQtxConsolePage.h"
#include "CQtxHttpServer.h"
#include "HmiEmbeddedFile.h"

#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <algorithm>

// The page's files (made at build time from console/).
extern const HmiEmbeddedFile kQtxConsoleFiles[];

namespace beast = boost::beast;
namespace http = boost::beast::http;

namespace {

// Sent on every answer by answer(): scripts, styles and connections may come only from this
// server, and images may also come from data: addresses.
const char kCsp[] = "default-src 'self'; connect-src 'self'; img-src 'self' data:";

const HmiEmbeddedFile* findFile(const std::string& name)
{
    // The table ends at an entry whose name is null. Names compare exactly, and a miss returns
    // null, which handle() turns into 404.
    for (const HmiEmbeddedFile* f = kQtxConsoleFiles; f->name != nullptr; ++f) {
        if (name == f->name) {
            return f;
        }
    }
    return nullptr;
}

// The page as served with a token: its references to the other files
// ("console.js", in quotes) carry the token too, as every request must.
std::string pageWithToken(std::string html, const std::string& token)
{
    for (const HmiEmbeddedFile* f = kQtxConsoleFiles; f->name != nullptr; ++f) {
        const std::string quoted = std::string("\"") + f->name + "\"";
        const std::string with = std::string("\"") + f->name + "?token=" + token + "\"";
        // The next search starts after the inserted text, so "?token=" is never matched twice.
        // With token "abc", "console.js" in quotes becomes "console.js?token=abc" in quotes. An
        // unquoted reference, or one with a path in front such as "./console.js", stays as it is.
        for (size_t at = html.find(quoted); at != std::string::npos; at = html.find(quoted, at + with.size())) {
            html.replace(at, quoted.size(), with);
        }
    }
    return html;
}

std::string typeOf(const std::string& name)
{
    // The last dot decides, so "app.min.js" is JavaScript. A name without a dot, or with an
    // unlisted extension, is served as plain bytes.
    const size_t dot = name.rfind('.');
    const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
    if (ext == ".html") {
        return "text/html; charset=utf-8";
    }
    if (ext == ".js") {
        return "text/javascript; charset=utf-8";
    }
    if (ext == ".css") {
        return "text/css; charset=utf-8";
    }
    return "application/octet-stream";
}

}  // namespace

CQtxHttpSession::CQtxHttpSession(CQtxHttpServer& server, boost::asio::ip::tcp::socket&& socket)
    : m_server(server), m_stream(std::move(socket))
{
    m_server.sessionOpened();
}

CQtxHttpSession::~CQtxHttpSession()
{
    m_server.sessionClosed();
}

void CQtxHttpSession::run()
{
    read();
}

std::string CQtxHttpSession::pathOf(const std::string& target)
{
    // Without a '?', find gives npos and the whole target is the path; "/export?format=dlt" gives
    // "/export".
    return target.substr(0, target.find('?'));
}

std::string CQtxHttpSession::queryValue(const std::string& target, const std::string& name)
{
    const size_t q = target.find('?');
    if (q == std::string::npos) {
        return std::string();
    }
    size_t pos = q + 1;
    // Each pass takes one '&'-separated pair, and the first pair with the name wins, so
    // "?token=a&token=b" gives "a". Values come back as sent, without percent-decoding. A bare
    // "token" with no '=' yields "".
    while (pos <= target.size()) {
        size_t end = target.find('&', pos);
        if (end == std::string::npos) {
            end = target.size();
        }
        const std::string pair = target.substr(pos, end - pos);
        const size_t eq = pair.find('=');
        if (pair.substr(0, eq) == name) {
            return eq == std::string::npos ? std::string() : pair.substr(eq + 1);
        }
        pos = end + 1;
    }
    return std::string();
}

void CQtxHttpSession::read()
{
    const CQtxHttpServer::SOptions& options = m_server.getOptions();
    // A new parser is made for each request, and the head and body limits are set before reading
    // starts. m_buffer is kept, so bytes of a following request that have already arrived are
    // parsed next.
    m_parser.emplace();
    m_parser->header_limit(uint32_t(options.nMaxHead));
    m_parser->body_limit(options.nMaxBody);
    // The deadline covers the whole request, head and body. When it passes, the read fails and
    // onRead closes the connection.
    m_stream.expires_after(std::chrono::seconds(options.nRequestSeconds));
    http::async_read(m_stream, m_buffer, *m_parser,
                     beast::bind_front_handler(&CQtxHttpSession::onRead, shared_from_this()));
}

void CQtxHttpSession::onRead(beast::error_code ec, size_t)
{
    if (ec) {
        // Late, too large, malformed or gone: closed without an answer.
        m_stream.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
        m_stream.close();
        return;
    }
    // release() moves the parsed request out; the parser is replaced at the next read().
    TRequest request = m_parser->release();
    handle(request);
}

unsigned CQtxHttpSession::checkAccess(const TRequest& request, bool bWebSocket) const
{
    const CQtxHttpServer::SOptions& options = m_server.getOptions();
    const std::string target(request.target());
    // The checks run in the order token, Host, Origin, and each failure answers 403. An empty
    // configured token turns off the token check, and an empty host list accepts any Host.
    if (!options.token.empty() && !CQtxHttpServer::tokenMatches(queryValue(target, "token"), options.token)) {
        return 403;
    }
    const std::string host(request[http::field::host]);
    const std::vector<std::string>& hosts = m_server.getHosts();
    if (!hosts.empty() && std::find(hosts.begin(), hosts.end(), host) == hosts.end()) {
        return 403;
    }
    if (bWebSocket && std::string(request[http::field::origin]) != "http://" + host) {
        return 403;
    }
    return 0;
}

void CQtxHttpSession::handle(TRequest& request)
{
    const std::string target(request.target());
    const std::string path = pathOf(target);
    const bool bKeepAlive = request.keep_alive();
    const bool bWebSocket = beast::websocket::is_upgrade(request);
    // A refused request is answered and then the connection is closed, since keep-alive is false
    // here.
    if (const unsigned status = checkAccess(request, bWebSocket)) {
        return answer(status, "text/plain; charset=utf-8", "forbidden\n", false);
    }
    if (path == "/ws" && bWebSocket) {
        // The room check comes before the stream is handed over, so a refused upgrade can still be
        // answered on this session.
        if (!m_server.hasRoomForPage()) {
            return answer(503, "text/plain; charset=utf-8", "too many pages\n", false);
        }
        auto page = std::make_shared<CQtxConsolePage>(m_server, std::move(m_stream));
        // The page now owns the connection's stream, so this session does no more reads or writes.
        // It is destroyed when its last shared pointer goes, which calls sessionClosed().
        m_server.addPage(page);
        return page->run(std::move(request));
    }
    // Only the page's own files, by their names.
    const std::string name = path == "/" ? "index.html" : path.substr(1);
    // "/" serves index.html, and any other path must be a single file name. A name with a further
    // '/', such as "/a/console.js", finds nothing and falls through to 404.
    const HmiEmbeddedFile* file = name.find('/') == std::string::npos ? findFile(name) : nullptr;
    // Only GET serves a file; any other method on a file name gets 404 unless the path is the
    // export path.
    if (file != nullptr && request.method() == http::verb::get) {
        std::string body(reinterpret_cast<const char*>(file->data), file->size);
        const std::string& token = m_server.getOptions().token;
        // Only index.html gets the token written into its references; the other files are served
        // exactly as embedded.
        if (name == "index.html" && !token.empty()) {
            body = pageWithToken(std::move(body), token);
        }
        return answer(200, typeOf(name), std::move(body), bKeepAlive);
    }
    if (path == "/export" && request.method() == http::verb::post) {
        return exportSelection(request);
    }
    answer(404, "text/plain; charset=utf-8", "not found\n", bKeepAlive);
}

void CQtxHttpSession::exportSelection(const TRequest& request)
{
    const std::string target(request.target());
    // The format is checked before the body is parsed, so a bad format answers 400 without looking
    // at the ranges.
    const std::string format = queryValue(target, "format");
    const bool bKeepAlive = request.keep_alive();
    if (format != "dlt" && format != "chrome") {
        return answer(400, "text/plain; charset=utf-8", "format=dlt or format=chrome\n", bKeepAlive);
    }
    std::vector<std::pair<long long, long long>> ranges;
    std::string error;
    if (!CQtxConsoleExport::parseSerials(request.body(), ranges, error)) {
        return answer(400, "text/plain; charset=utf-8", error + "\n", bKeepAlive);
    }
    // Held by the console's pointers, written without its lock.
    const std::vector<CQtxConsole::PHeld> held = m_server.getConsole().select(ranges);
    // These pointers point into 'held', which stays alive until the export below returns.
    std::vector<const CQtxReplay::SItem*> items;
    items.reserve(held.size());
    for (const CQtxConsole::PHeld& h : held) {
        items.push_back(&h->item);
    }
    std::string bytes;
    const bool bDlt = format == "dlt";
    // DLT output also needs the configured ids; the Chrome form needs only the items.
    const bool bOk = bDlt ? CQtxConsoleExport::toDlt(items, m_server.getOptions().ids, bytes, error)
                          : CQtxConsoleExport::toChrome(items, bytes, error);
    if (!bOk) {
        return answer(500, "text/plain; charset=utf-8", error + "\n", bKeepAlive);
    }
    answer(200, bDlt ? "application/octet-stream" : "application/json", std::move(bytes), bKeepAlive,
           bDlt ? "qtx-selection.dlt" : "qtx-selection.json");
}

void CQtxHttpSession::answer(unsigned status, const std::string& type, std::string body, bool bKeepAlive,
                             const std::string& attachment)
{
    // 11 means HTTP/1.1. The response lives in m_response and not on the stack, because
    // async_write still uses it after answer() returns.
    m_response = std::make_shared<TResponse>(http::status(status), 11);
    TResponse& res = *m_response;
    res.set(http::field::server, "qtxagent");
    res.set(http::field::content_type, type);
    res.set(http::field::cache_control, "no-store");
    res.set("X-Content-Type-Options", "nosniff");
    res.set("Content-Security-Policy", kCsp);
    res.set("Referrer-Policy", "no-referrer");  // the token in the address goes nowhere else
    if (!attachment.empty()) {
        res.set(http::field::content_disposition, "attachment; filename=\"" + attachment + "\"");
    }
    res.keep_alive(bKeepAlive);
    res.body() = std::move(body);
    res.prepare_payload();
    // A reader that does not take the answer is closed after the same time.
    m_stream.expires_after(std::chrono::seconds(m_server.getOptions().nRequestSeconds));
    // The handler holds 'self', so the session lives until the write finishes even if nothing else
    // holds it.
    auto self = shared_from_this();
    http::async_write(m_stream, res, [self](beast::error_code ec, size_t) {
        // After a successful keep-alive answer, the session reads the next request on the same
        // connection. An error or a closing answer shuts the socket down instead.
        if (!ec && self->m_response->keep_alive()) {
            self->m_response.reset();
            return self->read();
        }
        beast::error_code ignored;
        self->m_stream.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
        self->m_stream.close();
    });
}
