// The path rules behave the same in both flavours.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogSearch.h"
#include "log/Logger.h"
#include "platform/FilePaths.h"
#include "text/XString.h"

namespace {

using PathFn = void (*)(const XString&, XString&);

struct Case {
    const char* in;
    const char* out;
};

void expectTable(PathFn fn, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        XString in, out;
        in.setFromUtf8(c.in);
        fn(in, out);
        EXPECT_STREQ(out.getUtf8(), c.out) << "input " << c.in;
        fn(in, in);  // the answer may replace the input
        EXPECT_STREQ(in.getUtf8(), c.out) << "input " << c.in << " in place";
    }
}

TEST(PathRules, LongPathForm) {
    expectTable(toLongPathForm, {
                                    {"C:\\a\\b", "\\\\?\\C:\\a\\b"},
                                    {"C:/a/b", "\\\\?\\C:\\a\\b"},
                                    {"C:\\a\\..\\b", "\\\\?\\C:\\b"},
                                    {"\\\\srv\\share\\f", "\\\\?\\UNC\\srv\\share\\f"},
                                    {"\\\\?\\C:\\a\\b", "\\\\?\\C:\\a\\b"},
                                    {"\\\\?\\UNC\\srv\\share\\f", "\\\\?\\UNC\\srv\\share\\f"},
                                });
}

TEST(PathRules, StripRoot) {
    expectTable(stripRoot, {
                               {"C:\\\\dir\\f", "dir\\f"},
                               {"\\\\srv\\share\\\\dir\\f", "dir\\f"},
                               {"\\\\?\\UNC\\srv\\share\\f", "f"},
                               {"\\\\?\\C:\\x", "x"},
                               {"\\\\srv", ""},
                               {"\\\\srv\\share", ""},
                               {"dir\\f", "dir\\f"},
                               {"/a/b", "a\\b"},
                               {"C:", ""},
                               {"", ""},
                           });
}

TEST(PathRules, CombineDirAndPath) {
    struct Triple {
        const char* dir;
        const char* path;
        const char* out;
    } cases[] = {
        {"", "a/b", "a\\b"},
        {"  ", "/a/b", "\\a\\b"},
        {"C:\\out", "C:\\x\\y", "C:\\out\\x\\y"},
        {" C:/out\\ ", "\\\\srv\\share\\z", "C:\\out\\z"},
        {"D:\\t", "rel\\f.txt", "D:\\t\\rel\\f.txt"},
    };
    for (const Triple& c : cases) {
        XString dir, path, out;
        dir.setFromUtf8(c.dir);
        path.setFromUtf8(c.path);
        combineDirAndPath(dir, path, out);
        EXPECT_STREQ(out.getUtf8(), c.out) << c.dir << " + " << c.path;
    }
}

TEST(PathRules, JoinDirAndFileName) {
    struct Triple {
        const char* dir;
        const char* path;
        const char* out;
    } cases[] = {
        {"C:\\out", "C:\\x\\y.txt", "C:\\out\\y.txt"},
        {"", "C:\\x\\y.txt", "y.txt"},
        {"D:/t/", "a/b", "D:\\t\\b"},
        {" \\\\srv\\share ", "name", "\\\\srv\\share\\name"},
    };
    for (const Triple& c : cases) {
        XString dir, path, out;
        dir.setFromUtf8(c.dir);
        path.setFromUtf8(c.path);
        joinDirAndFileName(dir, path, out);
        EXPECT_STREQ(out.getUtf8(), c.out) << c.dir << " + " << c.path;
    }
}

TEST(PathRules, FileNameRulesReplaceRefusedCharacters) {
    struct Rule {
        const char* in;
        bool reservedNames;
        const char* out;
        std::vector<std::string> errors;
    } cases[] = {
        {"C:\\a:b\\c?d*e",
         false,
         "C:\\a_b\\c_d_e",
         {"The : character is not allowed in Windows filenames..",
          "The ? character is not allowed in Windows filenames.",
          "The asterisk character is not allowed in Windows filenames."}},
        {"\\\\?\\C:\\x:y",
         false,
         "\\\\?\\C:\\x_y",
         {"The : character is not allowed in Windows filenames.."}},
        {"directory:name:x",
         false,
         "directory_name_x",
         {"The : character is not allowed in Windows filenames."}},
        {"a|b<c>d",
         false,
         "a_b_c_d",
         {"The | character is not allowed in Windows filenames.",
          "The open-angle-bracket character is not allowed in Windows filenames.",
          "The close-angle-bracket character is not allowed in Windows filenames."}},
        {"\\\\?\\C:\\q?r",
         false,
         "\\\\?\\C:\\q_r",
         {"The ? character is not allowed in Windows filenames."}},
        {"say \"hi\"",
         false,
         "say _hi_",
         {"The double-quote character is not allowed in Windows filenames."}},
        {"a\r\nb\nc", false, "abc", {}},
        {":abc:d", false, ":abc:d", {}},
        {"C:\\plain\\name.txt", false, "C:\\plain\\name.txt", {}},
        // Each colon counts as one character, whatever its UTF-8 length.
        {"\xc3\xa9\xc3\xa9:x:y",
         false,
         "\xc3\xa9\xc3\xa9:x_y",
         {"The : character is not allowed in Windows filenames.."}},
        // Reserved device names, only when asked for.
        {"con.txt", true, "_con.txt", {}},
        {"CON.txt", true, "_CON.txt", {}},
        {"con.txt", false, "con.txt", {}},
        {"com1.log", true, "_com1.log", {}},
        {"C:\\dir\\LPT1.log", true, "C:\\dir\\_LPT1.log", {}},
        {"dir/clock$.x", true, "dir/_clock$.x", {}},
        {"d\\aux.c", true, "d\\_aux.c", {}},
        {"comx.log", true, "comx.log", {}},
        {"con", true, "con", {}},
        {"icon.txt", true, "icon.txt", {}},
        {"con.d\\file", true, "con.d\\file", {}},
    };
    for (const Rule& c : cases) {
        SCOPED_TRACE(c.in);
        XString path;
        path.setFromUtf8(c.in);
        Logger log;
        applyWindowsFileNameRules(path, c.reservedNames, &log);
        EXPECT_STREQ(path.getUtf8(), c.out);
        EXPECT_EQ(logsearch::errors(log), c.errors);
        if (!c.errors.empty()) {
            EXPECT_EQ(logsearch::data(log, "filename"), c.in);
        }

        XString quiet;
        quiet.setFromUtf8(c.in);
        applyWindowsFileNameRules(quiet, c.reservedNames, nullptr);
        EXPECT_STREQ(quiet.getUtf8(), c.out);
    }
}

TEST(PathRules, ColonRuleLogsThePathBeforeAndAfter) {
    XString path;
    path.setFromUtf8("C:\\a:b:c");
    Logger log;
    applyWindowsFileNameRules(path, false, &log);
    EXPECT_EQ(logsearch::data(log, "filename"), "C:\\a:b:c");
    EXPECT_EQ(logsearch::data(log, "modifiedFilename"), "C:\\a_b_c");
}

TEST(PathRules, MarkerLikeTextIsLeftAlone) {
    // Literal text that resembles an internal marker is not turned into
    // a colon or a question mark.
    XString path;
    path.setFromUtf8("C:\\x_COLON_y:z\\\\_QM_w?");
    applyWindowsFileNameRules(path, false, nullptr);
    EXPECT_STREQ(path.getUtf8(), "C:\\x_COLON_y_z\\\\_QM_w_");
}

TEST(PathRules, FullPathOfRelativePathStartsAtTheCurrentDirectory) {
    XString cwd, rel, full, part;
    getCurrentDirectory(cwd);
    ASSERT_FALSE(cwd.isEmpty());
    rel.setFromUtf8("sub/./x/../name.ext");
    getFullPath(rel, full);
    std::string want = cwd.getUtf8();
    if (want.back() != '\\') want += '\\';
    EXPECT_EQ(std::string(full.getUtf8()), want + "sub\\name.ext");
    getFileNamePart(rel, part);
    EXPECT_STREQ(part.getUtf8(), "name.ext");
    XString dir;
    dir.setFromUtf8("C:\\dir\\");
    getFileNamePart(dir, part);
    EXPECT_STREQ(part.getUtf8(), "");
}

TEST(PathRules, ModuleAndTempDirectoryAreAbsolute) {
    XString module, temp;
    getModulePath(module);
    getTempDirectory(temp);
    std::string m = module.getUtf8(), t = temp.getUtf8();
    EXPECT_NE(m.find("quiver_tests"), std::string::npos) << m;
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.back(), '\\');
}

}  // namespace
