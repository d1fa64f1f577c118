#pragma once
// Client side of the ASP.NET SignalR persistent-connection protocol, client
// protocol 1.3, over the server-sent-events transport, with binary messages
// in both directions (event field "binary" inbound, raw POST bodies
// outbound).
//
// One worker thread per started connection reads the event stream, watches
// the keep-alive and reconnects; handlers run on it. Handlers are set before
// start.
#include "signalr/IHttpClient.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace relaywire::signalr {

enum class ConnectionState { connecting = 0, connected = 1, reconnecting = 2, disconnected = 3 };

struct StreamEvent;

class Connection : public std::enable_shared_from_this<Connection> {
public:
    using TextHandler = std::function<void(const std::string& text)>;
    using BinaryHandler =
        std::function<void(const std::string& connectionId, const std::vector<uint8_t>& bytes)>;
    using ErrorHandler =
        std::function<void(const std::string& connectionId, const std::exception& error)>;
    using StateHandler = std::function<void(ConnectionState oldState, ConnectionState newState)>;
    using EventHandler = std::function<void()>;
    using TraceWriter =
        std::function<void(int level, const std::string& connectionId, const std::string& message)>;

    // `url` must not be empty; a "/" is appended when missing. `query` is
    // appended to every request.
    static std::shared_ptr<Connection> create(std::string url, std::string query);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void setOnText(TextHandler handler) { m_onText = std::move(handler); }
    void setOnBinary(BinaryHandler handler) { m_onBinary = std::move(handler); }
    void setOnError(ErrorHandler handler) { m_onError = std::move(handler); }
    void setOnStateChanged(StateHandler handler) { m_onStateChanged = std::move(handler); }
    void setOnReconnecting(EventHandler handler) { m_onReconnecting = std::move(handler); }
    void setOnReconnected(EventHandler handler) { m_onReconnected = std::move(handler); }
    void setOnConnectionSlow(EventHandler handler) { m_onConnectionSlow = std::move(handler); }
    void setOnClosed(EventHandler handler) { m_onClosed = std::move(handler); }
    // Level 7 traces every message, 0 nothing.
    void setTraceWriter(TraceWriter writer) { m_traceWriter = std::move(writer); }
    void setTraceLevel(int level) { m_traceLevel = level; }
    void setValidateCertificates(bool validate) { m_validateCertificates = validate; }

    // Negotiates, opens the event stream and completes once the transport is
    // initialised and the server confirmed the start; fails with the error
    // otherwise. The HTTP client is initialised for this connection first.
    pplx::task<void> start(std::shared_ptr<IHttpClient> httpClient);
    // Aborts the connection; the closed handler runs before this returns.
    void stop(int timeoutSeconds);
    // Fail while Disconnected or Connecting.
    pplx::task<void> send(const std::string& text);
    pplx::task<void> send(std::vector<uint8_t> bytes);

    ConnectionState state() const;
    std::string connectionId() const;
    const std::string& url() const { return m_url; }
    const std::string& query() const { return m_query; }
    bool validateCertificates() const { return m_validateCertificates; }
    int stopTimeout() const { return 30; }

private:
    enum class StreamEnd { stopped, lost, gaveUp };

    Connection(std::string url, std::string query);
    void abandon();
    void run(std::shared_ptr<Connection> self);
    void negotiate();
    web::http::http_response openStream(const char* command);
    StreamEnd readStream(web::http::http_response response);
    StreamEnd reconnect();
    void handleEvent(const StreamEvent& event);
    void confirmStart();
    void finishStart(std::exception_ptr error);
    bool changeState(ConnectionState from, ConnectionState to);
    void forceState(ConnectionState to);
    void fireClosedOnce();
    void reportError(const std::exception& error);
    void trace(const std::string& message);
    bool stopRequested() const;
    bool waitForStop(std::chrono::milliseconds duration);
    std::string transportQuery(const char* command) const;
    pplx::task<void> postSend(
        std::function<pplx::task<web::http::http_response>(IHttpClient&, const std::string&)> post);

    const std::string m_url;
    const std::string m_query;
    bool m_validateCertificates = true;
    int m_traceLevel = 0;

    TextHandler m_onText;
    BinaryHandler m_onBinary;
    ErrorHandler m_onError;
    StateHandler m_onStateChanged;
    EventHandler m_onReconnecting, m_onReconnected, m_onConnectionSlow, m_onClosed;
    TraceWriter m_traceWriter;

    mutable std::mutex m_lock;  // guards everything below
    std::condition_variable m_stopSignal;
    ConnectionState m_state = ConnectionState::disconnected;
    bool m_stopRequested = false;
    bool m_closedFired = false;
    bool m_startFinished = false;
    bool m_reconnectRequested = false;
    std::shared_ptr<IHttpClient> m_http;
    std::thread m_worker;
    pplx::task_completion_event<void> m_started;
    pplx::cancellation_token_source m_streamCancel;
    std::string m_connectionId, m_connectionToken, m_messageId, m_groupsToken;
    std::chrono::milliseconds m_keepAliveTimeout{0};  // 0: the server sends none
    std::chrono::milliseconds m_disconnectTimeout{30000};
};

}  // namespace relaywire::signalr
