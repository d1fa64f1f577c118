/*
 * Runs a loopback HTTP or HTTPS server that plays the server side of an event-stream relay
 * protocol for tests. The constructor binds and listens, an accept thread hands each connection to
 * its own worker thread, and each request is handled by the last segment of its path: negotiate
 * creates a peer and its token, connect and reconnect turn the connection into a chunked event
 * stream, send relays binary bodies to other peers in the same session, and abort ends a peer. All
 * shared state sits behind one mutex, and one condition variable wakes both the stream loops and
 * the test's wait calls. The public methods let a test push events, refuse or delay commands, end
 * streams and inspect what was received.
 */
#include "TestServer.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

namespace relaytest {

namespace net = boost::asio;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

namespace {

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
    return out + "\"";
}

std::string base64(const std::vector<uint8_t>& bytes) {
    // The buffer holds 4 output characters per started 3-byte group plus room for the NUL that
    // EVP_EncodeBlock writes; for 4 bytes that is 4*2+1 = 9, and the resize to the returned 8
    // drops the NUL.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]), bytes.data(),
                            static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

// '+' becomes a space and %XX becomes its byte, while a '%' without two hex digits is kept
// literally; for example, "a%2Fb+c" becomes "a/b c".
std::string percentDecode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out.push_back(' ');
        } else if (s[i] == '%' && i + 2 < s.size() + 0 &&
                   std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// Splits on '&' and then at the first '=' in each piece. A key without '=' maps to "", empty
// pieces are skipped, a repeated key keeps its last value, and an empty query gives an empty map.
std::map<std::string, std::string> parseQuery(const std::string& raw) {
    std::map<std::string, std::string> query;
    size_t start = 0;
    while (start <= raw.size() && !raw.empty()) {
        size_t end = raw.find('&', start);
        if (end == std::string::npos) end = raw.size();
        std::string pair = raw.substr(start, end - start);
        size_t eq = pair.find('=');
        if (!pair.empty())
            query[percentDecode(pair.substr(0, eq))] =
                eq == std::string::npos ? "" : percentDecode(pair.substr(eq + 1));
        start = end + 1;
    }
    return query;
}

// One client connection of the protocol, known by its token.
struct Peer {
    // The ConnectionId that negotiate returned for this peer.
    std::string id;
    // The negotiate request's "session" value; binary sends are relayed only between peers with
    // the same session.
    std::string session;
    std::deque<std::string> outbox;  // event-stream events not yet written
    // serveStream and abort both increment this, so an older stream sees a number that is no
    // longer its own and ends.
    unsigned streamGeneration = 0;   // the newest stream serves the peer
    // An aborted peer's requests get 400, and it receives no more events.
    bool aborted = false;
};

}  // namespace

// Holds everything the server shares between the accept thread, the connection workers and the
// test's calls.
class TestServer::Impl {
public:
    explicit Impl(ServerOptions options);
    ~Impl();

    ServerOptions options;
    net::io_context io;
    tcp::acceptor acceptor{io};
    std::unique_ptr<net::ssl::context> tls;
    std::thread acceptThread;

    // Guards every field below that changes after construction.
    mutable std::mutex lock;
    // Notified on each change that a stream loop or a wait call may be watching: queued events,
    // recorded requests, stream counts, drops and stopping.
    mutable std::condition_variable changed;
    bool stopping = false;
    bool stallKeepAlives = false;
    // Each stream saves this value when it opens, and dropStreams increments it to end every
    // stream that is currently open.
    unsigned dropGeneration = 0;
    int nextPeer = 0;
    // Shared by all peers, so event ids increase across the whole server.
    long nextMessageId = 0;
    std::map<std::string, Peer> peers;  // by token
    // Texts carried in the first event of every later initial connect.
    std::vector<std::string> onConnect;
    // Maps a command to the HTTP status that replaces its normal handling.
    std::map<std::string, int> refused;
    // Maps a command to a sleep before it is handled; the key "accept" delays each new connection.
    std::map<std::string, milliseconds> delays;
    std::vector<RecordedRequest> recorded;
    size_t openStreams = 0;
    size_t handshakes = 0, failedHandshakes = 0;
    // Native handles of the live connections, shut down by the destructor so that blocked reads
    // fail.
    std::set<int> sockets;
    struct Worker {
        std::thread thread;
        // Set by the worker when it finishes, so acceptLoop can join it without blocking.
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Worker> workers;

    void acceptLoop();
    void serve(tcp::socket socket);
    template <class Stream>
    void serveRequests(Stream& stream);
    template <class Stream>
    bool handle(Stream& stream, const http::request<http::string_body>& request);
    template <class Stream>
    void serveStream(Stream& stream, const std::string& token, bool initial);
    // The caller must hold lock.
    void enqueueLocked(Peer& peer, const std::string& event) {
        peer.outbox.push_back(event);
        changed.notify_all();
    }
    // A text event carries the same id in its "id:" line and in C; for example, the first message
    // "hi" gives "id: 1\ndata: {\"C\":\"1\",\"M\":[\"hi\"]}\n\n".
    std::string textEventLocked(const std::string& text) {
        std::string id = std::to_string(++nextMessageId);
        return "id: " + id + "\ndata: {\"C\":\"" + id + "\",\"M\":[" + jsonString(text) + "]}\n\n";
    }
    std::string binaryEventLocked(const std::vector<uint8_t>& bytes) {
        return "id: " + std::to_string(++nextMessageId) + "\nbinary: " + base64(bytes) + "\n\n";
    }
    // Takes lock itself, so it must be called without holding it, and it returns 0 for a command
    // with no delay.
    milliseconds delayFor(const std::string& command) {
        std::lock_guard<std::mutex> guard(lock);
        auto it = delays.find(command);
        return it == delays.end() ? milliseconds(0) : it->second;
    }
};

// With a client CA file set, the TLS handshake requires and verifies a client certificate.
TestServer::Impl::Impl(ServerOptions opts) : options(std::move(opts)) {
    if (options.tls) {
        tls = std::make_unique<net::ssl::context>(net::ssl::context::tls_server);
        tls->use_certificate_chain_file(options.certificateFile);
        tls->use_private_key_file(options.privateKeyFile, net::ssl::context::pem);
        if (!options.clientCaFile.empty()) {
            tls->load_verify_file(options.clientCaFile);
            tls->set_verify_mode(net::ssl::verify_peer | net::ssl::verify_fail_if_no_peer_cert);
        }
    }
    // Binds to loopback only, and a port of 0 lets the system choose one, which port() then
    // reports.
    tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), options.port);
    acceptor.open(endpoint.protocol());
    acceptor.set_option(net::socket_base::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen();
    // The accept thread starts only after listen, so connections are accepted only once the server
    // is fully set up.
    acceptThread = std::thread([this] { acceptLoop(); });
}

// Setting stopping and shutting down the connection sockets unblocks reads and wakes the stream
// loops. Shutting down the acceptor then makes accept return, so acceptLoop sees stopping and
// exits. Only after that are the workers joined, because acceptLoop is the only other code that
// changes the workers list.
TestServer::Impl::~Impl() {
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
        for (int fd : sockets) ::shutdown(fd, SHUT_RDWR);
        changed.notify_all();
    }
    ::shutdown(acceptor.native_handle(), SHUT_RDWR);
    acceptThread.join();
    for (Worker& w : workers) w.thread.join();
}

void TestServer::Impl::acceptLoop() {
    for (;;) {
        boost::system::error_code ec;
        tcp::socket socket(io);
        // accept blocks without the lock; a failure while the server is not stopping is simply
        // retried.
        acceptor.accept(socket, ec);
        std::lock_guard<std::mutex> guard(lock);
        if (stopping) return;
        if (ec) continue;
        // Finished connections are joined as new ones arrive.
        for (auto it = workers.begin(); it != workers.end();) {
            if (it->done->load()) {
                it->thread.join();
                it = workers.erase(it);
            } else {
                ++it;
            }
        }
        auto done = std::make_shared<std::atomic<bool>>(false);
        // The socket is registered under the lock before its thread starts, so the destructor
        // always sees it.
        sockets.insert(socket.native_handle());
        workers.push_back({std::thread([this, done, s = std::move(socket)]() mutable {
                               // The handle is saved before the socket is moved into serve, so it
                               // can still be removed from sockets afterwards.
                               int fd = s.native_handle();
                               serve(std::move(s));
                               {
                                   std::lock_guard<std::mutex> g(lock);
                                   sockets.erase(fd);
                               }
                               done->store(true);
                           }),
                           done});
    }
}

void TestServer::Impl::serve(tcp::socket socket) {
    std::this_thread::sleep_for(delayFor("accept"));
    if (!tls) {
        serveRequests(socket);
    } else {
        net::ssl::stream<tcp::socket> stream(std::move(socket), *tls);
        boost::system::error_code ec;
        stream.handshake(net::ssl::stream_base::server, ec);
        {
            std::lock_guard<std::mutex> guard(lock);
            // Each handshake adds to exactly one of the two counters, depending on whether it
            // failed.
            ++(ec ? failedHandshakes : handshakes);
        }
        if (!ec) serveRequests(stream);
        ::shutdown(stream.next_layer().native_handle(), SHUT_RDWR);
        return;
    }
    ::shutdown(socket.native_handle(), SHUT_RDWR);
}

namespace {
// These overloads let the serveRequests template reach the file descriptor of either kind of
// stream.
int socketOf(tcp::socket& socket) { return socket.native_handle(); }
int socketOf(net::ssl::stream<tcp::socket>& stream) { return stream.next_layer().native_handle(); }
}  // namespace

template <class Stream>
void TestServer::Impl::serveRequests(Stream& stream) {
    // The buffer is kept across requests, so bytes already read for the next request are not lost.
    boost::beast::flat_buffer buffer;
    for (;;) {
        http::request<http::string_body> request;
        boost::system::error_code ec;
        if (options.quickAck) {
            // Linux leaves quick-acknowledgement mode by itself: set again
            // before every request.
            int on = 1;
            ::setsockopt(socketOf(stream), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
        }
        http::read(stream, buffer, request, ec);
        if (ec) return;
        // The loop ends on a read error or when handle says the connection should not continue.
        if (!handle(stream, request)) return;
    }
}

template <class Stream>
bool TestServer::Impl::handle(Stream& stream, const http::request<http::string_body>& request) {
    std::string target(request.target());
    size_t mark = target.find('?');
    std::string path = target.substr(0, mark);
    RecordedRequest record;
    record.method = std::string(request.method_string());
    // For "/signalr/send?connectionToken=tok%2B%2F%3D1", command is "send" and the decoded token
    // is "tok+/=1". A raw '+' would decode to a space, so the client must encode the token.
    record.command = path.substr(path.rfind('/') + 1);
    record.rawQuery = mark == std::string::npos ? "" : target.substr(mark + 1);
    record.query = parseQuery(record.rawQuery);
    record.contentType = std::string(request[http::field::content_type]);
    record.body = request.body();
    const std::string& command = record.command;
    std::string token =
        record.query.count("connectionToken") ? record.query["connectionToken"] : "";

    // The per-command delay is taken before the lock, so other connections keep running meanwhile.
    std::this_thread::sleep_for(delayFor(command));
    http::response<http::string_body> response{http::status::ok, request.version()};
    response.set(http::field::content_type, "application/json; charset=UTF-8");
    response.keep_alive(request.keep_alive());
    bool opensStream = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        // The request is recorded before any decision, so refused and rejected requests are
        // recorded too.
        if (options.recordRequests) recorded.push_back(record);
        changed.notify_all();
        auto refusal = refused.find(command);
        auto peer = peers.find(token);
        // Refusal is checked first and so applies even to negotiate. Then a missing or aborted
        // token gets 400, and a valid token with an unknown command gets 404.
        if (refusal != refused.end()) {
            response.result(static_cast<unsigned>(refusal->second));
        } else if (command == "negotiate") {
            // For example, the third negotiate creates the token "tok+/=3" and the id "id-3".
            // KeepAliveTimeout is null when the option is not above 0.
            std::string number = std::to_string(++nextPeer);
            // A token that needs URL encoding.
            std::string newToken = "tok+/=" + number;
            Peer& p = peers[newToken];
            p.id = "id-" + number;
            p.session = record.query["session"];
            std::string keepAlive = options.keepAliveTimeoutSeconds > 0
                                        ? std::to_string(options.keepAliveTimeoutSeconds)
                                        : std::string("null");
            response.body() =
                "{\"Url\":\"/signalr\",\"ConnectionToken\":" + jsonString(newToken) +
                ",\"ConnectionId\":" + jsonString(p.id) + ",\"KeepAliveTimeout\":" + keepAlive +
                ",\"DisconnectTimeout\":" + std::to_string(options.disconnectTimeoutSeconds) +
                ",\"ConnectionTimeout\":110.0,\"TryWebSockets\":false,\"ProtocolVersion\":\"1.3\","
                "\"TransportConnectTimeout\":5.0,\"LongPollDelay\":0.0}";
        } else if (peer == peers.end() || peer->second.aborted) {
            response.result(http::status::bad_request);
        } else if (command == "connect" || command == "reconnect") {
            // No response is written here: serveStream sends its own header, and the connection
            // ends after the stream.
            opensStream = true;
        } else if (command == "start") {
            response.body() = "{\"Response\":\"started\"}";
        } else if (command == "send") {
            // Only octet-stream bodies are relayed, and only to the other non-aborted peers in the
            // sender's session; the sender always gets "null".
            if (record.contentType == "application/octet-stream") {
                std::vector<uint8_t> bytes(record.body.begin(), record.body.end());
                for (auto& [otherToken, other] : peers)
                    if (otherToken != token && !other.aborted &&
                        other.session == peer->second.session)
                        enqueueLocked(other, binaryEventLocked(bytes));
            }
            response.body() = "null";
        } else if (command == "abort") {
            // Incrementing the generation ends the peer's stream. When requests are recorded the
            // entry is kept, so later requests with its token still get 400.
            peer->second.aborted = true;
            ++peer->second.streamGeneration;
            changed.notify_all();
            if (!options.recordRequests) peers.erase(peer);
        } else {
            response.result(http::status::not_found);
        }
    }
    if (opensStream) {
        serveStream(stream, token, command == "connect");
        return false;
    }
    response.prepare_payload();
    boost::system::error_code ec;
    http::write(stream, response, ec);
    // The connection continues only if the write succeeded and the client asked for keep-alive.
    return !ec && request.keep_alive();
}

template <class Stream>
void TestServer::Impl::serveStream(Stream& stream, const std::string& token, bool initial) {
    // The stream is always sent as chunked HTTP/1.1 with text/event-stream content.
    http::response<http::empty_body> header{http::status::ok, 11};
    header.set(http::field::content_type, "text/event-stream");
    header.set(http::field::cache_control, "no-cache");
    header.chunked(true);
    http::response_serializer<http::empty_body> serializer{header};
    boost::system::error_code ec;
    http::write_header(stream, serializer, ec);
    if (ec) return;

    std::string first = "data: initialized\n\n";
    unsigned generation, drops;
    {
        std::lock_guard<std::mutex> guard(lock);
        Peer& peer = peers[token];
        // Taking a new generation ends any older stream still serving this token.
        generation = ++peer.streamGeneration;
        drops = dropGeneration;
        // Only an initial connect gets the extra event with S:1 and the onConnect texts; a
        // reconnect gets only "initialized".
        if (initial) {
            std::string messages;
            for (const std::string& text : onConnect)
                messages += (messages.empty() ? "" : ",") + jsonString(text);
            std::string id = std::to_string(++nextMessageId);
            first +=
                "id: " + id + "\ndata: {\"C\":\"" + id + "\",\"S\":1,\"M\":[" + messages + "]}\n\n";
        }
        ++openStreams;
        changed.notify_all();
    }
    // When no interval is set, half the timeout is used; for example, a 10 s timeout gives 5000
    // ms. A result of 0 means no keep-alives, and the loop then rechecks every 500 ms.
    double intervalSeconds = options.keepAliveIntervalSeconds > 0
                                 ? options.keepAliveIntervalSeconds
                                 : options.keepAliveTimeoutSeconds / 2;
    auto interval = milliseconds(static_cast<long long>(intervalSeconds * 1000));
    net::write(stream, http::make_chunk(net::buffer(first)), ec);
    auto nextKeepAlive = steady_clock::now() + interval;
    while (!ec) {
        std::vector<std::string> events;
        {
            std::unique_lock<std::mutex> guard(lock);
            // The peer may go (an abort) while the lock is released.
            auto current = [&]() -> Peer* {
                auto it = peers.find(token);
                return it == peers.end() ? nullptr : &it->second;
            };
            auto ended = [&] {
                Peer* p = current();
                return stopping || p == nullptr || p->streamGeneration != generation ||
                       dropGeneration != drops;
            };
            auto wake =
                interval.count() > 0 ? nextKeepAlive : steady_clock::now() + milliseconds(500);
            // Wakes when a keep-alive is due, when the stream has ended or when events are queued.
            changed.wait_until(guard, wake, [&] { return ended() || !current()->outbox.empty(); });
            if (ended()) break;
            Peer& peer = *current();
            // The outbox is emptied under the lock but written after the lock is released, so a
            // slow client does not block other threads.
            events.assign(peer.outbox.begin(), peer.outbox.end());
            peer.outbox.clear();
            if (interval.count() > 0 && steady_clock::now() >= nextKeepAlive) {
                nextKeepAlive = steady_clock::now() + interval;
                // While keep-alives are stalled the timer still moves on, so they resume one
                // interval later instead of all at once.
                if (!stallKeepAlives) events.push_back("data: {}\n\n");
            }
        }
        for (const std::string& event : events) {
            net::write(stream, http::make_chunk(net::buffer(event)), ec);
            if (ec) break;
        }
    }
    // Every exit after the header was written comes here, including write failures, so openStreams
    // stays accurate.
    std::lock_guard<std::mutex> guard(lock);
    --openStreams;
    changed.notify_all();
}

TestServer::TestServer(ServerOptions options)
    : m_impl(std::make_unique<Impl>(std::move(options))) {}
TestServer::~TestServer() = default;

// Reports the port actually bound, which matters when the system chose it.
unsigned short TestServer::port() const { return m_impl->acceptor.local_endpoint().port(); }

std::string TestServer::url() const {
    return std::string(m_impl->options.tls ? "https" : "http") +
           "://localhost:" + std::to_string(port()) + "/signalr";
}

// Each non-aborted peer gets its own event with its own id. Events for a peer with no open stream
// wait in its outbox until a stream opens.
void TestServer::sendText(const std::string& text) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    for (auto& entry : m_impl->peers)
        if (!entry.second.aborted)
            m_impl->enqueueLocked(entry.second, m_impl->textEventLocked(text));
}

void TestServer::sendBinary(const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    for (auto& entry : m_impl->peers)
        if (!entry.second.aborted)
            m_impl->enqueueLocked(entry.second, m_impl->binaryEventLocked(bytes));
}

// Affects only later initial connects, and texts accumulate across calls.
void TestServer::sendOnConnect(const std::string& text) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    m_impl->onConnect.push_back(text);
}

// Ends every open stream, but the peers remain, so clients can reconnect with the same token.
void TestServer::dropStreams() {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    ++m_impl->dropGeneration;
    m_impl->changed.notify_all();
}

void TestServer::stallKeepAlives(bool stall) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    m_impl->stallKeepAlives = stall;
}

// A status of 0 removes the refusal, and any other status replaces the earlier one.
void TestServer::refuse(const std::string& command, int status) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    if (status == 0)
        m_impl->refused.erase(command);
    else
        m_impl->refused[command] = status;
}

void TestServer::delay(const std::string& command, milliseconds wait) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    m_impl->delays[command] = wait;
}

// Returns a copy taken under the lock; it stays empty unless recordRequests is set.
std::vector<RecordedRequest> TestServer::requests() const {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    return m_impl->recorded;
}

// The condition is evaluated under the lock on every notification, and the call returns false if
// it still fails at the timeout.
bool TestServer::waitForRequests(
    const std::function<bool(const std::vector<RecordedRequest>&)>& condition,
    milliseconds timeout) const {
    std::unique_lock<std::mutex> guard(m_impl->lock);
    return m_impl->changed.wait_for(guard, timeout, [&] { return condition(m_impl->recorded); });
}

// Waits for an exact count, so it also serves to wait for streams to close.
bool TestServer::waitForStreams(size_t count, milliseconds timeout) const {
    std::unique_lock<std::mutex> guard(m_impl->lock);
    return m_impl->changed.wait_for(guard, timeout, [&] { return m_impl->openStreams == count; });
}

size_t TestServer::openStreams() const {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    return m_impl->openStreams;
}

size_t TestServer::handshakes() const {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    return m_impl->handshakes;
}

size_t TestServer::failedHandshakes() const {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    return m_impl->failedHandshakes;
}

}  // namespace relaytest
