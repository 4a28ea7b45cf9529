/*
 * Checks the text rules of kor::hal::Path for joining and splitting, without touching the file
 * system. Slash, backslash and colon all count as separators when splitting, and existing ones are
 * kept as written.
 */
#include "core/fs/Path.h"

#include <gtest/gtest.h>

namespace {

using kor::hal::Path;

TEST(PathTest, JoinAndAppendInsertOneSeparator)
{
    struct Case {
        const char* base;
        const char* text;
        const char* joined;
    };
    // An empty base gets no separator, and one that ends in either slash gets no second. An empty
    // text still adds one, so "a" becomes "a/".
    const Case cases[] = {
        {"", "x", "x"},        {"a/", "x", "a/x"},    {"a\\", "x", "a\\x"},
        {"a", "x", "a/x"},     {"/tmp/a", "b/c", "/tmp/a/b/c"},
        {"a", "", "a/"},       {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.text);
        EXPECT_EQ(Path::Join(c.base, c.text).String(), c.joined);
        Path appended(c.base);
        appended.Append(c.text);
        EXPECT_EQ(appended.String(), c.joined);
    }
}

TEST(PathTest, JoinConvertsUtf16Text)
{
    // U+00E9 and U+1F600 (a surrogate pair) come out as UTF-8.
    EXPECT_EQ(Path::Join("dir", u"caf\u00e9\U0001F600").String(), "dir/caf\xC3\xA9\xF0\x9F\x98\x80");
}

TEST(PathTest, ParentAndFileNameSplitAtLastSeparator)
{
    struct Case {
        const char* path;
        const char* parent;
        const char* fileName;
    };
    // The colon separates as well: "C:\a" is cut at the backslash and leaves "C:", while "C:"
    // itself is cut at the colon and leaves "C" with an empty file name.
    const Case cases[] = {
        {"C:\\a", "C:", "a"},
        {"C:", "C", ""},
        {"/tmp/a/b.txt", "/tmp/a", "b.txt"},
        {"a\\b/c", "a\\b", "c"},
        {"/a", "", "a"},  // a separator in the first character does not count for the parent
        {"name", "", "name"},
        {"", "", ""},
        {"dir/", "dir", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Path::GetParent(c.path).String(), c.parent);
        EXPECT_EQ(Path::GetFileName(c.path).String(), c.fileName);
    }
}

}  // namespace
