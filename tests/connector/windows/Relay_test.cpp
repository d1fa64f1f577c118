// relaywire.dll under Wine against the native relay-testserver (started by
// with_relay_servers.sh): binary messages relayed between the two faces over
// HTTP, and over HTTPS with the test issuer trusted in this Wine prefix and
// the host's certificate verdicts, a stranger's certificate and a client
// certificate.
#include "relaywire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

std::wstring wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Reads a file named by a Unix path, as the script hands them over.
Bytes readUnixFile(const std::string& path) {
    std::ifstream in("Z:" + path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes v(n);
    for (auto& b : v) b = static_cast<unsigned char>(rng());
    return v;
}

std::string lastError() {
    char text[4096];
    EXPECT_EQ(srGetLastError(text, sizeof text), 0);
    return text;
}

// Collects what arrives at one receiver.
struct Inbox {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Bytes> messages;
    int closed = 0;

    void add(const unsigned char* bytes, int32_t length) {
        std::lock_guard<std::mutex> guard(lock);
        messages.emplace_back(bytes, bytes + length);
        changed.notify_all();
    }
    bool waitForCount(size_t count) {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(20),
                                [&] { return messages.size() >= count; });
    }
};

Inbox flatInbox;
void flatData(const unsigned char* bytes, int32_t length) { flatInbox.add(bytes, length); }
void flatClosed() {
    std::lock_guard<std::mutex> guard(flatInbox.lock);
    ++flatInbox.closed;
}

void objectData(void* context, const unsigned char* bytes, int32_t length) {
    static_cast<Inbox*>(context)->add(bytes, length);
}

class Relay : public ::testing::Test {
protected:
    void SetUp() override {
        url = environment("RELAY_TEST_URL");
        if (url.empty()) GTEST_SKIP() << "run through with_relay_servers.sh";
    }
    std::string url;
};

// Two connections of the object face in one session: what the sender sends
// reaches the receiver whole and in order.
void relayBetweenObjects(const std::wstring& link, const std::vector<Bytes>& sent) {
    Inbox inbox;
    INQSignalRConnection* sender = srCreateConnection();
    INQSignalRConnection* receiver = srCreateConnection();
    receiver->SetCallbackContext(&inbox);
    receiver->SetOnBinaryReceived(objectData);
    ASSERT_TRUE(receiver->Connect(link.c_str())) << receiver->GetLastErrorText();
    ASSERT_TRUE(sender->Connect(link.c_str())) << sender->GetLastErrorText();
    for (const Bytes& message : sent)
        EXPECT_TRUE(sender->SendExact(message.data(), static_cast<int32_t>(message.size())));
    ASSERT_TRUE(inbox.waitForCount(sent.size()));
    EXPECT_EQ(inbox.messages, sent);
    sender->Disconnect();
    receiver->Disconnect();
    srDestroyConnection(sender);
    srDestroyConnection(receiver);
}

TEST_F(Relay, objectFaceToObjectFace) {
    relayBetweenObjects(wide(url + "?session=objects"),
                        {randomBytes(1024, 1), randomBytes(1, 2), randomBytes(70000, 3)});
}

TEST_F(Relay, flatFaceBothWays) {
    std::wstring link = wide(url + "?session=flat");
    flatInbox.messages.clear();
    flatInbox.closed = 0;
    srCallbacks callbacks{};
    callbacks.onData = flatData;
    callbacks.onClosed = flatClosed;
    srSetCallbacks(&callbacks);
    ASSERT_TRUE(srConnect(link.c_str())) << lastError();

    Inbox objectInbox;
    INQSignalRConnection* peer = srCreateConnection();
    peer->SetCallbackContext(&objectInbox);
    peer->SetOnBinaryReceived(objectData);
    ASSERT_TRUE(peer->Connect(link.c_str()));

    Bytes toFlat = randomBytes(4096, 4), fromFlat = randomBytes(3000, 5);
    EXPECT_TRUE(peer->SendExact(toFlat.data(), static_cast<int32_t>(toFlat.size())));
    ASSERT_TRUE(flatInbox.waitForCount(1));
    EXPECT_EQ(flatInbox.messages[0], toFlat);
    EXPECT_TRUE(srSendExact(fromFlat.data(), static_cast<int32_t>(fromFlat.size())));
    ASSERT_TRUE(objectInbox.waitForCount(1));
    EXPECT_EQ(objectInbox.messages[0], fromFlat);

    srDisconnect();  // onClosed runs before it returns
    EXPECT_EQ(flatInbox.closed, 1);
    srDisconnect();
    EXPECT_EQ(flatInbox.closed, 1);
    EXPECT_FALSE(srSendExact(fromFlat.data(), 1));
    peer->Disconnect();
    srDestroyConnection(peer);
    srSetCallbacks(nullptr);
}

// Every request's handle is closed once: WinHTTP hands the same handle
// values out again at once, so a second close of a finished request's
// handle would break a request of a later session.
TEST_F(Relay, sessionAfterSessionConnects) {
    std::wstring link = wide(url + "?session=cycles");
    for (int cycle = 0; cycle < 40; ++cycle) {
        ASSERT_TRUE(srConnect(link.c_str())) << "cycle " << cycle << ": " << lastError();
        srDisconnect();
    }
}

TEST_F(Relay, refusedConnectionGoesThroughTheErrorPath) {
    srSetCallbacks(nullptr);
    EXPECT_FALSE(srConnect(L"http://127.0.0.1:1/signalr?session=s1"));
    std::string text = lastError();
    EXPECT_NE(text, "Unknown exception");
    EXPECT_NE(text, "NOERROR");
    EXPECT_FALSE(text.empty());
}

// HTTPS: the test issuer goes into this Wine prefix's own root store.
std::vector<Bytes> presented;
std::vector<bool> verdicts;
bool judge(const srCertificate* certificate) {
    presented.emplace_back(certificate->pbCertEncoded,
                           certificate->pbCertEncoded + certificate->cbCertEncoded);
    if (verdicts.empty()) return true;
    return verdicts[std::min(presented.size(), verdicts.size()) - 1];  // the last answer repeats
}

class RelayTls : public ::testing::Test {
protected:
    void SetUp() override {
        url = environment("RELAY_TEST_TLS_URL");
        if (url.empty()) GTEST_SKIP() << "run through with_relay_servers.sh";
        static bool trusted = trustTestIssuer();
        ASSERT_TRUE(trusted);
        serverCertificate = readUnixFile(environment("RELAY_TEST_SERVER_CERT"));
        ASSERT_FALSE(serverCertificate.empty());
        presented.clear();
        verdicts.clear();
    }
    static bool trustTestIssuer() {
        Bytes issuer = readUnixFile(environment("RELAY_TEST_CA"));
        HCERTSTORE root =
            CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
        if (root == nullptr || issuer.empty()) return false;
        BOOL added = CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, issuer.data(),
                                                      static_cast<DWORD>(issuer.size()),
                                                      CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
        CertCloseStore(root, 0);
        return added != FALSE;
    }
    std::string url;
    Bytes serverCertificate;
};

TEST_F(RelayTls, hookSeesTheServerCertificateAndAccepts) {
    srCallbacks callbacks{};
    callbacks.onServerCertificate = judge;
    srSetCallbacks(&callbacks);
    ASSERT_TRUE(srConnect(wide(url + "?session=tls").c_str())) << lastError();
    ASSERT_FALSE(presented.empty());
    for (const Bytes& certificate : presented) EXPECT_EQ(certificate, serverCertificate);
    srDisconnect();
    srSetCallbacks(nullptr);
}

TEST_F(RelayTls, rejectionRefusesTheSession) {
    srCallbacks callbacks{};
    callbacks.onServerCertificate = judge;
    srSetCallbacks(&callbacks);
    verdicts = {false};
    EXPECT_FALSE(srConnect(wide(url + "?session=tls").c_str()));
    EXPECT_EQ(presented.size(), 1u);
    EXPECT_EQ(lastError(), "NOERROR");
    srSetCallbacks(nullptr);
}

TEST_F(RelayTls, objectFaceRelaysOverHttps) {
    relayBetweenObjects(wide(url + "?session=tls-objects"), {randomBytes(1024, 6)});
}

TEST_F(RelayTls, aStrangersCertificateFailsTheStart) {
    std::string stranger = environment("RELAY_TEST_STRANGER_URL");
    ASSERT_FALSE(stranger.empty());
    srCallbacks callbacks{};
    callbacks.onServerCertificate = judge;
    srSetCallbacks(&callbacks);
    EXPECT_FALSE(srConnect(wide(stranger + "?session=stranger").c_str()));
    std::string error = lastError();
    EXPECT_NE(error, "NOERROR");
    EXPECT_NE(error, "");
    srSetCallbacks(nullptr);
}

// A client certificate with its key, as a host gets one from a certificate
// store: here imported from the script's PKCS #12 file.
class ClientIdentity {
public:
    ClientIdentity() {
        Bytes pfx = readUnixFile(environment("RELAY_TEST_CLIENT_PFX"));
        CRYPT_DATA_BLOB blob{static_cast<DWORD>(pfx.size()), pfx.data()};
        m_store = PFXImportCertStore(&blob, L"", CRYPT_USER_KEYSET);
        if (m_store != nullptr)
            m_certificate =
                CertFindCertificateInStore(m_store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0,
                                           CERT_FIND_ANY, nullptr, nullptr);
    }
    ~ClientIdentity() {
        if (m_certificate != nullptr) CertFreeCertificateContext(m_certificate);
        if (m_store != nullptr) CertCloseStore(m_store, 0);
    }
    const CERT_CONTEXT* certificate() const { return m_certificate; }

private:
    HCERTSTORE m_store = nullptr;
    const CERT_CONTEXT* m_certificate = nullptr;
};

TEST_F(RelayTls, aServerRequiringAClientCertificateGetsTheHostsOnlyWhenEnabled) {
    std::wstring link = wide(environment("RELAY_TEST_MTLS_URL") + "?session=mtls");
    ClientIdentity identity;
    ASSERT_NE(identity.certificate(), nullptr);
    struct Case {
        bool use;
        const srCertificate* certificate;
        bool connects;
    };
    for (Case k : {Case{false, identity.certificate(), false}, Case{true, nullptr, false},
                   Case{true, identity.certificate(), true}}) {
        INQSignalRConnection* connection = srCreateConnection();
        connection->SetUseClientCertificate(k.use);
        connection->SetClientCertificate(k.certificate);
        bool connected = connection->Connect(link.c_str());
        EXPECT_EQ(connected, k.connects) << k.use << " " << (k.certificate != nullptr);
        if (!k.connects) {
            EXPECT_NE(std::wstring(connection->GetLastErrorText()), L"");
        }
        connection->Disconnect();
        srDestroyConnection(connection);
    }
}

}  // namespace
