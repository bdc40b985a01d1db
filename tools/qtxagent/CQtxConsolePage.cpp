// One page's WebSocket: its queue, its messages and its commands.
#include "CQtxConsolePage.h"

#include "CQtxHttpServer.h"

#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>

#include <json/json.h>

#include <sstream>

namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;

namespace {

// A page's message, parsed strictly: one JSON object, nothing after it.
bool parseObject(const std::string& text, Json::Value& rValue)
{
    // Strict mode, a nesting limit of 32, and the isObject test together refuse arrays, bare
    // values, comments and trailing text.
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    builder["stackLimit"] = 32;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    return reader->parse(text.data(), text.data() + text.size(), &rValue, &errors) && rValue.isObject();
}

// The first word of a command after its @PROCESS, if any.
std::string commandWord(const std::string& line)
{
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (!word.empty() && word[0] == '@') {
        in >> word;
    }
    return word;
}

}  // namespace

CQtxConsolePage::CQtxConsolePage(CQtxHttpServer& server, beast::tcp_stream&& stream)
    : m_server(server), m_console(server.getConsole()), m_ws(std::move(stream)),
      m_nNumber(server.nextPageNumber())
{
}

void CQtxConsolePage::run(TRequest request)
{
    // From here on only the WebSocket timeouts apply. The handshake timeout comes from
    // nRequestSeconds.
    beast::get_lowest_layer(m_ws).expires_never();  // the WebSocket's own time-outs from here on
    websocket::stream_base::timeout timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
    timeouts.handshake_timeout = std::chrono::seconds(m_server.getOptions().nRequestSeconds);
    // A page mostly listens: pinged when quiet, so a page gone without a
    // word is closed after the idle time, one that answers stays.
    timeouts.keep_alive_pings = true;
    m_ws.set_option(timeouts);
    // The decorator adds these headers to the handshake's HTTP response.
    m_ws.set_option(websocket::stream_base::decorator([](websocket::response_type& res) {
        res.set(beast::http::field::cache_control, "no-store");
        res.set("X-Content-Type-Options", "nosniff");
        res.set("Content-Security-Policy", "default-src 'self'; connect-src 'self'; img-src 'self' data:");
    }));
    // A message over nMaxMessage ends the read with an error. auto_fragment off sends each message
    // as one frame.
    m_ws.read_message_max(m_server.getOptions().nMaxMessage);
    m_ws.auto_fragment(false);
    // Each handler holds shared_from_this(), which keeps the page alive while any read or write is
    // pending. For this to work, the page must be owned by a shared_ptr.
    m_ws.async_accept(request, beast::bind_front_handler(&CQtxConsolePage::onAccept, shared_from_this()));
}

void CQtxConsolePage::onAccept(beast::error_code ec)
{
    // When the handshake fails, no handler keeps a reference, so the page is released.
    if (ec) {
        return;
    }
    m_bOpen = true;
    m_ws.text(true);
    SOut hello;
    // hello sets the cursor to the oldest held event and line. tick(false) then queues the held
    // events without stats.
    hello.text = m_console.hello(m_cursor);
    queue(std::move(hello));
    tick(false);  // the held events at once
    read();
}

void CQtxConsolePage::read()
{
    m_ws.async_read(m_buffer, beast::bind_front_handler(&CQtxConsolePage::onRead, shared_from_this()));
}

void CQtxConsolePage::onRead(beast::error_code ec, size_t)
{
    if (ec) {
        // A message over the limit: Beast has sent 1009 already. Any other
        // error: the page is gone.
        m_bOpen = false;
        return;
    }
    if (!m_ws.got_text()) {
        // A binary message closes the connection with 1003.
        return fail(websocket::close_code::unknown_data);
    }
    const std::string text = beast::buffers_to_string(m_buffer.data());
    // The buffer is emptied so that the next read starts with nothing in it.
    m_buffer.consume(m_buffer.size());
    handleMessage(text);
    // After fail no read is started, so the connection ends with the close frame.
    if (m_bOpen && !m_bClosing) {
        read();
    }
}

void CQtxConsolePage::handleMessage(const std::string& text)
{
    Json::Value value;
    // Anything but an object with type "command", a string "line" and an "id" that is a string or
    // a number closes the connection with 1008.
    if (!parseObject(text, value) || value["type"] != "command" || !value["line"].isString() ||
        !(value["id"].isString() || value["id"].isNumeric())) {
        return fail(websocket::close_code::policy_error);
    }
    CQtxConsole::SCommand command;
    command.nPage = m_nNumber;
    // The id is written back as compact JSON, so the answer echoes it as it came: a number stays a
    // number and a string stays quoted.
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    command.idJson = Json::writeString(writer, value["id"]);
    command.line = value["line"].asString();
    const std::string word = commandWord(command.line);
    std::string refused;
    // A refused command is answered at once through the console and never reaches the agent
    // thread.
    if (m_console.isReplay()) {
        refused = "a recording cannot be steered";
    } else if (word == "quit" || word == "help") {
        refused = word + " is not taken from a page";
    }
    if (!refused.empty()) {
        m_console.answer(command, false, {}, refused);
        return;
    }
    m_console.postCommand(command);
}

void CQtxConsolePage::tick(bool bStats)
{
    if (!m_bOpen || m_bClosing) {
        return;
    }
    std::string body;
    long long nSkipped = 0;
    // nEvents is how far one batch moved the event cursor. If the batch is later dropped from the
    // queue, that many events are counted as dropped.
    size_t nBefore = m_cursor.nEvent;
    while (m_console.takeBatch(m_cursor, body, nSkipped)) {
        // Skipped events add to the drop count that every later batchEnd reports.
        m_nDroppedEvents += nSkipped;  // left the hold before this page got them
        SOut out;
        out.text = std::move(body);
        out.bBatch = true;
        out.nEvents = m_cursor.nEvent - (long long)nBefore;
        nBefore = m_cursor.nEvent;
        queue(std::move(out));
    }
    if (bStats) {
        // Stats are queued only on the per-second tick, not on the first tick from onAccept.
        SOut out;
        out.text = m_console.stats();
        out.bStats = true;
        queue(std::move(out));
    }
}

void CQtxConsolePage::sendAnswer(const std::string& json)
{
    // Answers that arrive after close or fail are ignored.
    if (!m_bOpen || m_bClosing) {
        return;
    }
    SOut out;
    out.text = json;
    queue(std::move(out));
}

void CQtxConsolePage::queue(SOut out)
{
    const CQtxHttpServer::SOptions& options = m_server.getOptions();
    if (out.bStats) {
        // Only the newest stats wait: an older one not yet written is replaced.
        for (SOut& waiting : m_queue) {
            if (waiting.bStats) {
                // The difference may be negative. Unsigned wrap-around still leaves the right byte
                // total.
                m_nQueuedBytes += out.text.size() - waiting.text.size();
                waiting.text = std::move(out.text);
                return writeNext();
            }
        }
    }
    if (out.bBatch) {
        ++m_nQueuedBatches;
    }
    m_nQueuedBytes += out.text.size();
    m_queue.push_back(std::move(out));
    // Only queued batches are dropped, oldest first. The message already moved to m_writing is not
    // in the queue. Hello, answers and stats always stay. For example, with nQueueBatches 3,
    // queuing a fourth batch drops the first, and the dropped counts grow by 1 and by its nEvents.
    // When no batch is left, the loop stops even if the bytes are still over the limit.
    while (m_nQueuedBatches > options.nQueueBatches || m_nQueuedBytes > options.nQueueBytes) {
        auto oldest = m_queue.begin();
        while (oldest != m_queue.end() && !oldest->bBatch) {
            ++oldest;
        }
        if (oldest == m_queue.end()) {
            break;
        }
        ++m_nDroppedBatches;
        m_nDroppedEvents += oldest->nEvents;
        m_nQueuedBytes -= oldest->text.size();
        --m_nQueuedBatches;
        m_queue.erase(oldest);
    }
    // Messages that are not batches are counted as size minus batches. They are bounded by the
    // same count.
    if (m_queue.size() - m_nQueuedBatches > options.nQueueBatches) {
        // Answers pile up beside the batches: the page sends commands but
        // never reads.
        return fail(websocket::close_code::policy_error);
    }
    writeNext();
}

void CQtxConsolePage::writeNext()
{
    if (m_bWriting || !m_bOpen) {
        return;
    }
    // writeNext returns early while a write is pending, so the close frame goes out only after the
    // current message finishes, and it is sent once.
    if (m_bClosing) {
        // After the message being written, the close frame.
        auto self = shared_from_this();
        m_bWriting = true;
        m_ws.async_close(websocket::close_reason(m_closeCode), [self](beast::error_code) {
            self->m_bWriting = false;
            self->m_bOpen = false;
        });
        return;
    }
    if (m_queue.empty()) {
        return;
    }
    SOut& out = m_queue.front();
    // The batch's end is added only when the batch is written. This way it carries the drop counts
    // current at that moment, including drops made after it was queued.
    m_nQueuedBytes -= out.text.size();
    m_writing = std::move(out.text);
    if (out.bBatch) {
        m_writing += CQtxConsole::batchEnd(m_nDroppedBatches, m_nDroppedEvents);
        --m_nQueuedBatches;
    }
    m_queue.pop_front();
    // m_writing holds the bytes the pending write points to. It must not change until the handler
    // runs.
    m_bWriting = true;
    auto self = shared_from_this();
    m_ws.async_write(boost::asio::buffer(m_writing), [self](beast::error_code ec, size_t) {
        self->m_bWriting = false;
        self->m_writing.clear();
        if (ec) {
            self->m_bOpen = false;
            return;
        }
        // Each completion starts the next message, so only one write is in flight at a time.
        self->writeNext();
    });
}

void CQtxConsolePage::fail(websocket::close_code code)
{
    // fail acts once. Clearing the queue means nothing but the message already being written goes
    // out before the close frame.
    if (m_bClosing || !m_bOpen) {
        return;
    }
    m_bClosing = true;
    m_closeCode = code;
    m_queue.clear();
    m_nQueuedBytes = 0;
    m_nQueuedBatches = 0;
    writeNext();
}

void CQtxConsolePage::close()
{
    if (m_bOpen) {
        // Closing the TCP socket directly sends no close frame. The pending reads and writes then
        // finish with errors and release the page.
        beast::get_lowest_layer(m_ws).close();
        m_bOpen = false;
    }
}
