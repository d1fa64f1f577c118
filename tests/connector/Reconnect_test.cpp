// Losing the event stream: reconnecting with the message id, and giving up
// after the disconnect time-out.
#include "RelayTestSupport.h"
#include "TestServer.h"

#include <gtest/gtest.h>

using namespace relaytest;
using std::chrono::milliseconds;

class FlatReconnect : public ::testing::Test {
protected:
    void SetUp() override {
        FlatRecorder::get().install();
        ServerOptions options;
        options.keepAliveTimeoutSeconds = 1.5;
        options.disconnectTimeoutSeconds = 2;
        server = std::make_unique<TestServer>(options);
        std::u16string link = u16(server->url() + "?session=s1");
        ASSERT_TRUE(srConnect(link.c_str()));
    }
    void TearDown() override {
        srDisconnect();
        srSetCallbacks(nullptr);
        server.reset();
    }
    std::unique_ptr<TestServer> server;
};

TEST_F(FlatReconnect, ADroppedStreamReconnectsAndKeepsTheSession) {
    server->sendText("first");  // gives the client a message id
    server->sendBinary({1});    // received once the text has been handled
    ASSERT_TRUE(
        FlatRecorder::get().waitFor([](const FlatEvents& e) { return e.data.size() == 1; }));
    server->dropStreams();
    ASSERT_TRUE(FlatRecorder::get().waitFor(
        [](const FlatEvents& e) { return e.reconnecting == 1 && e.reconnected == 1; }));
    RecordedRequest reconnect;
    for (const auto& r : server->requests())
        if (r.command == "reconnect") reconnect = r;
    EXPECT_EQ(reconnect.query.at("connectionToken"), "tok+/=1");
    EXPECT_EQ(reconnect.query.at("messageId"), "2");
    EXPECT_EQ(reconnect.query.at("session"), "s1");

    server->sendBinary({7, 7});
    ASSERT_TRUE(
        FlatRecorder::get().waitFor([](const FlatEvents& e) { return e.data.size() == 2; }));
    uint8_t byte = 1;
    EXPECT_TRUE(srSendExact(&byte, 1));
    EXPECT_EQ(FlatRecorder::get().snapshot().closed, 0);
}

TEST_F(FlatReconnect, LostKeepAlivesReconnect) {
    server->stallKeepAlives(true);
    ASSERT_TRUE(
        FlatRecorder::get().waitFor([](const FlatEvents& e) { return e.reconnecting == 1; }));
    server->stallKeepAlives(false);
    ASSERT_TRUE(
        FlatRecorder::get().waitFor([](const FlatEvents& e) { return e.reconnected == 1; }));
    uint8_t byte = 1;
    EXPECT_TRUE(srSendExact(&byte, 1));
}

TEST_F(FlatReconnect, AServerThatStaysAwayClosesTheSession) {
    server->refuse("reconnect", 503);
    server->dropStreams();
    ASSERT_TRUE(FlatRecorder::get().waitFor([](const FlatEvents& e) { return e.closed == 1; }));
    FlatEvents e = FlatRecorder::get().snapshot();
    EXPECT_EQ(e.reconnecting, 1);
    EXPECT_EQ(e.reconnected, 0);
    EXPECT_EQ(e.errors.size(), 1u);
    uint8_t byte = 1;
    EXPECT_FALSE(srSendExact(&byte, 1));
    srDisconnect();
    EXPECT_EQ(FlatRecorder::get().snapshot().closed, 1);
}
