/*
 * Feeds literal launch addresses to the query splitter and to the two readers of single values,
 * the page address and the product id list. Each test walks a table of cases, tracing the address
 * so that a failure names its row. The two readers write into a caller's variable, so those tests
 * fill it beforehand to show what was left alone.
 */
#include "sk2client/launcher/LaunchUrl.h"

#include <gtest/gtest.h>

namespace kor {
namespace {

TEST(LaunchUrlTest, QuerySplitterStopsAtTheFirstIncompletePair)
{
    struct Case {
        const char* address;
        UrlQueryPairs pairs;
    };
    // An empty name or value ends the split, so in "x?a=1&b=&c=3" the complete pair c=3 is lost
    // too.
    const Case cases[] = {
        {"http://h/p", {}},
        {"http://h/p?", {}},
        {"http://h/p?a=1&b=2", {{"a", "1"}, {"b", "2"}}},
        // Only the first "?" starts the query; later ones belong to values.
        {"x?a=1?b&c=3", {{"a", "1?b"}, {"c", "3"}}},
        {"x?a=1&b=&c=3", {{"a", "1"}}},
        {"x?a=1&=2&c=3", {{"a", "1"}}},
        {"x?a=1&b", {{"a", "1"}}},
        {"x?a=b=c", {{"a", "b=c"}}},
        {"x?a=1&", {{"a", "1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(SplitUrlQuery(c.address), c.pairs);
    }
}

TEST(LaunchUrlTest, LaunchUrlTakesTheFirstMatchingPair)
{
    struct Case {
        const char* address;
        const char* expected;
    };
    const Case cases[] = {
        {"sk-launch://h/k=5?launchurl=http://a/x&launchurl=http://b/y", "http://a/x"},
        {"sk-launch://h/k=5?other=1&launchurl=page", "page"},
        // Names are compared exactly.
        {"sk-launch://h/k=5?LaunchUrl=page", "unchanged"},
        // An empty value ends the scan, so a later pair is never reached.
        {"sk-launch://h/k=5?launchurl=&launchurl=page", "unchanged"},
        {"sk-launch://h/k=5/launchurl=page", "unchanged"},
        {"", "unchanged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        // The preset tells "nothing written" apart from "written as empty".
        std::string url = "unchanged";
        LaunchUrl::GetLaunchUrl(c.address, url);
        EXPECT_EQ(url, c.expected);
    }
}

TEST(LaunchUrlTest, ProductIdsAreAppendedInOrder)
{
    struct Case {
        const char* address;
        std::vector<std::int32_t> expected;
    };
    // Empty pieces add nothing, but "abc" adds a 0 and "7a" gives its leading 7. 4294967297 is
    // 2^32 + 1, which would wrap to 1.
    const Case cases[] = {
        {"x?sk_ids=1,,2,&next=3", {9, 1, 2}},
        {"x?sk_ids=7a,-4", {9, 7, -4}},
        {"x?sk_ids=,, +5,abc", {9, 5, 0}},
        {"x?sk_ids=1&sk_ids=2", {9, 1}},
        // Beyond 32 bits the reading saturates instead of wrapping.
        {"x?sk_ids=4294967297,-9999999999", {9, INT32_MAX, INT32_MIN}},
        {"x?sk_ids=", {9}},
        {"x?sk=1", {9}},
        {"x", {9}},
        {"", {9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        // The leading 9 shows that ids are added behind existing ones; a result of {9} means none
        // were read.
        std::vector<std::int32_t> ids{9};
        LaunchUrl::GetProductIds(c.address, ids);
        EXPECT_EQ(ids, c.expected);
    }
}

}  // namespace
}  // namespace kor
