#include "signalr/Connection.h"

#include "signalr/Base64Decoder.h"
#include "signalr/EventStreamParser.h"

#include <cpprest/json.h>

#include <algorithm>
#include <cpprest/streams.h>
#include <future>
#include <stdexcept>

namespace relaywire::signalr {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using web::http::http_response;

namespace {

const char* const clientProtocol = "1.3";
const char* const transportName = "serverSentEvents";
constexpr milliseconds minPollPause{1};
constexpr milliseconds maxPollPause{8};
constexpr milliseconds reconnectDelay{1000};
constexpr size_t readChunk = 64 * 1024;

using utility::conversions::to_string_t;
using utility::conversions::to_utf8string;

std::string encode(const std::string& value) {
    return to_utf8string(web::uri::encode_data_string(to_string_t(value)));
}

void requireOk(const http_response& response, const char* what) {
    if (response.status_code() != web::http::status_codes::OK)
        throw std::runtime_error(std::string(what) + " failed: the server answered " +
                                 std::to_string(response.status_code()) + ".");
}

std::string stringField(const web::json::object& object, const char* name) {
    auto it = object.find(to_string_t(name));
    return it != object.end() && it->second.is_string() ? to_utf8string(it->second.as_string())
                                                        : std::string();
}

bool flagSet(const web::json::object& object, const char* name) {
    auto it = object.find(to_string_t(name));
    return it != object.end() && it->second.is_integer() && it->second.as_integer() == 1;
}

// Waits for a task up to `limit`; false when it did not finish in time.
template <class T>
bool waitFor(pplx::task<T> task, milliseconds limit) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    task.then([done](pplx::task<T> t) {
        try {
            t.wait();
        } catch (...) {
        }
        done->set_value();
    });
    return finished.wait_for(limit) == std::future_status::ready;
}

}  // namespace

std::shared_ptr<Connection> Connection::create(std::string url, std::string query) {
    if (url.empty()) throw std::invalid_argument("The connection URL must not be empty.");
    if (url.back() != '/') url.push_back('/');
    // The references handed out count the owners; the worker holds the
    // connection itself. When the last owner lets go, the connection shuts
    // down without further events.
    struct Owner {
        std::shared_ptr<Connection> connection;
        ~Owner() { connection->abandon(); }
    };
    auto owner = std::make_shared<Owner>();
    owner->connection.reset(new Connection(std::move(url), std::move(query)));
    return std::shared_ptr<Connection>(owner, owner->connection.get());
}

void Connection::abandon() {
    pplx::cancellation_token_source cancel;
    std::shared_ptr<IHttpClient> http;
    bool abort;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_state == ConnectionState::disconnected || m_stopRequested) return;
        m_stopRequested = true;
        m_closedFired = true;
        abort = m_state == ConnectionState::connected || m_state == ConnectionState::reconnecting;
        cancel = m_streamCancel;
        http = m_http;
    }
    m_stopSignal.notify_all();
    if (abort && http) {
        try {
            http->post(transportQuery("abort"), std::string(), "text/plain; charset=utf-8")
                .then([http](pplx::task<http_response> t) {
                    try {
                        t.wait();
                    } catch (...) {
                    }
                });
        } catch (...) {
        }
    }
    cancel.cancel();
}

Connection::Connection(std::string url, std::string query)
    : m_url(std::move(url)), m_query(std::move(query)) {}

Connection::~Connection() {
    if (!m_worker.joinable()) return;
    // The worker holds a reference while it runs, so the last one is dropped
    // either by the worker itself on its way out or after it has finished.
    if (m_worker.get_id() == std::this_thread::get_id())
        m_worker.detach();
    else
        m_worker.join();
}

ConnectionState Connection::state() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_state;
}

std::string Connection::connectionId() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_connectionId;
}

bool Connection::stopRequested() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_stopRequested;
}

bool Connection::waitForStop(milliseconds duration) {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_stopSignal.wait_for(guard, duration, [this] { return m_stopRequested; });
}

void Connection::trace(const std::string& message) {
    if (m_traceLevel > 0 && m_traceWriter) m_traceWriter(m_traceLevel, connectionId(), message);
}

void Connection::reportError(const std::exception& error) {
    trace(std::string("error: ") + error.what());
    if (m_onError && !stopRequested()) m_onError(connectionId(), error);
}

bool Connection::changeState(ConnectionState from, ConnectionState to) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_state != from || m_stopRequested) return false;
        m_state = to;
    }
    if (m_onStateChanged) m_onStateChanged(from, to);
    return true;
}

void Connection::forceState(ConnectionState to) {
    ConnectionState from;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        from = m_state;
        m_state = to;
    }
    if (from != to && m_onStateChanged) m_onStateChanged(from, to);
}

void Connection::fireClosedOnce() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_closedFired) return;
        m_closedFired = true;
    }
    if (m_onClosed) m_onClosed();
}

void Connection::finishStart(std::exception_ptr error) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_startFinished) return;
        m_startFinished = true;
    }
    if (error) {
        forceState(ConnectionState::disconnected);
        m_started.set_exception(error);
    } else {
        m_started.set();
    }
}

std::string Connection::transportQuery(const char* command) const {
    std::string q =
        std::string(command) + "?transport=" + transportName + "&clientProtocol=" + clientProtocol;
    std::lock_guard<std::mutex> guard(m_lock);
    q += "&connectionToken=" + encode(m_connectionToken);
    if (std::string(command) == "reconnect") {
        if (!m_messageId.empty()) q += "&messageId=" + encode(m_messageId);
        if (!m_groupsToken.empty()) q += "&groupsToken=" + encode(m_groupsToken);
    }
    if (!m_query.empty()) q += "&" + m_query;
    return q;
}

pplx::task<void> Connection::start(std::shared_ptr<IHttpClient> httpClient) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_state != ConnectionState::disconnected || m_worker.joinable())
            return pplx::task_from_exception<void>(
                std::logic_error("The connection has already been started."));
        m_state = ConnectionState::connecting;
    }
    if (m_onStateChanged)
        m_onStateChanged(ConnectionState::disconnected, ConnectionState::connecting);
    try {
        httpClient->initialise(*this);
    } catch (...) {
        forceState(ConnectionState::disconnected);
        return pplx::task_from_exception<void>(std::current_exception());
    }
    auto started = pplx::create_task(m_started);
    std::lock_guard<std::mutex> guard(m_lock);
    m_http = std::move(httpClient);
    m_worker = std::thread(&Connection::run, this, shared_from_this());
    return started;
}

void Connection::run(std::shared_ptr<Connection> self) {
    StreamEnd end = StreamEnd::stopped;
    try {
        negotiate();
        end = readStream(openStream("connect"));
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (!m_startFinished)
                throw std::runtime_error("The event stream ended before the connection started.");
        }
        while (end == StreamEnd::lost) end = reconnect();
        if (end == StreamEnd::gaveUp)
            reportError(std::runtime_error(
                "The connection was lost and could not be re-established in time."));
    } catch (const std::exception& error) {
        bool starting;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            starting = !m_startFinished;
        }
        if (starting) {
            finishStart(std::current_exception());
            return;
        }
        reportError(error);
        end = StreamEnd::gaveUp;
    }
    if (end == StreamEnd::gaveUp && !stopRequested()) {
        forceState(ConnectionState::disconnected);
        fireClosedOnce();
    }
}

void Connection::negotiate() {
    std::string q = std::string("negotiate?clientProtocol=") + clientProtocol;
    if (!m_query.empty()) q += "&" + m_query;
    http_response response = m_http->get(q, pplx::cancellation_token::none()).get();
    requireOk(response, "Negotiation");
    web::json::value reply = response.extract_json(true).get();
    if (!reply.is_object())
        throw std::runtime_error("Negotiation failed: the reply is not a JSON object.");
    const auto& fields = reply.as_object();
    if (stringField(fields, "ProtocolVersion") != clientProtocol)
        throw std::runtime_error("Negotiation failed: the server does not speak protocol " +
                                 std::string(clientProtocol) + ".");
    std::lock_guard<std::mutex> guard(m_lock);
    m_connectionId = stringField(fields, "ConnectionId");
    m_connectionToken = stringField(fields, "ConnectionToken");
    if (m_connectionToken.empty())
        throw std::runtime_error("Negotiation failed: no connection token.");
    auto keepAlive = fields.find(to_string_t("KeepAliveTimeout"));
    if (keepAlive != fields.end() && keepAlive->second.is_number())
        m_keepAliveTimeout =
            milliseconds(static_cast<long long>(keepAlive->second.as_double() * 1000));
    auto disconnect = fields.find(to_string_t("DisconnectTimeout"));
    if (disconnect != fields.end() && disconnect->second.is_number())
        m_disconnectTimeout =
            milliseconds(static_cast<long long>(disconnect->second.as_double() * 1000));
}

http_response Connection::openStream(const char* command) {
    pplx::cancellation_token_source cancel;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_stopRequested) throw std::runtime_error("The connection was stopped.");
        m_streamCancel = cancel;
    }
    trace(std::string("opening the event stream: ") + command);
    http_response response = m_http->get(transportQuery(command), cancel.get_token()).get();
    requireOk(response, command);
    return response;
}

Connection::StreamEnd Connection::readStream(http_response response) {
    pplx::cancellation_token_source cancel;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        cancel = m_streamCancel;
        m_reconnectRequested = false;
    }
    // The body is read only as far as it has arrived: a read left waiting on
    // cpprestsdk's body buffer is never completed once the request ends, so
    // an idle stream is polled instead, more slowly the longer it is idle.
    auto body = response.body().streambuf();
    // Leaving a stream still in transfer cancels the request; a finished one
    // has nothing left to cancel.
    struct CancelOnExit {
        pplx::cancellation_token_source& source;
        concurrency::streams::streambuf<uint8_t>& body;
        ~CancelOnExit() {
            if (body.can_write()) source.cancel();
        }
    } cancelOnExit{cancel, body};
    EventStreamParser parser([this](const StreamEvent& event) { handleEvent(event); });
    std::vector<uint8_t> buffer(readChunk);
    auto lastActivity = steady_clock::now();
    bool slowReported = false;
    milliseconds pause = minPollPause;

    for (;;) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_stopRequested) return StreamEnd::stopped;
            if (m_reconnectRequested) return StreamEnd::lost;
        }
        size_t ready = body.in_avail();
        if (ready > 0) {
            // Satisfied at once from what has arrived.
            size_t got;
            try {
                got = body.getn(buffer.data(), std::min(ready, readChunk)).get();
            } catch (const std::exception& error) {
                trace(std::string("event stream failed: ") + error.what());
                return stopRequested() ? StreamEnd::stopped : StreamEnd::lost;
            }
            lastActivity = steady_clock::now();
            slowReported = false;
            pause = minPollPause;
            parser.feed(reinterpret_cast<const char*>(buffer.data()), got);
            continue;
        }
        if (!body.can_write()) {
            // The transfer is over: a read now completes at once, under the
            // buffer's lock, with what is left, the end, or the failure.
            size_t got = 0;
            try {
                got = body.getn(buffer.data(), readChunk).get();
            } catch (const std::exception& error) {
                trace(std::string("event stream failed: ") + error.what());
            }
            if (got > 0) {
                parser.feed(reinterpret_cast<const char*>(buffer.data()), got);
                continue;
            }
            trace("event stream ended");
            return stopRequested() ? StreamEnd::stopped : StreamEnd::lost;
        }
        if (waitForStop(pause)) return StreamEnd::stopped;
        pause = std::min(pause * 2, maxPollPause);
        milliseconds limit;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            limit = m_keepAliveTimeout;
        }
        if (limit.count() == 0) continue;
        auto idle = steady_clock::now() - lastActivity;
        if (idle >= limit) {
            trace("keep-alive lost");
            return StreamEnd::lost;
        }
        if (!slowReported && idle >= limit * 2 / 3) {
            slowReported = true;
            trace("connection slow");
            if (m_onConnectionSlow) m_onConnectionSlow();
        }
    }
}

void Connection::handleEvent(const StreamEvent& event) {
    if (m_traceLevel > 0) trace("event: " + (event.hasData ? event.data : std::string("(binary)")));
    if (event.hasBinary && m_onBinary && !stopRequested()) {
        std::vector<uint8_t> bytes;
        decodeBase64Skipping(event.binary.data(), event.binary.size(), bytes);
        m_onBinary(connectionId(), bytes);
    }
    if (!event.hasData || event.data == "initialized") return;
    web::json::value frame;
    try {
        frame = web::json::value::parse(to_string_t(event.data));
    } catch (const web::json::json_exception& error) {
        trace(std::string("unreadable message: ") + error.what());
        return;
    }
    if (!frame.is_object()) return;
    const auto& fields = frame.as_object();
    if (fields.find(to_string_t("I")) != fields.end()) return;  // reply to a hub invocation
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::string id = stringField(fields, "C");
        if (!id.empty()) m_messageId = id;
        auto groups = fields.find(to_string_t("G"));
        if (groups != fields.end() && groups->second.is_string())
            m_groupsToken = to_utf8string(groups->second.as_string());
        if (flagSet(fields, "T")) m_reconnectRequested = true;
    }
    auto messages = fields.find(to_string_t("M"));
    if (messages != fields.end() && messages->second.is_array()) {
        for (const auto& message : messages->second.as_array()) {
            if (!m_onText || stopRequested()) break;
            m_onText(
                to_utf8string(message.is_string() ? message.as_string() : message.serialize()));
        }
    }
    if (flagSet(fields, "S")) confirmStart();
}

void Connection::confirmStart() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_startFinished) return;
    }
    http_response response =
        m_http->get(transportQuery("start"), pplx::cancellation_token::none()).get();
    requireOk(response, "start");
    web::json::value reply = response.extract_json(true).get();
    if (!reply.is_object() || stringField(reply.as_object(), "Response") != "started")
        throw std::runtime_error("start failed: the server did not confirm the start.");
    if (!changeState(ConnectionState::connecting, ConnectionState::connected))
        throw std::runtime_error("The connection was stopped.");
    finishStart(nullptr);
}

Connection::StreamEnd Connection::reconnect() {
    auto lostAt = steady_clock::now();
    if (!changeState(ConnectionState::connected, ConnectionState::reconnecting))
        return StreamEnd::stopped;
    if (m_onReconnecting) m_onReconnecting();
    for (int attempt = 0;; ++attempt) {
        if (attempt > 0 && waitForStop(reconnectDelay)) return StreamEnd::stopped;
        if (stopRequested()) return StreamEnd::stopped;
        milliseconds limit;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            limit = m_disconnectTimeout;
        }
        if (steady_clock::now() - lostAt > limit) {
            trace("gave up reconnecting");
            return StreamEnd::gaveUp;
        }
        try {
            http_response response = openStream("reconnect");
            if (!changeState(ConnectionState::reconnecting, ConnectionState::connected))
                return StreamEnd::stopped;
            if (m_onReconnected) m_onReconnected();
            return readStream(response);
        } catch (const std::exception& error) {
            if (stopRequested()) return StreamEnd::stopped;
            trace(std::string("reconnect failed: ") + error.what());
        }
    }
}

void Connection::stop(int timeoutSeconds) {
    ConnectionState was;
    pplx::cancellation_token_source cancel;
    std::shared_ptr<IHttpClient> http;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_state == ConnectionState::disconnected || m_stopRequested) return;
        m_stopRequested = true;
        was = m_state;
        cancel = m_streamCancel;
        http = m_http;
    }
    m_stopSignal.notify_all();
    trace("stopping");
    if (http && (was == ConnectionState::connected || was == ConnectionState::reconnecting)) {
        try {
            waitFor(http->post(transportQuery("abort"), std::string(), "text/plain; charset=utf-8"),
                    std::chrono::seconds(timeoutSeconds));
        } catch (const std::exception& error) {
            trace(std::string("abort failed: ") + error.what());
        }
    }
    cancel.cancel();
    finishStart(std::make_exception_ptr(
        std::runtime_error("The connection was stopped before it started.")));
    forceState(ConnectionState::disconnected);
    fireClosedOnce();
}

pplx::task<void> Connection::postSend(
    std::function<pplx::task<http_response>(IHttpClient&, const std::string&)> post) {
    std::string q;
    std::shared_ptr<IHttpClient> http;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_state == ConnectionState::disconnected || m_state == ConnectionState::connecting)
            return pplx::task_from_exception<void>(
                std::runtime_error("Data cannot be sent because the connection is not started."));
        http = m_http;
        q = std::string("send?transport=") + transportName +
            "&connectionToken=" + encode(m_connectionToken);
    }
    if (!m_query.empty()) q += "&" + m_query;
    try {
        // The send completes with the server's whole reply.
        return post(*http, q)
            .then([](http_response response) {
                requireOk(response, "send");
                return response.content_ready();
            })
            .then([](http_response) {});
    } catch (...) {
        return pplx::task_from_exception<void>(std::current_exception());
    }
}

pplx::task<void> Connection::send(const std::string& text) {
    return postSend([&](IHttpClient& http, const std::string& q) {
        return http.post(q, "data=" + encode(text), "text/plain; charset=utf-8");
    });
}

pplx::task<void> Connection::send(std::vector<uint8_t> bytes) {
    return postSend(
        [&](IHttpClient& http, const std::string& q) { return http.post(q, std::move(bytes)); });
}

}  // namespace relaywire::signalr
