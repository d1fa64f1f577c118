#pragma once
// Shared pieces of relaywire's tests: links, certificates made with the
// openssl command, and a recorder for the flat face's callbacks.
#include "relaywire.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace relaytest {

std::u16string u16(const std::string& ascii);
std::string narrow(const srChar* text);

// Polls `condition` until it holds or `timeout` passes.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));

// A test CA, a server certificate for localhost and 127.0.0.1 signed by it,
// and a client certificate signed by it; made once per test program.
// SSL_CERT_FILE points at the CA, so the client trusts the server.
struct TestCertificates {
    std::string directory;
    std::string caFile, serverCertificateFile, serverKeyFile;
    std::vector<unsigned char> serverCertificateDer;
    std::vector<unsigned char> clientCertificateDer, clientKeyDer;
    static const TestCertificates& get();
    ~TestCertificates();  // removes the directory
};

// Everything the flat face reports, with the threads it reported on.
struct FlatEvents {
    std::vector<std::vector<uint8_t>> data;
    int closed = 0;
    std::vector<std::string> errors;
    int reconnecting = 0, reconnected = 0;
    std::vector<std::vector<unsigned char>> certificates;
    std::vector<std::thread::id> threads;  // of every callback but the certificate one
    std::thread::id closedThread;
};

class FlatRecorder {
public:
    static FlatRecorder& get();
    // Clears the record and installs the recording table.
    void install();
    // What the certificate callback answers, in turn (the last answer repeats).
    void setVerdicts(std::vector<bool> verdicts);
    FlatEvents snapshot();
    bool waitFor(const std::function<bool(const FlatEvents&)>& condition,
                 std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
    // Runs while the callback of that event is being delivered.
    std::function<void()> duringClosed;

    static srCallbacks table();
    static bool acceptAll(const srCertificate* certificate);

private:
    friend struct FlatCallbacks;
    std::mutex m_lock;
    std::condition_variable m_changed;
    FlatEvents m_events;
    std::vector<bool> m_verdicts{true};
};

}  // namespace relaytest
