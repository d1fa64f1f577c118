#include "RelayTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace relaytest {

std::u16string u16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::string narrow(const srChar* text) {
    std::string out;
    for (; text && *text; ++text) out.push_back(static_cast<char>(*text));
    return out;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

namespace {

void run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("command failed: " + command);
}

std::vector<unsigned char> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>());
}

TestCertificates makeCertificates() {
    TestCertificates c;
    char pattern[] = "/tmp/relaywire-certs-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    c.directory = pattern;
    const std::string d = c.directory + "/";
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    run("openssl req -x509" + ec + " -keyout " + d + "ca.key -out " + d +
        "ca.crt -days 2 -subj /CN=relaywire-test-ca");
    std::ofstream(d + "server.ext") << "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
    run("openssl req" + ec + " -keyout " + d + "server.key -out " + d +
        "server.csr -subj /CN=localhost");
    run("openssl x509 -req -in " + d + "server.csr -CA " + d + "ca.crt -CAkey " + d +
        "ca.key -CAcreateserial -out " + d + "server.crt -days 2 -extfile " + d + "server.ext");
    run("openssl req" + ec + " -keyout " + d + "client.key -out " + d +
        "client.csr -subj /CN=relaywire-client");
    run("openssl x509 -req -in " + d + "client.csr -CA " + d + "ca.crt -CAkey " + d +
        "ca.key -CAcreateserial -out " + d + "client.crt -days 2");
    run("openssl x509 -in " + d + "server.crt -outform DER -out " + d + "server.der");
    run("openssl x509 -in " + d + "client.crt -outform DER -out " + d + "client.der");
    run("openssl pkcs8 -topk8 -nocrypt -in " + d + "client.key -outform DER -out " + d +
        "client.key.der");
    c.caFile = d + "ca.crt";
    c.serverCertificateFile = d + "server.crt";
    c.serverKeyFile = d + "server.key";
    c.serverCertificateDer = readFile(d + "server.der");
    c.clientCertificateDer = readFile(d + "client.der");
    c.clientKeyDer = readFile(d + "client.key.der");
    setenv("SSL_CERT_FILE", c.caFile.c_str(), 1);
    return c;
}

}  // namespace

TestCertificates::~TestCertificates() {
    std::error_code ignored;
    if (!directory.empty()) std::filesystem::remove_all(directory, ignored);
}

const TestCertificates& TestCertificates::get() {
    static const TestCertificates certificates = makeCertificates();
    return certificates;
}

struct FlatCallbacks {
    template <class F>
    static void record(F&& change) {
        FlatRecorder& r = FlatRecorder::get();
        {
            std::lock_guard<std::mutex> guard(r.m_lock);
            r.m_events.threads.push_back(std::this_thread::get_id());
            change(r.m_events);
        }
        r.m_changed.notify_all();
    }
    static void onData(const unsigned char* bytes, int32_t length) {
        record([&](FlatEvents& e) { e.data.emplace_back(bytes, bytes + length); });
    }
    static void onClosed() {
        FlatRecorder& r = FlatRecorder::get();
        if (r.duringClosed) r.duringClosed();
        record([](FlatEvents& e) {
            ++e.closed;
            e.closedThread = std::this_thread::get_id();
        });
    }
    static void onError(const std::exception* error) {
        record([&](FlatEvents& e) { e.errors.push_back(error->what()); });
    }
    static void onReconnecting() {
        record([](FlatEvents& e) { ++e.reconnecting; });
    }
    static void onReconnected() {
        record([](FlatEvents& e) { ++e.reconnected; });
    }
    static bool onServerCertificate(const srCertificate* certificate) {
        FlatRecorder& r = FlatRecorder::get();
        bool verdict;
        {
            std::lock_guard<std::mutex> guard(r.m_lock);
            r.m_events.certificates.emplace_back(
                certificate->certificate,
                certificate->certificate + certificate->certificateLength);
            verdict = r.m_verdicts.front();
            if (r.m_verdicts.size() > 1) r.m_verdicts.erase(r.m_verdicts.begin());
        }
        r.m_changed.notify_all();
        return verdict;
    }
};

FlatRecorder& FlatRecorder::get() {
    static FlatRecorder recorder;
    return recorder;
}

srCallbacks FlatRecorder::table() {
    return srCallbacks{
        FlatCallbacks::onData,  FlatCallbacks::onClosed,       FlatCallbacks::onServerCertificate,
        FlatCallbacks::onError, FlatCallbacks::onReconnecting, FlatCallbacks::onReconnected};
}

bool FlatRecorder::acceptAll(const srCertificate*) { return true; }

void FlatRecorder::install() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_events = FlatEvents();
        m_verdicts = {true};
    }
    duringClosed = nullptr;
    srCallbacks callbacks = table();
    srSetCallbacks(&callbacks);
}

void FlatRecorder::setVerdicts(std::vector<bool> verdicts) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_verdicts = std::move(verdicts);
}

FlatEvents FlatRecorder::snapshot() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_events;
}

bool FlatRecorder::waitFor(const std::function<bool(const FlatEvents&)>& condition,
                           std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, timeout, [&] { return condition(m_events); });
}

}  // namespace relaytest
