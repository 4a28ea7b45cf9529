/*
 * Covers the list of shader programs to preload: the key that identifies a program, the byte
 * layout of the list, the text form of the default list and the rules for refusing one. A list
 * carries the build time it was written under, and a manager accepts it only if that equals its
 * own. Most cases therefore pin the build time through hooks, encode a list, sometimes damage it,
 * and read it back. The last case takes real build times from child processes running in different
 * time zones.
 */
#include "core/BuildDate.h"
#include "core/crypto/Base64.h"
#include "graphics/shaders/ShaderManager.h"
#include "hal/render/vertex/VertexLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace kor::graphics {
namespace {

// In hexadecimal this is 0x65F31326, the bytes that appear in the header of the expected layout.
constexpr std::int64_t kBuildTime = 1710428966;

ShaderManagerHooks FixedBuild(std::int64_t buildTime = kBuildTime)
{
    // Only the build time is set; the other hooks keep their defaults.
    ShaderManagerHooks hooks;
    hooks.buildTime = buildTime;
    return hooks;
}

TEST(ShaderManagerKeyTest, KeyOfTheInterfaceProgram)
{
    const VertexAttribute attributes[] = {{"aVertexPosition2D", 0, 2}, {"aVertexColour", 0, 11}, {"aTextureUV", 0, 1}};
    const render::VertexLayout layout(attributes, 3);
    FeatureMask mask;
    mask.Set(Feature::DIFFUSE_MAP);
    // The literal pins the key itself, so a change in how it is computed fails here even if equal
    // inputs still give equal keys.
    EXPECT_EQ(ShaderManager::ProgramKey(15, mask, layout), 0x314DCA5D3FED804Aull);

    // Formats do not count; names, their order, the type and the mask do.
    const VertexAttribute otherFormats[] = {{"aVertexPosition2D", 0, 1}, {"aVertexColour", 0, 3}, {"aTextureUV", 0, 6}};
    EXPECT_EQ(ShaderManager::ProgramKey(15, mask, render::VertexLayout(otherFormats, 3)), 0x314DCA5D3FED804Aull);
    const VertexAttribute swapped[] = {{"aVertexColour", 0, 11}, {"aVertexPosition2D", 0, 2}, {"aTextureUV", 0, 1}};
    EXPECT_NE(ShaderManager::ProgramKey(15, mask, render::VertexLayout(swapped, 3)), 0x314DCA5D3FED804Aull);
    EXPECT_NE(ShaderManager::ProgramKey(16, mask, layout), 0x314DCA5D3FED804Aull);
    EXPECT_NE(ShaderManager::ProgramKey(15, FeatureMask(), layout), 0x314DCA5D3FED804Aull);
}

PreloadEntry Entry(std::uint8_t type, std::vector<std::string> names)
{
    PreloadEntry entry;
    entry.type = type;
    // The bytes within the key and the first mask word all differ, so a swapped byte order shows
    // up in the encoded list.
    entry.mask = FeatureMask(0x0123'4567'89AB'CDEFull, 0x8000'0001ull);
    entry.key = 0x1122'3344'5566'7788ull;
    // 300 is 0x012C and needs both bytes of the age field, stored as 2C 01.
    entry.age = 300;
    // Gives each name its position as location. This has to run before the names are moved out
    // below, or the size would no longer be reliable.
    for (std::size_t i = 0; i < names.size(); ++i)
        entry.locations.push_back(static_cast<std::uint8_t>(i));
    entry.names = std::move(names);
    return entry;
}

TEST(ShaderPreloadListTest, EncodedListHasTheStoredLayout)
{
    std::vector<std::uint8_t> bytes;
    EncodePreloadList(kBuildTime, std::vector<PreloadEntry>{Entry(15, {"aPos", "aUV"})}, bytes);
    // The header is big-endian but the entry's numbers are little-endian. Name and location counts
    // take four bytes each, while a name's length takes one, so "aPos" is stored as 4 and its four
    // characters.
    const std::vector<std::uint8_t> expected = {
        69, 2, 0, 0, 0, 0, 0x65, 0xF3, 0x13, 0x26,  // tag, version, build time big-endian
        0, 0, 0, 1,                                  // count big-endian
        15,                                          // type
        0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01, 0x01, 0, 0, 0x80, 0, 0, 0, 0,  // mask words
        0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,                              // key
        0x2C, 0x01,                                                                  // age
        2, 0, 0, 0, 4, 'a', 'P', 'o', 's', 3, 'a', 'U', 'V',                          // names
        2, 0, 0, 0, 0, 1};                                                           // locations
    EXPECT_EQ(bytes, expected);

    ShaderManager manager({}, FixedBuild());
    ASSERT_TRUE(manager.ReadPreloadList(bytes));
    ASSERT_EQ(manager.GetPreloadEntries().size(), 1u);
    const PreloadEntry& read = manager.GetPreloadEntries()[0];
    EXPECT_EQ(read.mask, Entry(15, {}).mask);
    EXPECT_EQ(read.key, 0x1122'3344'5566'7788ull);
    EXPECT_EQ(read.age, 300);
    EXPECT_EQ(read.names, (std::vector<std::string>{"aPos", "aUV"}));
    EXPECT_EQ(read.locations, (std::vector<std::uint8_t>{0, 1}));
    // Entries are appended.
    ASSERT_TRUE(manager.ReadPreloadList(bytes));
    EXPECT_EQ(manager.GetPreloadEntries().size(), 2u);
}

TEST(ShaderPreloadListTest, RefusedListsAppendNothing)
{
    std::vector<std::uint8_t> good;
    EncodePreloadList(kBuildTime, std::vector<PreloadEntry>{Entry(1, {"aPos"}), Entry(2, {"aUV"})},
                                     good);
    std::vector<std::uint8_t> empty;
    EncodePreloadList(kBuildTime, std::vector<PreloadEntry>{}, empty);
    std::vector<std::uint8_t> otherBuild;
    EncodePreloadList(kBuildTime + 3600, std::vector<PreloadEntry>{Entry(1, {"aPos"})}, otherBuild);
    // A list that is whole but whose entry has no location for its name.
    PreloadEntry unplaced = Entry(1, {"aPos"});
    // The encoder writes a location count of 0, so all lengths agree and only the rule of one
    // location per name can refuse this list.
    unplaced.locations.clear();
    std::vector<std::uint8_t> withoutLocations;
    EncodePreloadList(kBuildTime, std::vector<PreloadEntry>{unplaced}, withoutLocations);
    // Works on a copy of the good list, so a case built with it differs from an accepted list in
    // exactly one byte.
    auto changed = [&](std::size_t at, std::uint8_t value) {
        std::vector<std::uint8_t> bytes = good;
        bytes[at] = value;
        return bytes;
    };
    // An entry's fixed fields take 27 bytes before its name count; the first entry is 41 bytes.
    const std::size_t first = 14;
    // 41 is 27 fixed bytes, 4 for the name count, 5 for "aPos" with its length, 4 for the location
    // count and 1 location. The location count thus starts at first + 27 + 4 + 5.
    const std::size_t second = first + 41;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {"count 0", empty},
        {"another tag", changed(0, 70)},
        {"another version", changed(1, 3)},
        {"another build", otherBuild},
        {"a count beyond the bytes", changed(13, 200)},
        {"ends inside the second entry", std::vector<std::uint8_t>(good.begin(), good.end() - 1)},
        {"a name count beyond the bytes", changed(first + 27, 0xFF)},
        {"a name running past the end", changed(second + 27 + 4, 200)},
        {"fewer locations than names", changed(first + 27 + 4 + 5, 0)},
        {"more locations than names", changed(first + 27 + 4 + 5, 2)},
        {"a whole list without locations", withoutLocations},
        {"a count of four thousand million", [&] {
             std::vector<std::uint8_t> bytes = good;
             bytes[10] = bytes[11] = bytes[12] = bytes[13] = 0xFF;
             return bytes;
         }()},
        {"nothing", {}},
        {"header only", std::vector<std::uint8_t>(good.begin(), good.begin() + 14)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh manager per case, so that entries from an earlier list cannot hide or fake an
        // append. The second entry's damage must also leave the intact first one out.
        ShaderManager manager({}, FixedBuild());
        EXPECT_FALSE(manager.ReadPreloadList(c.bytes));
        EXPECT_TRUE(manager.GetPreloadEntries().empty());
    }
    ShaderManager manager({}, FixedBuild());
    // The unchanged list is accepted, which shows that the refusals above come from the changes.
    EXPECT_TRUE(manager.ReadPreloadList(good));
}

TEST(ShaderPreloadListTest, DefaultTextDecoder)
{
    struct Case {
        std::string text;
        bool ok;
        std::vector<std::uint8_t> bytes;
    };
    // The last group may be short: "TQ" without padding still gives M, and so does "TW" cut off by
    // the top-bit byte. The same byte at the start of a group fails instead. For the variant, *
    // and - stand for 62 and 63, as + and / do, so both spellings give FB FF BF.
    const Case cases[] = {
        {"", true, {}},
        {"TWFu", true, {'M', 'a', 'n'}},
        {"TWE=", true, {'M', 'a'}},
        {"TQ==", true, {'M'}},
        {"TWFuT", true, {'M', 'a', 'n'}},   // a one-character last group writes nothing
        {"TWFuTQ", true, {'M', 'a', 'n', 'M'}},
        {"TWFu=WFu", false, {}},            // a group may not start with padding
        {"TW\x80u", true, {'M'}},           // top bit set ends the text
        {"*-*-", true, {0xFB, 0xFF, 0xBF}},  // the variant's two letters
        {"+/+/", true, {0xFB, 0xFF, 0xBF}},
        {"\x80WFu", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Filled beforehand to show that old content is replaced, and that a failure leaves the
        // output empty even when a group such as "TWFu" was decoded first.
        std::vector<std::uint8_t> bytes{1, 2, 3};
        EXPECT_EQ(DecodePreloadText(c.text, bytes), c.ok);
        EXPECT_EQ(bytes, c.bytes);
    }
}

TEST(ShaderPreloadListTest, DefaultListReadsUnderTheSameRules)
{
    std::vector<std::uint8_t> bytes;
    EncodePreloadList(kBuildTime, std::vector<PreloadEntry>{Entry(15, {"aPos"})}, bytes);
    std::string text;
    // Uses the variant alphabet, one of the two spellings the decoder accepts.
    util::Base64Encode(text, bytes, util::Base64Tables::Get().variantAlphabet);

    ShaderManager manager(text, FixedBuild());
    manager.LoadPreloadList();
    EXPECT_TRUE(manager.IsPreloadEnabled());
    EXPECT_EQ(manager.GetPreloadEntries().size(), 1u);
    EXPECT_EQ(manager.GetPreloadProgress(), 0);

    // One second of difference is enough to refuse the list. Progress then has no value, as
    // opposed to 0 for a list that is loaded but not started.
    ShaderManager otherBuild(text, FixedBuild(kBuildTime + 1));
    otherBuild.LoadPreloadList();
    EXPECT_FALSE(otherBuild.IsPreloadEnabled());
    EXPECT_EQ(otherBuild.GetPreloadProgress(), std::nullopt);

    // The first group starts with padding, so decoding fails before there are bytes to read as a
    // list.
    ShaderManager broken("=AAA", FixedBuild());
    EXPECT_FALSE(broken.LoadDefaultPreloadList());
    EXPECT_FALSE(broken.IsPreloadEnabled());
}

// This build's time as a child process computes it with TZ set (the parent's zone stays as it is).
std::int64_t BuildTimeUnder(const char* zone)
{
    // Carries the child's result back as raw bytes; a return value of 0 means that a step failed.
    int fds[2];
    if (pipe(fds) != 0)
        return 0;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        setenv("TZ", zone, 1);
        // Makes the C library take up the new TZ, so it has to come before the build date is
        // computed.
        tzset();
        const std::int64_t seconds = GetBuildDate();
        const bool ok = write(fds[1], &seconds, sizeof seconds) == sizeof seconds;
        // Leaves at once, without exit handlers or a flush of stdio buffers copied from the
        // parent, and keeps the child from running on into the remaining tests.
        _exit(ok ? 0 : 1);
    }
    // With the parent's write end closed, read returns end of file if the child dies without
    // writing, where it would otherwise wait forever.
    close(fds[1]);
    std::int64_t seconds = 0;
    const bool ok = child > 0 && read(fds[0], &seconds, sizeof seconds) == sizeof seconds;
    close(fds[0]);
    // Reaps the child so that no zombie process stays behind; a failed fork has none to wait for.
    if (child > 0)
        waitpid(child, nullptr, 0);
    return ok ? seconds : 0;
}

TEST(ShaderPreloadListTest, AnotherTimeZoneRefusesTheStoredList)
{
    const std::int64_t utc = BuildTimeUnder("UTC");
    const std::int64_t tokyo = BuildTimeUnder("Asia/Tokyo");
    ASSERT_NE(utc, 0);
    // The same wall-clock time read in Tokyo, nine hours ahead of UTC, is an instant 32400 seconds
    // earlier.
    EXPECT_EQ(utc - tokyo, 9 * 3600);

    std::vector<std::uint8_t> written;
    EncodePreloadList(utc, std::vector<PreloadEntry>{Entry(15, {"aPos"})}, written);
    std::vector<std::uint8_t> defaults;
    // Two entries against one in the written list, so the final count tells which list was loaded
    // and that the refused one added nothing.
    EncodePreloadList(tokyo, std::vector<PreloadEntry>{Entry(16, {"aPos"}), Entry(17, {"aUV"})}, defaults);
    std::string text;
    util::Base64Encode(text, defaults, util::Base64Tables::Get().variantAlphabet);

    ShaderManager sameZone(text, FixedBuild(utc));
    EXPECT_TRUE(sameZone.ReadPreloadList(written));
    ShaderManager movedZone(text, FixedBuild(tokyo));
    EXPECT_FALSE(movedZone.ReadPreloadList(written));
    EXPECT_TRUE(movedZone.LoadDefaultPreloadList());
    EXPECT_EQ(movedZone.GetPreloadEntries().size(), 2u);
}

}  // namespace
}  // namespace kor::graphics
