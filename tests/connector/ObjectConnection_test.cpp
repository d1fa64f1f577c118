// The object face: independent connections, generic text delivery, states,
// link rules, errors and object lifetime.
#include "ObjectRecorder.h"
#include "TestServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>

using namespace relaytest;
using std::chrono::milliseconds;

namespace {

struct Destroy {
    void operator()(INQSignalRConnection* c) const { srDestroyConnection(c); }
};
using ConnectionPtr = std::unique_ptr<INQSignalRConnection, Destroy>;

ConnectionPtr create() { return ConnectionPtr(srCreateConnection()); }

}  // namespace

class ObjectConnection : public ::testing::Test {
protected:
    void SetUp() override {
        ServerOptions options;
        options.keepAliveTimeoutSeconds = 1.5;
        options.disconnectTimeoutSeconds = 2;
        server = std::make_unique<TestServer>(options);
    }
    std::u16string link(const std::string& query = "session=s1") {
        return u16(server->url() + "?" + query);
    }
    std::unique_ptr<TestServer> server;
};

TEST_F(ObjectConnection, ManyObjectsRelayToEachOtherIndependently) {
    const int count = 8;
    std::vector<ObjectRecorder> recorders(count);  // outlive the connections
    std::vector<ConnectionPtr> connections;
    for (int i = 0; i < count; ++i) {
        connections.push_back(create());
        recorders[i].attach(*connections[i]);
    }
    std::vector<std::thread> starting;
    std::vector<int> connected(count, 0);
    std::u16string l = link("session=group");
    for (int i = 0; i < count; ++i)
        starting.emplace_back([&, i] { connected[i] = connections[i]->Connect(l.c_str()); });
    for (auto& t : starting) t.join();
    EXPECT_EQ(connected, std::vector<int>(count, 1));
    ASSERT_TRUE(server->waitForStreams(count, milliseconds(5000)));

    for (int i = 0; i < count; ++i) {
        std::vector<uint8_t> payload(100 + i, static_cast<uint8_t>(i));
        EXPECT_TRUE(
            connections[i]->SendExact(payload.data(), static_cast<int32_t>(payload.size())));
    }
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(recorders[i].waitFor([&](ObjectRecorder& r) {
            return r.binaries.size() == count - 1;
        })) << i;
        std::lock_guard<std::mutex> guard(recorders[i].lock);
        for (const auto& b : recorders[i].binaries) {
            ASSERT_FALSE(b.empty());
            int from = b[0];
            EXPECT_NE(from, i);
            EXPECT_EQ(b, std::vector<uint8_t>(100 + from, static_cast<uint8_t>(from)));
        }
    }
    for (auto& c : connections) c->Disconnect();
    for (auto& r : recorders) EXPECT_EQ(r.closed, 1);
}

TEST_F(ObjectConnection, TextsReachTheHostUnchangedAndStatesAreReported) {
    ObjectRecorder r;  // outlives the connection that reports to it
    auto c = create();
    r.attach(*c);
    std::u16string l = link();
    ASSERT_TRUE(c->Connect(l.c_str()));
    const std::vector<std::string> texts = {"exit", "nosession", "timestamp|1",
                                            "h\xc3\xa9llo \"quoted\""};
    for (const auto& t : texts) server->sendText(t);
    ASSERT_TRUE(r.waitFor([&](ObjectRecorder& x) { return x.texts.size() == texts.size(); }));
    EXPECT_EQ(r.texts[0], "exit");
    EXPECT_EQ(r.texts[2], "timestamp|1");
    // The object face neither closes on "exit" nor echoes timestamps.
    EXPECT_EQ(r.closed, 0);
    uint8_t byte = 1;
    EXPECT_TRUE(c->SendExact(&byte, 1));
    for (const auto& req : server->requests())
        EXPECT_NE(req.contentType.rfind("text/plain", 0), 0u);
    c->Disconnect();
    EXPECT_EQ(r.closed, 1);
    EXPECT_EQ(r.states, (std::vector<std::pair<int, int>>{{3, 0}, {0, 1}, {1, 3}}));
    // Disconnected but still held: a send fails with a reason.
    EXPECT_FALSE(c->SendExact(&byte, 1));
    EXPECT_NE(narrow(c->GetLastErrorText()), "");
    // The object is reusable.
    ASSERT_TRUE(c->Connect(l.c_str()));
    EXPECT_TRUE(c->SendExact(&byte, 1));
}

TEST_F(ObjectConnection, LinkRules) {
    ObjectRecorder r;  // outlives the connection that reports to it
    auto c = create();
    r.attach(*c);
    for (const std::string bad : {"", "?session=s1"}) {
        std::u16string l = u16(bad);
        EXPECT_FALSE(c->Connect(l.c_str()));
        EXPECT_EQ(narrow(c->GetLastErrorText()), "Link is in wrong format.");
    }
    EXPECT_EQ(r.closed, 2);
    EXPECT_TRUE(server->requests().empty());
    // Without "?" the whole link is the endpoint and the query is empty.
    std::u16string plain = u16(server->url());
    ASSERT_TRUE(c->Connect(plain.c_str()));
    EXPECT_EQ(narrow(c->GetLastErrorText()), "");
    EXPECT_EQ(server->requests().front().rawQuery, "clientProtocol=1.3");
    c->Disconnect();
}

TEST_F(ObjectConnection, AFailedStartSetsTheErrorAndFiresClosed) {
    server->refuse("negotiate", 500);
    ObjectRecorder r;  // outlives the connection that reports to it
    auto c = create();
    r.attach(*c);
    std::u16string l = link();
    EXPECT_FALSE(c->Connect(l.c_str()));
    EXPECT_NE(narrow(c->GetLastErrorText()).find("500"), std::string::npos);
    EXPECT_EQ(r.closed, 1);
    // The failed connection was released.
    uint8_t byte = 0;
    EXPECT_FALSE(c->SendExact(&byte, 1));
}

TEST_F(ObjectConnection, StalledKeepAlivesMakeTheConnectionSlowThenReconnect) {
    ObjectRecorder r;  // outlives the connection that reports to it
    auto c = create();
    r.attach(*c);
    std::u16string l = link();
    ASSERT_TRUE(c->Connect(l.c_str()));
    server->stallKeepAlives(true);
    ASSERT_TRUE(r.waitFor([](ObjectRecorder& x) { return x.reconnecting == 1; }));
    EXPECT_GE(r.slow, 1);
    server->stallKeepAlives(false);
    ASSERT_TRUE(r.waitFor([](ObjectRecorder& x) { return x.reconnected >= 1; }));
    // The reconnected stream carries data again. On a loaded machine a
    // second keep-alive check may still be settling when the first message
    // goes out, so keep offering one until it arrives.
    bool received = false;
    for (int attempt = 0; attempt < 20 && !received; ++attempt) {
        server->sendBinary({42});
        received = r.waitFor([](ObjectRecorder& x) { return !x.binaries.empty(); },
                             std::chrono::milliseconds(500));
    }
    EXPECT_TRUE(received);
    c->Disconnect();
}

TEST_F(ObjectConnection, ALostConnectionReportsAComposedError) {
    ObjectRecorder r;  // outlives the connection that reports to it
    auto c = create();
    r.attach(*c);
    std::u16string l = link();
    ASSERT_TRUE(c->Connect(l.c_str()));
    server->refuse("reconnect", 503);
    server->dropStreams();
    ASSERT_TRUE(r.waitFor([](ObjectRecorder& x) { return x.closed == 1; }));
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_TRUE(
        std::regex_match(r.errors[0], std::regex(R"(id-1\. exception: .+ error code = [0-9]+)")))
        << r.errors[0];
    EXPECT_EQ(narrow(c->GetLastErrorText()), r.errors[0]);
}

TEST_F(ObjectConnection, TraceFollowsTheSetting) {
    for (bool enabled : {false, true}) {
        ObjectRecorder r;
        auto c = create();
        r.attach(*c);
        c->SetTraceEnabled(enabled);
        std::u16string l = link();
        ASSERT_TRUE(c->Connect(l.c_str()));
        c->Disconnect();
        EXPECT_EQ(r.traces > 0, enabled);
    }
}

TEST_F(ObjectConnection, DestroyingTheObjectStopsItsCallbacks) {
    srDestroyConnection(nullptr);
    auto recorder = std::make_unique<ObjectRecorder>();
    auto c = create();
    recorder->attach(*c);
    std::u16string l = link();
    ASSERT_TRUE(c->Connect(l.c_str()));
    c.reset();
    recorder.reset();
    // Events after destruction must not reach the freed object or context.
    server->sendBinary({1, 2});
    server->sendText("after");
    ASSERT_TRUE(server->waitForRequests(
        [](const std::vector<RecordedRequest>& r) {
            return !r.empty() && r.back().command == "abort";
        },
        milliseconds(5000)));
}
