// https sessions: the host's judgement of the server certificate (a refused
// server receives no request), which callbacks are asked, and client
// certificates.
#include "ObjectRecorder.h"
#include "TestServer.h"

#include <gtest/gtest.h>

#include <future>

using namespace relaytest;
using std::chrono::milliseconds;

namespace {

std::string lastError() {
    char text[4096];
    EXPECT_EQ(srGetLastError(text, sizeof text), 0);
    return text;
}

ServerOptions tlsOptions(bool requireClientCertificate = false) {
    const TestCertificates& c = TestCertificates::get();
    ServerOptions options;
    options.tls = true;
    options.certificateFile = c.serverCertificateFile;
    options.privateKeyFile = c.serverKeyFile;
    if (requireClientCertificate) options.clientCaFile = c.caFile;
    return options;
}

std::atomic<int> otherCallbackCalls{0};
bool otherCallback(const srCertificate*) {
    ++otherCallbackCalls;
    return false;
}

}  // namespace

class FlatCertificates : public ::testing::Test {
protected:
    void SetUp() override { FlatRecorder::get().install(); }
    void TearDown() override {
        srDisconnect();
        srSetCallbacks(nullptr);
    }
    bool connect(const TestServer& server) {
        std::u16string link = u16(server.url() + "?session=s1");
        return srConnect(link.c_str());
    }
};

TEST_F(FlatCertificates, TheHostSeesTheServerCertificate) {
    TestServer server(tlsOptions());
    ASSERT_TRUE(connect(server));
    FlatEvents e = FlatRecorder::get().snapshot();
    ASSERT_FALSE(e.certificates.empty());
    for (const auto& der : e.certificates)
        EXPECT_EQ(der, TestCertificates::get().serverCertificateDer);
    server.sendBinary({1, 2, 3});
    ASSERT_TRUE(FlatRecorder::get().waitFor([](const FlatEvents& x) { return !x.data.empty(); }));
}

TEST_F(FlatCertificates, ARefusedServerReceivesNoRequest) {
    TestServer server(tlsOptions());
    FlatRecorder::get().setVerdicts({false});
    EXPECT_FALSE(connect(server));
    EXPECT_EQ(lastError(), "NOERROR");
    FlatEvents e = FlatRecorder::get().snapshot();
    EXPECT_EQ(e.errors, std::vector<std::string>{"NOERROR"});
    EXPECT_EQ(e.certificates.size(), 1u);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(waitUntil([&] { return server.failedHandshakes() == 1; }));
}

TEST_F(FlatCertificates, ALaterRejectionDuringTheStartWins) {
    TestServer server(tlsOptions());
    FlatRecorder::get().setVerdicts({true, false});
    EXPECT_FALSE(connect(server));
    EXPECT_EQ(lastError(), "NOERROR");
    FlatEvents e = FlatRecorder::get().snapshot();
    EXPECT_EQ(e.certificates.size(), 2u);
    EXPECT_EQ(e.errors, std::vector<std::string>{"NOERROR"});
    for (const auto& r : server.requests()) EXPECT_NE(r.command, "start");
}

TEST_F(FlatCertificates, PlainHttpNeverAsks) {
    TestServer server;
    ASSERT_TRUE(connect(server));
    EXPECT_TRUE(FlatRecorder::get().snapshot().certificates.empty());
}

TEST_F(FlatCertificates, ACallbackReplacedBeforeTheHandshakeIsNotAsked) {
    TestServer server(tlsOptions());
    server.delay("accept", milliseconds(600));
    otherCallbackCalls = 0;
    auto result = std::async(std::launch::async, [&] { return connect(server); });
    std::this_thread::sleep_for(milliseconds(200));
    srCallbacks replaced = FlatRecorder::table();
    replaced.onServerCertificate = otherCallback;
    srSetCallbacks(&replaced);
    EXPECT_TRUE(result.get());
    EXPECT_TRUE(FlatRecorder::get().snapshot().certificates.empty());
    EXPECT_EQ(otherCallbackCalls, 0);
}

TEST_F(FlatCertificates, AnUntrustedServerFailsTheStart) {
    TestServer server(tlsOptions());
    const char* saved = std::getenv("SSL_CERT_FILE");
    std::string previous = saved ? saved : "";
    setenv("SSL_CERT_FILE", "/nonexistent", 1);
    EXPECT_FALSE(connect(server));
    setenv("SSL_CERT_FILE", previous.c_str(), 1);
    EXPECT_NE(lastError(), "NOERROR");
    EXPECT_TRUE(FlatRecorder::get().snapshot().certificates.empty());
    EXPECT_TRUE(server.requests().empty());
}

TEST(ObjectCertificates, ARefusalLeavesNoErrorTextAndReachesNoServer) {
    TestServer server(tlsOptions());
    auto* c = srCreateConnection();
    ObjectRecorder r;
    r.attach(*c);
    c->SetOnServerCertificate([](const srCertificate*) { return false; });
    std::u16string link = u16(server.url() + "?session=s1");
    EXPECT_FALSE(c->Connect(link.c_str()));
    EXPECT_EQ(narrow(c->GetLastErrorText()), "");
    EXPECT_EQ(r.closed, 1);
    EXPECT_TRUE(server.requests().empty());
    srDestroyConnection(c);
}

TEST(ObjectCertificates, AClientCertificateIsPresentedOnlyWhenEnabled) {
    TestServer server(tlsOptions(true));
    const TestCertificates& certs = TestCertificates::get();
    srCertificate identity{
        certs.clientCertificateDer.data(), static_cast<int32_t>(certs.clientCertificateDer.size()),
        certs.clientKeyDer.data(), static_cast<int32_t>(certs.clientKeyDer.size())};
    std::u16string link = u16(server.url() + "?session=s1");
    struct Case {
        bool use;
        const srCertificate* certificate;
        bool connects;
    };
    for (Case k :
         {Case{false, &identity, false}, Case{true, nullptr, false}, Case{true, &identity, true}}) {
        auto* c = srCreateConnection();
        c->SetUseClientCertificate(k.use);
        c->SetClientCertificate(k.certificate);
        EXPECT_EQ(c->Connect(link.c_str()), k.connects)
            << k.use << " " << (k.certificate != nullptr);
        if (!k.connects) {
            EXPECT_NE(narrow(c->GetLastErrorText()), "");
        }
        c->Disconnect();
        srDestroyConnection(c);
    }
    EXPECT_EQ(server.handshakes() > 0, true);
}

TEST(ObjectCertificates, AnUnreadableClientCertificateFailsTheConnect) {
    TestServer server(tlsOptions(true));
    const unsigned char junk[] = {1, 2, 3};
    srCertificate identity{junk, 3, junk, 3};
    auto* c = srCreateConnection();
    c->SetUseClientCertificate(true);
    c->SetClientCertificate(&identity);
    std::u16string link = u16(server.url() + "?session=s1");
    EXPECT_FALSE(c->Connect(link.c_str()));
    EXPECT_NE(narrow(c->GetLastErrorText()).find("client certificate"), std::string::npos);
    srDestroyConnection(c);
}
