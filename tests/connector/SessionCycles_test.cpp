// Connecting and disconnecting over and over leaves no worker thread behind
// (and, under the sanitizers, no memory).
#include "RelayTestSupport.h"
#include "TestServer.h"

#include <gtest/gtest.h>

#include <dirent.h>

using namespace relaytest;

namespace {

int threadCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

}  // namespace

TEST(SessionCycles, RepeatedSessionsLeaveNoWorkerThreadBehind) {
    ServerOptions options;
    options.recordRequests = false;
    TestServer server(options);
    std::u16string link = u16(server.url() + "?session=cycles");
    auto cycle = [&] {
        ASSERT_TRUE(srConnect(link.c_str()));
        srDisconnect();
    };
    for (int i = 0; i < 5; ++i) cycle();
    // The HTTP library's thread pool is in place by now.
    int before = threadCount();
    for (int i = 0; i < 200; ++i) cycle();
    EXPECT_TRUE(waitUntil([&] { return threadCount() <= before; }))
        << threadCount() << " > " << before;

    auto* c = srCreateConnection();
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(c->Connect(link.c_str()));
        c->Disconnect();
    }
    srDestroyConnection(c);
    EXPECT_TRUE(waitUntil([&] { return threadCount() <= before; }))
        << threadCount() << " > " << before;
}
