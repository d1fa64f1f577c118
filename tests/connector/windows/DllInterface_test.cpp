// relaywire.dll as a host sees it without a server: its string resources
// and the flat face's answers to calls that need no connection.
#include "relaywire.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

std::string lastError() {
    char text[4096];
    EXPECT_EQ(srGetLastError(text, sizeof text), 0);
    return text;
}

int closedCount = 0;
int errorCount = 0;
void countClosed() { ++closedCount; }
void countError(const std::exception*) { ++errorCount; }

// Runs alone in its own process (see CMakeLists.txt): nothing has failed yet.
TEST(FirstUse, lastErrorBeforeAnyError) { EXPECT_EQ(lastError(), "Unknown exception"); }

TEST(DllResources, messageStringsAreStringResourcesOfTheDll) {
    const struct {
        UINT id;
        const wchar_t* text;
    } cases[] = {
        {101, L"The session link is not formatted correctly"},
        {102, L"The requested session does not exist or has expired."},
        {103, L"Another VSL agent is already connected to this session."},
    };
    HMODULE dll = GetModuleHandleW(L"relaywire.dll");
    ASSERT_NE(dll, nullptr);
    for (const auto& c : cases) {
        wchar_t text[4096];
        int length = LoadStringW(dll, c.id, text, 4096);
        ASSERT_GT(length, 0) << c.id;
        EXPECT_EQ(std::wstring(text, static_cast<size_t>(length)), c.text) << c.id;
    }
}

TEST(DllFlatFace, malformedLinksReportTheResourceText) {
    srCallbacks callbacks{};
    callbacks.onError = countError;
    srSetCallbacks(&callbacks);
    for (const wchar_t* link : {L"no-mark", L"?session=s1", L"http://localhost:1/signalr?"}) {
        errorCount = 0;
        EXPECT_FALSE(srConnect(link));
        EXPECT_EQ(errorCount, 1);
        EXPECT_EQ(lastError(), "The session link is not formatted correctly");
    }
    srSetCallbacks(nullptr);
}

TEST(DllFlatFace, lastErrorBufferContract) {
    EXPECT_FALSE(srConnect(L"no-mark"));
    const std::string text = "The session link is not formatted correctly";
    char buffer[128];
    EXPECT_EQ(srGetLastError(nullptr, 10), EINVAL);
    EXPECT_EQ(srGetLastError(buffer, 0), EINVAL);
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(srGetLastError(buffer, static_cast<int32_t>(text.size())), ERANGE);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(srGetLastError(buffer, static_cast<int32_t>(text.size() + 1)), 0);
    EXPECT_EQ(std::string(buffer), text);
}

TEST(DllFlatFace, withoutASessionNothingIsSentOrClosed) {
    srCallbacks callbacks{};
    callbacks.onClosed = countClosed;
    callbacks.onError = countError;
    srSetCallbacks(&callbacks);
    closedCount = errorCount = 0;
    const unsigned char bytes[] = {1, 2, 3};
    EXPECT_FALSE(srSendExact(bytes, sizeof bytes));
    srDisconnect();
    srDisconnect();
    EXPECT_EQ(closedCount, 0);
    EXPECT_EQ(errorCount, 0);
    srSetCallbacks(nullptr);
}

TEST(DllObjectFace, createAndDestroy) {
    srDestroyConnection(nullptr);
    INQSignalRConnection* connection = srCreateConnection();
    ASSERT_NE(connection, nullptr);
    EXPECT_STREQ(connection->GetLastErrorText(), L"");
    // A link that begins with "?" has no endpoint.
    EXPECT_FALSE(connection->Connect(L"?session=s1"));
    EXPECT_STREQ(connection->GetLastErrorText(), L"Link is in wrong format.");
    const unsigned char bytes[] = {1};
    EXPECT_FALSE(connection->SendExact(bytes, 1));
    srDestroyConnection(connection);
}

}  // namespace
