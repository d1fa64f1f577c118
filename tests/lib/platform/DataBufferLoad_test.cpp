// loadFile and saveLogAsXml: whole files in and out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogSearch.h"
#include "TempDir.h"
#include "base/DataBuffer.h"
#include "log/Logger.h"
#include "platform/DataBufferLoad.h"
#include "platform/LoggerSave.h"
#include "text/StringBuffer.h"

namespace {

// loadFile replaces the stale content and places four zero bytes after the ten it loads, so the
// capacity is 10 + 4 = 14.
TEST(DataBufferLoad, ContentIsFollowedByFourZeroBytes) {
    TempDir dir;
    writeFile(dir / "ten", "0123456789");
    DataBuffer b;
    b.append("stale", 5);
    ASSERT_TRUE(loadFile(utf8(dir / "ten").c_str(), b, nullptr));
    EXPECT_EQ(b.getSize(), 10u);
    EXPECT_EQ(b.capacity(), 14u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.getData()), 10), "0123456789");
    for (int k = 10; k < 14; ++k) EXPECT_EQ(b.getData()[k], 0) << k;
}

TEST(DataBufferLoad, EmptyFileLoadsAsEmpty) {
    TempDir dir;
    writeFile(dir / "empty", "");
    DataBuffer b;
    b.append("stale", 5);
    ASSERT_TRUE(loadFile(utf8(dir / "empty").c_str(), b, nullptr));
    // An empty file loads as size 0, with the stale bytes gone.
    EXPECT_EQ(b.getSize(), 0u);
}

TEST(DataBufferLoad, AnsiAndUnicodePathsRunUnderTheirContexts) {
    TempDir dir;
    struct Case {
        std::string name;
        const char* context;
    } cases[] = {{"plain.txt", "loadFileAnsi"}, {"\xce\xa9mega.txt", "loadFileUnicode"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string content(200000, 'q');
        // A single marker deep in the file shows the content arrives in order.
        content[123456] = 'Z';
        writeFile(dir / c.name, content);
        DataBuffer b;
        ASSERT_TRUE(loadFile(utf8(dir / c.name).c_str(), b, nullptr));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(b.getData()), b.getSize()), content);

        Logger log;
        DataBuffer missing;
        missing.append("stale", 5);
        // A failed load leaves the buffer empty with no data pointer, and the failure is also
        // logged under openForRead.
        EXPECT_FALSE(loadFile(utf8(dir / ("no-" + c.name)).c_str(), missing, &log));
        EXPECT_EQ(missing.getSize(), 0u);
        EXPECT_EQ(missing.getData(), nullptr);
        EXPECT_TRUE(logsearch::hasContext(log, c.context));
        EXPECT_TRUE(logsearch::hasContext(log, "openForRead"));
    }
}

TEST(DataBufferLoad, FileTooLargeForItsZeroBytesIsRefused) {
    // 4 GiB - 2 bytes fit the 32-bit size, but not with the four zero
    // bytes behind them; the load must fail rather than wrap around.
    TempDir dir;
    writeFile(dir / "huge", "");
    std::filesystem::resize_file(dir / "huge", 0xFFFFFFFEull);
    DataBuffer b;
    Logger log;
    EXPECT_FALSE(loadFile(utf8(dir / "huge").c_str(), b, &log));
    EXPECT_EQ(b.getSize(), 0u);
    // The refusal is the only error, and the file size is logged with it.
    EXPECT_EQ(logsearch::errors(log), std::vector<std::string>{"Out of memory for data buffer"});
    EXPECT_EQ(logsearch::data(log, "fileSize"), "4294967294");
}

TEST(DataBufferLoad, SavedLogIsItsXmlForm) {
    TempDir dir;
    Logger log;
    log.enterContext("Work", true);
    log.logError("went wrong");
    log.logData("size", "12");
    log.leaveContext();
    StringBuffer xml;
    log.logAsXml(xml);
    // The old content is longer than the log, so any leftover tail would show if saving did not
    // truncate.
    writeFile(dir / "log.xml", "longer old content that must go away entirely");
    ASSERT_TRUE(saveLogAsXml(log, utf8(dir / "log.xml").c_str()));
    EXPECT_EQ(readFile(dir / "log.xml"), xml.getString());
    // Saving into a directory that does not exist fails.
    EXPECT_FALSE(saveLogAsXml(log, utf8(dir / "no-dir/log.xml").c_str()));
}

}  // namespace
