// The flat face against the test server: session life, control texts, errors,
// the last-error buffer and the threads callbacks arrive on.
#include "RelayTestSupport.h"
#include "StringTable.h"
#include "TestServer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <random>

using namespace relaytest;
using std::chrono::milliseconds;

namespace {

std::string message(int id) {
    char text[relaywire::messageBufferSize];
    relaywire::loadMessageString(id, text, sizeof text);
    return text;
}

std::string lastError() {
    char text[4096];
    EXPECT_EQ(srGetLastError(text, sizeof text), 0);
    return text;
}

std::vector<uint8_t> randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

std::string percentDecoded(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// The texts the client sent back, decoded from their "data=" bodies.
std::vector<std::string> echoedTexts(const std::vector<RecordedRequest>& requests) {
    std::vector<std::string> texts;
    for (const auto& r : requests)
        if (r.command == "send" && r.contentType.rfind("text/plain", 0) == 0 &&
            r.body.rfind("data=", 0) == 0)
            texts.push_back(percentDecoded(r.body.substr(5)));
    return texts;
}

std::vector<std::string> sentBodies(const TestServer& server) {
    std::vector<std::string> bodies;
    for (const auto& r : server.requests())
        if (r.command == "send" && r.contentType == "application/octet-stream")
            bodies.push_back(r.body);
    return bodies;
}

}  // namespace

class FlatSession : public ::testing::Test {
protected:
    void SetUp() override {
        FlatRecorder::get().install();
        ServerOptions options;
        options.disconnectTimeoutSeconds = 2;
        server = std::make_unique<TestServer>(options);
    }
    void TearDown() override {
        srDisconnect();
        srSetCallbacks(nullptr);
        server.reset();
    }
    std::u16string link(const std::string& query = "session=s1") {
        return u16(server->url() + "?" + query);
    }
    bool connect(const std::string& query = "session=s1") {
        std::u16string l = link(query);
        return srConnect(l.c_str());
    }
    std::unique_ptr<TestServer> server;
};

TEST_F(FlatSession, BinaryMessagesTravelBothWaysUnchanged) {
    ASSERT_TRUE(connect());
    const std::vector<std::vector<uint8_t>> messages = {randomBytes(1, 1), randomBytes(1000, 2),
                                                        randomBytes(65536, 3), randomBytes(3, 4)};
    for (const auto& m : messages) server->sendBinary(m);
    ASSERT_TRUE(FlatRecorder::get().waitFor(
        [&](const FlatEvents& e) { return e.data.size() == messages.size(); }));
    EXPECT_EQ(FlatRecorder::get().snapshot().data, messages);

    for (const auto& m : messages)
        EXPECT_TRUE(srSendExact(m.data(), static_cast<int32_t>(m.size())));
    std::vector<std::string> expected;
    for (const auto& m : messages) expected.emplace_back(m.begin(), m.end());
    EXPECT_EQ(sentBodies(*server), expected);
}

TEST_F(FlatSession, EveryRequestCarriesTheLinkQueryAndProtocol) {
    ASSERT_TRUE(connect("session=s1&agent=a%20b"));
    uint8_t byte = 7;
    ASSERT_TRUE(srSendExact(&byte, 1));
    srDisconnect();
    ASSERT_TRUE(server->waitForRequests(
        [](const std::vector<RecordedRequest>& r) {
            return !r.empty() && r.back().command == "abort";
        },
        milliseconds(5000)));
    std::vector<std::string> commands;
    for (const auto& r : server->requests()) {
        commands.push_back(r.command);
        EXPECT_EQ(r.query.at("session"), "s1") << r.command;
        EXPECT_EQ(r.query.at("agent"), "a b") << r.command;
        if (r.command != "negotiate") {
            EXPECT_EQ(r.query.at("transport"), "serverSentEvents") << r.command;
            // The token holds '+', '/' and '=', which only survive encoded.
            EXPECT_EQ(r.query.at("connectionToken"), "tok+/=1") << r.command;
        }
        if (r.command != "send") {
            EXPECT_EQ(r.query.at("clientProtocol"), "1.3") << r.command;
        }
    }
    EXPECT_EQ(commands,
              (std::vector<std::string>{"negotiate", "connect", "start", "send", "abort"}));
}

TEST_F(FlatSession, SessionRefusalsFailTheConnectWithTheirMessage) {
    struct Case {
        std::vector<std::string> texts;
        int message;
    };
    const Case cases[] = {
        {{"nosession"}, relaywire::msgNoSession},
        {{"sessioninuse"}, relaywire::msgSessionInUse},
        {{"nosession", "sessioninuse"}, relaywire::msgSessionInUse},
        {{"sessioninuse", "nosession"}, relaywire::msgSessionInUse},
    };
    for (const Case& c : cases) {
        SetUp();
        for (const auto& t : c.texts) server->sendOnConnect(t);
        EXPECT_FALSE(connect());
        FlatEvents e = FlatRecorder::get().snapshot();
        EXPECT_EQ(e.closed, 1) << c.texts[0];
        EXPECT_EQ(e.errors, std::vector<std::string>{message(c.message)}) << c.texts[0];
        EXPECT_EQ(lastError(), message(c.message));
        uint8_t byte = 1;
        EXPECT_FALSE(srSendExact(&byte, 1));  // no session was kept
        TearDown();
    }
}

TEST_F(FlatSession, MessageStringsAreTheLibrarysOwn) {
    EXPECT_EQ(message(101), "The session link is not formatted correctly");
    EXPECT_EQ(message(102), "The requested session does not exist or has expired.");
    EXPECT_EQ(message(103), "Another VSL agent is already connected to this session.");
    EXPECT_EQ(message(104), "");
}

TEST_F(FlatSession, MalformedLinksFailWithoutARequest) {
    const std::string url = server->url();
    const std::string links[] = {"", url, "?session=s1", url + "?"};
    for (const std::string& l : links) {
        FlatRecorder::get().install();
        std::u16string wide = u16(l);
        EXPECT_FALSE(srConnect(wide.c_str())) << l;
        EXPECT_EQ(lastError(), message(relaywire::msgMalformedLink)) << l;
        EXPECT_EQ(FlatRecorder::get().snapshot().errors.size(), 1u) << l;
    }
    EXPECT_FALSE(srConnect(nullptr));
    EXPECT_EQ(lastError(), message(relaywire::msgMalformedLink));
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(FlatSession, ExitClosesForTheHostButKeepsTheSession) {
    ASSERT_TRUE(connect());
    server->sendText("Exit");
    server->sendText("exit");
    ASSERT_TRUE(FlatRecorder::get().waitFor([](const FlatEvents& e) { return e.closed > 0; }));
    std::vector<uint8_t> marker = {1, 2, 3};
    server->sendBinary(marker);
    ASSERT_TRUE(FlatRecorder::get().waitFor([](const FlatEvents& e) { return !e.data.empty(); }));
    EXPECT_EQ(FlatRecorder::get().snapshot().closed, 1);  // "Exit" did nothing
    EXPECT_TRUE(srSendExact(marker.data(), 3));
}

TEST_F(FlatSession, TimestampTextsAreEchoedOnlyOnceConnected) {
    server->sendOnConnect("timestamp|early");
    ASSERT_TRUE(connect());
    server->sendText("x timestamp|42 y");
    ASSERT_TRUE(server->waitForRequests(
        [](const std::vector<RecordedRequest>& r) { return !echoedTexts(r).empty(); },
        milliseconds(5000)));
    EXPECT_EQ(echoedTexts(server->requests()), std::vector<std::string>{"x timestamp|42 y"});
}

TEST_F(FlatSession, SendAfterNoSessionDeliversButReportsFalse) {
    ASSERT_TRUE(connect());
    server->sendText("nosession");
    std::vector<uint8_t> marker = {9};
    server->sendBinary(marker);  // arrives after the text has been handled
    ASSERT_TRUE(FlatRecorder::get().waitFor([](const FlatEvents& e) { return !e.data.empty(); }));
    std::vector<uint8_t> payload = {4, 5, 6};
    EXPECT_FALSE(srSendExact(payload.data(), 3));
    EXPECT_EQ(sentBodies(*server), std::vector<std::string>{"\x04\x05\x06"});
    // The session is no longer connected, so disconnecting does nothing.
    srDisconnect();
    EXPECT_EQ(FlatRecorder::get().snapshot().closed, 0);
    // Ending the stream for good closes it.
    server->refuse("reconnect", 503);
    server->dropStreams();
    EXPECT_TRUE(FlatRecorder::get().waitFor([](const FlatEvents& e) { return e.closed == 1; }));
}

TEST_F(FlatSession, SendBeforeAnySessionFailsSilently) {
    uint8_t byte = 0;
    EXPECT_FALSE(srSendExact(&byte, 1));
    EXPECT_TRUE(FlatRecorder::get().snapshot().errors.empty());
}

TEST_F(FlatSession, DisconnectRunsOnClosedOnTheCallingThreadOnce) {
    ASSERT_TRUE(connect());
    bool reentered = false;
    // The closed callback calls back into the library, which takes the
    // session lock the disconnecting thread already holds.
    FlatRecorder::get().duringClosed = [&] {
        uint8_t byte = 0;
        srSendExact(&byte, 1);
        char text[64];
        srGetLastError(text, sizeof text);
        reentered = true;
    };
    srDisconnect();
    FlatEvents e = FlatRecorder::get().snapshot();
    EXPECT_TRUE(reentered);
    EXPECT_EQ(e.closed, 1);
    EXPECT_EQ(e.closedThread, std::this_thread::get_id());
    srDisconnect();
    EXPECT_EQ(FlatRecorder::get().snapshot().closed, 1);
}

TEST_F(FlatSession, ServerEventsArriveOnWorkerThreads) {
    ASSERT_TRUE(connect());
    server->sendBinary({1});
    server->sendText("exit");
    ASSERT_TRUE(FlatRecorder::get().waitFor(
        [](const FlatEvents& e) { return e.closed == 1 && !e.data.empty(); }));
    for (auto id : FlatRecorder::get().snapshot().threads)
        EXPECT_NE(id, std::this_thread::get_id());
}

TEST_F(FlatSession, ARefusedStartIsReportedOnTheCallingThread) {
    struct Case {
        const char* command;
        int status;
    };
    for (Case c : {Case{"negotiate", 500}, Case{"connect", 403}, Case{"start", 404}}) {
        SetUp();
        server->refuse(c.command, c.status);
        EXPECT_FALSE(connect());
        FlatEvents e = FlatRecorder::get().snapshot();
        ASSERT_EQ(e.errors.size(), 1u) << c.command;
        EXPECT_NE(e.errors[0].find(std::to_string(c.status)), std::string::npos) << e.errors[0];
        EXPECT_EQ(lastError(), e.errors[0]);
        EXPECT_EQ(e.threads, std::vector<std::thread::id>{std::this_thread::get_id()});
        TearDown();
    }
}

TEST_F(FlatSession, ConnectStartsFromACleanSession) {
    ASSERT_TRUE(connect());
    ASSERT_TRUE(connect("session=s2"));
    // The first session was stopped by the second connect.
    EXPECT_EQ(FlatRecorder::get().snapshot().closed, 1);
    ASSERT_TRUE(server->waitForStreams(1, milliseconds(5000)));
    uint8_t byte = 3;
    EXPECT_TRUE(srSendExact(&byte, 1));
    EXPECT_EQ(server->requests().back().query.at("session"), "s2");
}

TEST(FlatLastError, BufferRulesAndInitialText) {
    // A fresh process: no error has been reported yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            char text[64];
            bool ok = srGetLastError(text, sizeof text) == 0 &&
                      std::strcmp(text, "Unknown exception") == 0;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");

    const std::string initial = "Unknown exception";
    char text[64];
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(srGetLastError(nullptr, 10), EINVAL);
    EXPECT_EQ(srGetLastError(text, 0), EINVAL);
    EXPECT_EQ(text[0], 'x');
    EXPECT_EQ(srGetLastError(text, -1), EINVAL);
    // Provoke a known error text.
    std::u16string bad = u"no-mark";
    srConnect(bad.c_str());
    const std::string expected = message(relaywire::msgMalformedLink);
    EXPECT_EQ(srGetLastError(text, static_cast<int32_t>(expected.size())), ERANGE);
    EXPECT_EQ(text[0], '\0');
    EXPECT_EQ(srGetLastError(text, static_cast<int32_t>(expected.size() + 1)), 0);
    EXPECT_EQ(std::string(text), expected);
}
