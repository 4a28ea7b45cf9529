/*
 * Checks kor::hal::File through real files: how ReadLine divides bytes into lines, and what Open,
 * Write, Seek and Close return. ReadLine accepts LF, CR LF and a lone CR, hands out long lines in
 * pieces of at most 1024 bytes and returns nullopt at the end. The second test is one sequence on
 * a single file, where later steps depend on the position and the file left by earlier ones.
 */
#include "core/fs/File.h"

#include "core/net/src/CoreServices.h"
#include "core/testing/TempFolder.h"

#include <cerrno>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace {

using kor::core::testing::TempFolder;
using kor::hal::ErrorCode;
using kor::hal::File;

std::vector<std::string> ReadAllLines(const std::string& path)
{
    File file(path);
    EXPECT_TRUE(file.Open(File::kReadOnly | File::kBinary));
    std::vector<std::string> lines;
    // The bound turns a ReadLine that never returns nullopt into a failure instead of a hang. The
    // cases below need at most four lines, far from 100.
    for (int guard = 0; guard < 100; ++guard) {
        std::optional<std::string> line = file.ReadLine();
        if (!line)
            return lines;
        lines.push_back(*line);
    }
    ADD_FAILURE() << "ReadLine never reached the end";
    return lines;
}

TEST(FileTest, ReadLineSplitsAtEveryKindOfLineEnd)
{
    // Exactly one full piece. A line of 2000 bytes comes back as 1024 and then 976.
    const std::string x1024(1024, 'x');
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"crlf", "a\r\nb", {"a", "b"}},
        {"blank lines", "a\n\n\r\nb\n", {"a", "", "", "b"}},
        {"lone cr", "a\rb\r", {"a", "b"}},
        {"empty file", "", {}},
        {"long line in pieces", std::string(2000, 'y') + "\nz", {std::string(1024, 'y'), std::string(976, 'y'), "z"}},
        // A line end right after a full piece belongs to it: no invented blank line.
        {"full piece then crlf", x1024 + "\r\nb", {x1024, "b"}},
        {"full piece then lf", x1024 + "\nb", {x1024, "b"}},
        // The CR is the last byte read; its LF is the first byte of the next read.
        {"cr lf across the piece", std::string(1023, 'w') + "\r\nb", {std::string(1023, 'w'), "b"}},
        {"full piece at end", x1024, {x1024}},
    };
    TempFolder temp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = temp / "lines";
        TempFolder::WriteFile(path, c.bytes);
        EXPECT_EQ(ReadAllLines(path), c.lines);
    }
}

TEST(FileTest, OpenReportsErrnoAndCreates)
{
    TempFolder temp;
    File missing(temp / "missing");
    ErrorCode error{7, 7};
    EXPECT_FALSE(missing.Open(File::kReadOnly, &error));
    EXPECT_EQ(error.crtError, ENOENT);
    EXPECT_EQ(error.windowsError, 0);
    EXPECT_FALSE(missing.IsOpen());

    // Written with a backslash, yet it must create the same file that the exclusive open below
    // finds as temp / "new".
    File created(temp.Path() + "\\new");
    EXPECT_TRUE(created.Open(File::kReadWrite | File::kCreate | File::kTruncate, &error));
    EXPECT_EQ(error.crtError, 0);
    EXPECT_EQ(created.Write("one\ntwo", 7), 7);
    EXPECT_EQ(created.Seek(0, File::SeekOrigin::Begin), 0);
    EXPECT_EQ(created.ReadLine(), std::optional<std::string>("one"));
    // A move by 0 reports the position: "one" and its line feed are four bytes. Whatever ReadLine
    // reads ahead must not show here.
    EXPECT_EQ(created.Seek(0, File::SeekOrigin::Current), 4);
    EXPECT_TRUE(created.Close());
    // A second Close returns false, and reading a closed file gives nullopt.
    EXPECT_FALSE(created.Close());
    EXPECT_EQ(created.ReadLine(), std::nullopt);

    File exclusive(temp / "new");
    EXPECT_FALSE(exclusive.Open(File::kWriteOnly | File::kCreate | File::kExclusive, &error));
    EXPECT_EQ(error.crtError, EEXIST);
}

}  // namespace
