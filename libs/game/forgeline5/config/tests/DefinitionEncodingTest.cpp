/*
 * Pins down the byte formats that definition records are made of, from single numbers and strings
 * up to parameter maps and whole records. Records are written with RecordWriter or as literal
 * bytes, decoded through a definition class, and checked for both the value and the way decoding
 * ends. Other tests cover how a definition id splits into group and file, how a list takes its
 * counts from an archive's reference table, and how typed values are written, read and formatted.
 * Handlers for value kinds are looked up in shared tables, which is why every test runs on the
 * fixture.
 */
#include "content/testing/SyntheticContent.h"
#include "core/io/ByteReader.h"
#include "core/io/ByteWriter.h"
#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/DefinitionList.h"
#include "game/forgeline5/config/SmallDefinitionTypes.h"
#include "game/forgeline5/config/TypeDescriptor.h"
#include "game/forgeline5/config/TypedValue.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "game/forgeline5/config/testing/OpcodeTable.h"
#include "game/forgeline5/config/testing/RecordWriter.h"
#include "game/forgeline5/config/tests/ValueTablesScope.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kor::config {
namespace {

using testing::DecodeRecord;
using testing::ParamEntry;
using testing::RecordWriter;

// Adds nothing to its base. The tests set up no value handlers themselves, yet some need
// GetValueTypeHandler(2) to answer, so they must stay on this fixture.
class DefinitionEncodingTest : public testing::ValueTablesTest {};

TEST_F(DefinitionEncodingTest, FieldEncodingsReadAsTheRecordFormatSays)
{
    struct SmartCase {
        std::vector<std::uint8_t> bytes;
        bool idForm;
        std::int32_t expected;
        std::size_t consumed;
    };
    // In the id form a clear top bit means two bytes, with 0x7FFF standing for -1, and a set top
    // bit means four bytes with that bit removed. So 0xFFFFFFFF is 2147483647 and not "none". The
    // plain form takes one byte below 0x80, else two bytes less 0x8000: 0x8080 gives 128.
    const SmartCase cases[] = {
        {{0x7F, 0xFF}, true, -1, 2},
        {{0x80, 0x00, 0x00, 0x05}, true, 5, 4},
        {{0xFF, 0xFF, 0xFF, 0xFF}, true, 2147483647, 4},
        {{0x00, 0x07}, true, 7, 2},
        {{0x80, 0x80}, false, 128, 2},
        {{0x7F}, false, 127, 1},
    };
    for (const SmartCase& c : cases) {
        io::ByteReader reader(c.bytes);
        EXPECT_EQ(c.idForm ? reader.ReadBigSmartOrNone() : reader.ReadSmart(), c.expected);
        // The width matters as much as the value: one byte too many or too few would misalign the
        // rest of a record.
        EXPECT_EQ(reader.Position(), c.consumed);
    }
    // Windows-1252 to UTF-8: 0x80 is the euro sign, 0xE9 stays U+00E9.
    const std::vector<std::uint8_t> text{0x80, 0xE9, 0x00};
    io::ByteReader reader(text);
    std::string out;
    reader.ReadString(out);
    // Two characters grow to five bytes in UTF-8, three for the euro sign and two for U+00E9. The
    // closing zero is consumed but is not part of the string.
    EXPECT_EQ(out, "\xE2\x82\xAC\xC3\xA9");
    // The writer gives the same bytes back.
    EXPECT_EQ(RecordWriter().String(out).Bytes(), text);
    // 40000 is 0x9C40, above what two bytes can hold beside the -1 marker, so it takes four bytes
    // with the top bit set.
    EXPECT_EQ(RecordWriter().SmartId(-1).SmartId(5).SmartId(40000).Bytes(),
              (std::vector<std::uint8_t>{0x7F, 0xFF, 0x00, 0x05, 0x80, 0x00, 0x9C, 0x40}));
}

TEST_F(DefinitionEncodingTest, ParameterMapsKeepTheFirstValueOfAKey)
{
    // Count 0: an empty map that is present.
    auto empty = DecodeRecord<ParamRecordType>(RecordWriter().U8(249).Params({}).End().Take());
    ASSERT_TRUE(empty->GetParams());
    EXPECT_EQ(empty->GetParams()->Size(), 0u);
    // No 249: no map.
    EXPECT_FALSE(DecodeRecord<ParamRecordType>({0})->GetParams());

    // A key repeated inside one 249 and again in a second one keeps its first value; entries sorted.
    const auto bytes = RecordWriter()
                           .U8(249)
                           .Params({{70000, Variant(std::int32_t{5})},
                                    {3, Variant(std::string_view("first"))},
                                    {70000, Variant(std::int32_t{6})}})
                           .U8(249)
                           .Params({{3, Variant(std::string_view("second"))}, {1, Variant(std::int32_t{-9})}})
                           .End()
                           .Take();
    auto record = DecodeRecord<ParamRecordType>(bytes);
    // The map belongs to the record, so this reference is good only while the record lives.
    const ParamMap& map = *record->GetParams();
    // Five pairs were written under three different keys: 70000 and 3 occur twice, 1 once. A
    // second opcode 249 adds to the map and does not replace it.
    ASSERT_EQ(map.Size(), 3u);
    EXPECT_EQ(map.Entries()[0].first, 1);
    EXPECT_EQ(map.Entries()[1].first, 3);
    EXPECT_EQ(map.Entries()[2].first, 70000);
    EXPECT_EQ(map.Find(70000)->GetInt32(), 5);
    EXPECT_EQ(map.Find(3)->GetString(), "first");
    EXPECT_EQ(map.Find(1)->GetInt32(), -9);
    // An absent key gives null, so callers have to check before they read a value.
    EXPECT_EQ(map.Find(2), nullptr);
}

TEST_F(DefinitionEncodingTest, ParameterLookupsFallBackToTheParameterTypeDefaults)
{
    // The kind of a parameter can be given in two ways: opcode 1 with a type character, or opcode
    // 101 with a type number. The defaults have opcodes of their own, 5 for a string and 2 for an
    // integer.
    auto stringType = DecodeRecord<ParamType>(RecordWriter().U8(1).U8('s').U8(5).String("none").End().Take());
    auto intType = DecodeRecord<ParamType>(RecordWriter().U8(101).SmartNumber(kIntType).U8(2).I32(-7).End().Take());
    ASSERT_TRUE(stringType->IsStringKind());
    EXPECT_FALSE(intType->IsStringKind());

    auto record = DecodeRecord<ParamRecordType>(
        RecordWriter()
            .U8(249)
            .Params({{10, Variant(std::string_view("text"))}, {11, Variant(std::int32_t{42})}})
            .End()
            .Take());
    EXPECT_EQ(record->GetParamString(10, stringType.get()), "text");
    EXPECT_EQ(record->GetParamInt(11, intType.get()), 42);
    // Missing keys and entries of the other kind answer the type's default.
    EXPECT_EQ(record->GetParamString(12, stringType.get()), "none");
    EXPECT_EQ(record->GetParamInt(12, intType.get()), -7);
    EXPECT_EQ(record->GetParamString(11, stringType.get()), "none");
    EXPECT_EQ(record->GetParamInt(10, intType.get()), -7);
    // A record without a map (its file was missing) answers every default.
    auto missing = std::make_unique<ParamRecordType>(nullptr, 3);
    EXPECT_EQ(missing->GetParamString(10, stringType.get()), "none");
    EXPECT_EQ(missing->GetParamInt(11, intType.get()), -7);
}

TEST_F(DefinitionEncodingTest, ParameterRecordsReadOnlyTheirMapWhateverComesBefore)
{
    // Writes each opcode from 1 to 248 as a bare byte. The record type must step over them one by
    // one; taking a payload for one of them would swallow its successors and in the end the 249.
    // Zero is left out because it would end the record.
    RecordWriter writer;
    for (std::uint32_t opcode = 1; opcode <= 248; ++opcode)
        writer.U8(opcode);
    auto record = DecodeRecord<ParamRecordType>(writer.U8(249).Params({{4, Variant(std::int32_t{8})}}).End().Take());
    ASSERT_TRUE(record->GetParams());
    EXPECT_EQ(record->GetParams()->Find(4)->GetInt32(), 8);
}

TEST_F(DefinitionEncodingTest, RecordsEndAtZeroOrWhereAnOpcodeIsDueAndFailInsideAPayload)
{
    auto ended = std::make_unique<ParamType>(nullptr, 1);
    // Opcode 2 and its full four-byte value of 9, with no closing zero. The data runs out exactly
    // where the next opcode is due, which counts as a normal end.
    const std::vector<std::uint8_t> noZero{2, 0, 0, 0, 9};
    io::ByteReader reader(noZero);
    EXPECT_TRUE(ended->DecodeAll(reader).IsReady());
    EXPECT_EQ(ended->GetDefaultInt(), 9);

    auto cut = std::make_unique<ParamType>(nullptr, 1);
    // Opcode 2 with two of its four payload bytes: the data ends inside a value, so the load has
    // to fail.
    const std::vector<std::uint8_t> cutBytes{2, 0, 0};
    io::ByteReader cutReader(cutBytes);
    EXPECT_TRUE(cut->DecodeAll(cutReader).IsFailed());
}

// A type with its own opcode loop (parameter types) answers as the shared loop (varbits) does:
// ready at the end or at a zero, failed inside a payload, and failed for a reader that had failed
// before the record.
TEST_F(DefinitionEncodingTest, OwnOpcodeLoopsAnswerAsTheSharedLoop)
{
    // Turns a result into a word, so that a mismatch shows the actual state and "pending" is told
    // apart from the other two.
    const auto state = [](const LoadResult& result) {
        return result.IsReady() ? "ready" : result.IsFailed() ? "failed" : "pending";
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool failedBefore;
        const char* expected;
    };
    // In "zero" the 2 behind the end mark must stay unread, since as an opcode without payload it
    // would fail the record. In "cut payload" opcode 2 wants more than one byte in both types.
    const Case cases[] = {
        {"empty", {}, false, "ready"},
        {"zero", {0, 2}, false, "ready"},
        {"cut payload", {2, 0}, false, "failed"},
        {"reader failed before", {0}, true, "failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParamType param(nullptr, 1);
        VarBitType varbit(nullptr, 1);
        io::ByteReader paramReader(c.bytes);
        io::ByteReader varbitReader(c.bytes);
        if (c.failedBefore) {
            // Skipping one byte more than there is puts the reader in its failed state. The single
            // zero would otherwise be a valid empty record, so the earlier failure must win.
            paramReader.Skip(c.bytes.size() + 1);
            varbitReader.Skip(c.bytes.size() + 1);
        }
        EXPECT_STREQ(state(param.DecodeAll(paramReader)), c.expected);
        EXPECT_STREQ(state(varbit.DecodeAll(varbitReader)), c.expected);
    }
}

TEST_F(DefinitionEncodingTest, DefinitionIdsMapToGroupsAndFiles)
{
    // With eight file bits the id is cut in two: 4095 >> 8 = 15 and 4095 & 255 = 255.
    const GroupAndFile eightBits = SplitDefinitionId(TypeDescriptor{8, 8, 0}, 4095);
    EXPECT_EQ(eightBits.group, 15u);
    EXPECT_EQ(eightBits.file, 255u);
    // Without file bits the first number of the descriptor is the group, and the whole id is the
    // file.
    const GroupAndFile oneGroup = SplitDefinitionId(TypeDescriptor{35, 0, 0}, 1234);
    EXPECT_EQ(oneGroup.group, 35u);
    EXPECT_EQ(oneGroup.file, 1234u);
    // This type has 32 files to a group: 100 = 3 * 32 + 4.
    const GroupAndFile record = SplitDefinitionId(GetTypeDescriptor(26), 100);
    EXPECT_EQ(record.group, 3u);
    EXPECT_EQ(record.file, 4u);
}

TEST_F(DefinitionEncodingTest, ListCountsFollowTheReferenceTable)
{
    content::testing::ArchiveBuilder builder(17);
    for (std::uint32_t group = 0; group < 3; ++group) {
        content::testing::GroupSpec spec;
        spec.id = group;
        // Two full groups of 256 and a last one of 10 give 2 * 256 + 10 = 522 ids. No id is
        // missing, so the limit and the definition count agree.
        spec.files.assign(group == 2 ? 10 : 256, content::testing::Bytes{0});
        builder.AddGroup(spec);
    }
    testing::FakeKx5Client content;
    content.AddArchive(builder.Build());
    ArchiveDescriptor archive;
    archive.id = 17;
    const Kx5ArchiveIndex* index = nullptr;
    // The index may need several asks with the tick moving on in between. The list is built only
    // after this loop, as its counts come from the index.
    for (int i = 0; i < 8 && !content.GetArchiveIndex(index, archive).IsReady(); ++i)
        content.SetTick(static_cast<std::uint64_t>(i + 1));
    const TypeDescriptor type{8, 8, 0};
    DefinitionList list(nullptr, nullptr, content, archive, type);
    EXPECT_EQ(list.GetIdLimit(), 522);
    EXPECT_EQ(list.GetGroupCount(), 3);
    EXPECT_EQ(list.GetDefinitionCount(), 522);
}

TEST_F(DefinitionEncodingTest, TypedValuesFormatAsTheDeveloperToolsShowThem)
{
    // 512 units make one tile and 64 tiles one square: 3200 tiles are square 50, tile 0, and the
    // rest of 100 or 7 units goes into the brackets. The sums stay below 2^24, so a float holds
    // them exactly.
    const float far = 3200.0f * 512.0f;
    EXPECT_EQ(FormatTypedValue(Variant(Variant::Coordinate{1, far + 100.0f, 0.0f, far + 7.0f})),
              "1,50,50,0,0 (+100,+7,Y=0)");
    // Tiles are rounded down, so -5 lies in tile -1, which is tile 63 of square -1. The rest keeps
    // its sign, hence "+-5", and the height of 12.9 loses its fraction.
    EXPECT_EQ(FormatTypedValue(Variant(Variant::Coordinate{0, -5.0f, 12.9f, 0.0f})), "0,-1,0,63,0 (+-5,+0,Y=12)");
    EXPECT_EQ(FormatTypedValue(Variant(std::int32_t{1234567})), "1234567");
    EXPECT_EQ(FormatTypedValue(Variant(std::int32_t{-3})), "-3");
    EXPECT_EQ(FormatTypedValue(Variant(std::int64_t{-9000000000})), "-9000000000");
    EXPECT_EQ(FormatTypedValue(Variant(std::string_view("abc"))), "\"abc\"");
    EXPECT_EQ(FormatTypedValue(Variant()), "Undefined");
}

TEST_F(DefinitionEncodingTest, StringValuesWriteALeadingZeroAndReadWithout)
{
    const ValueTypeHandler* text = GetValueTypeHandler(2);
    ASSERT_NE(text, nullptr);
    io::ByteWriter writer = io::ByteWriter::Growable();
    text->Write(writer, Variant(std::string_view("abc")));
    const auto written = writer.Written();
    EXPECT_EQ(std::vector<std::uint8_t>(written.begin(), written.end()),
              (std::vector<std::uint8_t>{0x00, 0x61, 0x62, 0x63, 0x00}));
    // The size counts both zero bytes, in front and behind: 3 + 2 = 5, and 2 for an empty string.
    EXPECT_EQ(text->EncodedSize(Variant(std::string_view("abc"))), 5u);
    EXPECT_EQ(text->EncodedSize(Variant(std::string_view())), 2u);
    // Read starts at the text itself, without the leading zero that Write puts in front, and takes
    // the closing zero with it.
    const std::vector<std::uint8_t> a{0x61, 0x00};
    io::ByteReader reader(a);
    EXPECT_EQ(text->Read(reader).GetString(), "a");
    EXPECT_EQ(reader.Remaining(), 0u);
}

TEST_F(DefinitionEncodingTest, ValueKindIdsTravelAsSmartNumbers)
{
    io::ByteWriter writer = io::ByteWriter::Growable();
    // 200 needs the two-byte form, 0x8000 + 200 = 0x80C8, while 2 fits in one byte.
    WriteValueKind(writer, 200);
    WriteValueKind(writer, 2);
    const auto written = writer.Written();
    const std::vector<std::uint8_t> bytes(written.begin(), written.end());
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x80, 0xC8, 0x02}));
    io::ByteReader reader(bytes);
    EXPECT_EQ(reader.ReadSmart(), 200);
    // Compares pointers: reading a kind gives the shared handler from the table. A number without
    // a handler, such as 4 below, gives null.
    EXPECT_EQ(ReadValueKind(reader), GetValueTypeHandler(2));
    const std::vector<std::uint8_t> four{0x04};
    io::ByteReader fourReader(four);
    EXPECT_EQ(ReadValueKind(fourReader), nullptr);
}

}  // namespace
}  // namespace kor::config
