/*
 * Checks the path from file bytes to linked sheets. Bytes built in memory are decoded to a sheet
 * with sorted, unique properties and put in the registry under an id the caller gives; a bad file
 * or a taken id is refused. Parents are linked in a separate pass once the files are in, because a
 * child may come before its parent. That pass returns how many links it refused for closing a
 * cycle.
 */
#include "ui/components/StylesheetArchive.h"

#include "core/io/ByteReader.h"
#include "core/io/ByteWriter.h"

#include <gtest/gtest.h>

#include <vector>

namespace kor::ui {
namespace {

// One property as it lies in the file, 9 bytes written in this order. Kind 0 is accepted, while a
// single kind 1 makes the whole file bad.
struct FileProperty {
    std::uint8_t kind;
    std::uint32_t hash;
    std::uint32_t value;
};

// Writes a 16-bit parent id, a 16-bit count, then the properties. A negative declaredCount writes
// the true count; another value lets the header disagree with the bytes that follow. A parent id
// of -1 goes out as 0xffff and must read back as -1.
std::vector<std::uint8_t> StylesheetFileBytes(std::int16_t parentId, std::vector<FileProperty> properties,
                                              int declaredCount = -1)
{
    io::ByteWriter writer;
    writer.WriteUInt16(static_cast<std::uint16_t>(parentId));
    writer.WriteUInt16(static_cast<std::uint16_t>(declaredCount < 0 ? properties.size() : declaredCount));
    for (const FileProperty& p : properties) {
        writer.WriteUInt8(p.kind);
        writer.WriteUInt32(p.hash);
        writer.WriteUInt32(p.value);
    }
    const auto written = writer.Written();
    return {written.begin(), written.end()};
}

// False covers a malformed file as well as an id that is already registered.
bool AddFile(StylesheetRegistry& registry, std::int32_t id, const std::vector<std::uint8_t>& bytes)
{
    io::ByteReader reader(bytes.data(), bytes.size());
    return DecodeStylesheetFile(registry, id, reader);
}

TEST(StylesheetArchiveTest, DecodesSortedUniqueProperties)
{
    const auto bytes = StylesheetFileBytes(-1, {{0, 0x80000000u, 7}, {0, 1u, 8}, {0, 1u, 9}, {0, 5u, 10}});
    io::ByteReader reader(bytes.data(), bytes.size());
    const kor::shared_ptr<Stylesheet> sheet = DecodeStylesheet(42, reader);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->GetId(), 42);
    EXPECT_EQ(sheet->GetParentId(), -1);
    const auto& properties = sheet->Properties();
    ASSERT_EQ(properties.size(), 3u);  // the second key 1 is dropped: the first read wins
    EXPECT_EQ(properties[0].hash, 1u);
    EXPECT_EQ(properties[0].value, 8u);
    EXPECT_EQ(properties[1].hash, 5u);
    EXPECT_EQ(properties[2].hash, 0x80000000u);

    // n = 0: a sheet without properties whose lookups fall through to the parent.
    const auto empty = StylesheetFileBytes(3, {});
    io::ByteReader emptyReader(empty.data(), empty.size());
    const kor::shared_ptr<Stylesheet> bare = DecodeStylesheet(9, emptyReader);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->GetParentId(), 3);
    EXPECT_TRUE(bare->Properties().empty());
}

TEST(StylesheetArchiveTest, BadFilesRegisterNothing)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    // 4 header bytes and 9 property bytes make 13; dropping one leaves the value a byte short.
    std::vector<std::uint8_t> cut = StylesheetFileBytes(-1, {{0, 1, 2}});
    cut.pop_back();
    const Case cases[] = {
        {"kind 1", StylesheetFileBytes(-1, {{0, 1, 2}, {1, 3, 4}})},
        {"count beyond the bytes", StylesheetFileBytes(-1, {{0, 1, 2}}, 0xffff)},
        {"cut property", cut},
        {"no count", {0xff}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StylesheetRegistry registry;
        // In the kind 1 case a valid property comes first, and the sheet must still not be
        // registered with just that part.
        EXPECT_FALSE(AddFile(registry, 5, c.bytes));
        EXPECT_EQ(FindStylesheet(registry, 5), nullptr);
    }
}

TEST(StylesheetArchiveTest, FirstFileOfAnIdWins)
{
    StylesheetRegistry registry;
    EXPECT_TRUE(AddFile(registry, 5, StylesheetFileBytes(-1, {{0, 1, 100}})));
    EXPECT_FALSE(AddFile(registry, 5, StylesheetFileBytes(-1, {{0, 1, 200}})));
    ASSERT_NE(FindStylesheet(registry, 5), nullptr);
    EXPECT_EQ(*FindStylesheet(registry, 5)->FindProperty(1).value, 100u);
}

TEST(StylesheetArchiveTest, ParentsAreLinkedAfterAllFiles)
{
    StylesheetRegistry registry;
    // The child arrives before its parent; a parent id naming nothing leaves no parent.
    ASSERT_TRUE(AddFile(registry, 20, StylesheetFileBytes(10, {{0, 2, 22}})));
    ASSERT_TRUE(AddFile(registry, 30, StylesheetFileBytes(99, {})));
    ASSERT_TRUE(AddFile(registry, 10, StylesheetFileBytes(-1, {{0, 1, 11}, {0, 2, 12}})));
    // Sheet 30 names parent 99, which does not exist. That leaves it without a parent but does not
    // count as a refused link.
    EXPECT_EQ(LinkStylesheetParents(registry), 0);

    const Stylesheet& child = *FindStylesheet(registry, 20);
    const StyleLookup own = child.FindProperty(2);
    ASSERT_TRUE(own);
    EXPECT_EQ(*own.value, 22u);
    EXPECT_EQ(own.level, 2);
    const StyleLookup inherited = child.FindProperty(1);
    ASSERT_TRUE(inherited);
    EXPECT_EQ(*inherited.value, 11u);
    // Key 1 comes from sheet 10 at the top of the chain, one level above the child's own key 2.
    EXPECT_EQ(inherited.level, 1);
    EXPECT_EQ(FindStylesheet(registry, 30)->GetLevel(), 1);
    EXPECT_FALSE(FindStylesheet(registry, 30)->FindProperty(1));
}

TEST(StylesheetArchiveTest, LinksClosingACycleAreNotMade)
{
    StylesheetRegistry registry;
    ASSERT_TRUE(AddFile(registry, 1, StylesheetFileBytes(1, {{0, 7, 1}})));  // itself
    ASSERT_TRUE(AddFile(registry, 2, StylesheetFileBytes(3, {{0, 7, 2}})));
    ASSERT_TRUE(AddFile(registry, 3, StylesheetFileBytes(4, {})));
    ASSERT_TRUE(AddFile(registry, 4, StylesheetFileBytes(2, {})));
    // The two refused links are 1 -> 1 and 4 -> 2.
    EXPECT_EQ(LinkStylesheetParents(registry), 2);

    EXPECT_FALSE(FindStylesheet(registry, 1)->GetParentLink().Lock());
    // A refused link leaves an ordinary top sheet at level 1, not the level 0 that a cyclic chain
    // gives.
    EXPECT_EQ(FindStylesheet(registry, 1)->GetLevel(), 1);
    // 2 -> 3 -> 4 is linked; 4 -> 2 would close the loop and is refused.
    EXPECT_FALSE(FindStylesheet(registry, 4)->GetParentLink().Lock());
    EXPECT_EQ(FindStylesheet(registry, 2)->GetLevel(), 3);
    const StyleLookup found = FindStylesheet(registry, 3)->FindProperty(7);
    // The search goes from 3 up to 4, and neither has key 7. Sheet 2 has it but is a child of 3,
    // and lookups do not go down.
    EXPECT_FALSE(found);
    // Linking again changes nothing.
    EXPECT_EQ(LinkStylesheetParents(registry), 2);
    EXPECT_EQ(FindStylesheet(registry, 2)->GetLevel(), 3);
}

}  // namespace
}  // namespace kor::ui
