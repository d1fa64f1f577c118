#pragma once
// A SignalR server for tests and demos: the server side of the classic
// persistent-connection protocol 1.3 over server-sent events, with binary
// messages (event field "binary" outbound, octet-stream POST bodies inbound),
// over HTTP or HTTPS. Binary messages a client posts are relayed to the other
// clients of its session (the "session" query parameter). Tests script it:
// send texts and binary messages, drop streams, stall keep-alives, refuse or
// delay requests, and read what the clients asked for.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace relaytest {

struct ServerOptions {
    unsigned short port = 0;  // 0: any free port
    bool tls = false;
    std::string certificateFile;  // PEM chain and key of the server (tls)
    std::string privateKeyFile;
    std::string clientCaFile;             // set: clients must present a certificate it signed
    double keepAliveTimeoutSeconds = 20;  // announced at negotiation; 0 announces none
    double keepAliveIntervalSeconds = 0;  // between keep-alives; 0: half the announced timeout
    double disconnectTimeoutSeconds = 30;
    bool recordRequests = true;  // off for long runs that read no record
    // Acknowledge every request segment at once instead of delaying the
    // acknowledgement: a client that writes a request's head and body in
    // two sends without TCP_NODELAY (WinHTTP under Wine) otherwise waits a
    // delayed-acknowledgement period (about 40 ms) per request.
    bool quickAck = false;
};

struct RecordedRequest {
    std::string method;
    std::string command;  // last path segment: negotiate, connect, reconnect, start, send, abort
    std::string rawQuery;
    std::map<std::string, std::string> query;  // decoded
    std::string contentType;
    std::string body;
};

class TestServer {
public:
    explicit TestServer(ServerOptions options = ServerOptions());
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    unsigned short port() const;
    // "http[s]://localhost:PORT/signalr"
    std::string url() const;

    // To every connection of the server.
    void sendText(const std::string& text);
    void sendBinary(const std::vector<uint8_t>& bytes);
    // Texts every new connection receives in its initialisation message.
    void sendOnConnect(const std::string& text);
    // Ends every open event stream abruptly.
    void dropStreams();
    void stallKeepAlives(bool stall);
    // Answers `command` with `status` (0 stops refusing).
    void refuse(const std::string& command, int status);
    // Waits before answering `command`; "accept" waits before reading from a
    // new connection (before the TLS handshake).
    void delay(const std::string& command, std::chrono::milliseconds wait);

    std::vector<RecordedRequest> requests() const;
    // Waits until `condition` holds for the recorded requests.
    bool waitForRequests(const std::function<bool(const std::vector<RecordedRequest>&)>& condition,
                         std::chrono::milliseconds timeout) const;
    // Waits until `count` event streams are open.
    bool waitForStreams(size_t count, std::chrono::milliseconds timeout) const;
    size_t openStreams() const;
    // Completed TLS handshakes and failed ones.
    size_t handshakes() const;
    size_t failedHandshakes() const;

    class Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace relaytest
