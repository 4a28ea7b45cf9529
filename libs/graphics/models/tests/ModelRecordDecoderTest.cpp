/*
 * Checks the decoder of binary model records by writing records with the test writer, or byte by
 * byte where the writer cannot produce the case, and comparing what comes back. Records below
 * version 4 have another layout, with values per face and one skin list shared by a primitive's
 * vertices, and must end in the same decoded structures. Both vertex forms, split and table, are
 * held against each other. The set of golden records is shared by the form comparison and the
 * truncation test, so a record added there is covered by both.
 */
#include "graphics/models/ModelRecordDecoder.h"
#include "graphics/models/testing/ModelRecordWriter.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace kor::graphics {
namespace {

using testing::LegacyPrimitiveSpec;
using testing::ModelRecordWriter;

// Gives a vertex that can be told apart by its position, with some other fields away from zero so
// that a shifted read shows.
RecordVertex VertexAt(std::int16_t x, std::int16_t y, std::int16_t z)
{
    RecordVertex v;
    v.position[0] = x;
    v.position[1] = y;
    v.position[2] = z;
    v.normal[1] = 127;
    v.texCoords[0] = 0x3C00;  // 1.0 as a half float
    v.alpha = 255;
    return v;
}

// The smallest record with geometry: one block without optional vertex fields and one primitive at
// level 0. The callers change single fields of it.
DecodedModelRecord Triangle(std::uint8_t version)
{
    DecodedModelRecord record;
    record.header.version = version;
    record.blocks.push_back({0, {VertexAt(0, 0, 0), VertexAt(64, 0, 0), VertexAt(0, 64, 0)}});
    RecordPrimitive primitive;
    primitive.indices = {0, 1, 2};
    record.primitives.push_back(primitive);
    return record;
}

// 24 vertices (four per face) and 36 indices.
DecodedModelRecord Cube()
{
    DecodedModelRecord record;
    record.header.version = 4;
    record.blocks.emplace_back();
    RecordPrimitive primitive;
    primitive.materialId = 7;
    for (std::uint32_t face = 0; face < 6; ++face) {
        // The position is a label, face number and corner number, not a point of a real cube. It
        // makes all 24 vertices different, so a wrong order would be noticed.
        for (std::int16_t corner = 0; corner < 4; ++corner)
            record.blocks[0].vertices.push_back(VertexAt(static_cast<std::int16_t>(face), corner, 1));
        // Each face owns four vertices in a row: face 2 starts at 8 and its triangles are 8, 9, 10
        // and 8, 10, 11.
        const std::uint32_t base = face * 4;
        for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u})
            primitive.indices.push_back(base + i);
    }
    record.primitives.push_back(primitive);
    return record;
}

DecodedModelRecord Decoded(const std::vector<std::uint8_t>& bytes)
{
    DecodedModelRecord out;
    EXPECT_EQ(DecodeModelRecord(bytes.data(), bytes.size(), out), ModelRecordError::None);
    // The decoder reports how many bytes it used. Requiring the full length catches a field that
    // was skipped or read at the wrong width even when the values happen to fit.
    EXPECT_EQ(out.size, bytes.size());
    return out;
}

TEST(ModelRecordDecoderTest, HeaderSizesByVersionAndIgnoredBytes)
{
    struct Case {
        std::uint8_t version;
        std::uint32_t size;
    };
    // The header has 8 bytes below version 4, 12 in version 4 and 13 from 5 on; 9 stands for
    // versions higher than the others tested here.
    for (const Case& c : {Case{0, 8}, Case{3, 8}, Case{4, 12}, Case{5, 13}, Case{9, 13}}) {
        SCOPED_TRACE(int{c.version});
        DecodedModelRecord record;
        record.header.version = c.version;
        record.header.geometryFlags = kRecordColours;
        RecordAttachment attachment;
        attachment.id = 3;
        // Stored behind the header, so it is read correctly only if the header's size was right.
        record.singlePointAttachments.push_back(attachment);
        const std::vector<std::uint8_t> plain =
            c.version < 4 ? ModelRecordWriter::WriteLegacy(c.version, {}, record) : ModelRecordWriter::Write(record);
        // Bytes 0 and 2 of the header carry nothing the decoder uses, so a record with odd values
        // there must decode to an equal header and attachments.
        ModelRecordWriter::headerByte0 = 0xAB;
        ModelRecordWriter::headerByte2 = 0xCD;
        const std::vector<std::uint8_t> odd =
            c.version < 4 ? ModelRecordWriter::WriteLegacy(c.version, {}, record) : ModelRecordWriter::Write(record);
        // The two bytes are static members of the writer and would otherwise go into the records
        // of later tests.
        ModelRecordWriter::headerByte0 = 0;
        ModelRecordWriter::headerByte2 = 0;
        const DecodedModelRecord a = Decoded(plain);
        const DecodedModelRecord b = Decoded(odd);
        EXPECT_EQ(a.header.size, c.size);
        // The short header has no room for the flags, so they read as 0 although the record set
        // them.
        EXPECT_EQ(a.header.geometryFlags, c.version >= 4 ? kRecordColours : 0u);
        EXPECT_EQ(a.header, b.header);
        ASSERT_EQ(a.singlePointAttachments.size(), 1u);
        EXPECT_EQ(a.singlePointAttachments, b.singlePointAttachments);
    }
}

TEST(ModelRecordDecoderTest, SingleTriangleAndMaterialZero)
{
    const DecodedModelRecord out = Decoded(ModelRecordWriter::Write(Triangle(4)));
    EXPECT_EQ(out.header.size, 12u);
    EXPECT_EQ(out.levelCount, 1u);
    ASSERT_EQ(out.primitives.size(), 1u);
    // The triangle never sets a material id; it has to come back as -1 and not as material 0.
    EXPECT_EQ(out.primitives[0].materialId, -1);
    EXPECT_EQ(out.primitives[0].indices, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(out.blocks[0].vertices, Triangle(4).blocks[0].vertices);
}

TEST(ModelRecordDecoderTest, PrimitiveOfFourIndicesIsDroppedAndTheNextReadInPlace)
{
    const DecodedModelRecord cube = Cube();
    std::vector<std::uint8_t> bytes = ModelRecordWriter::Write(cube);
    // Rebuild with a 4-index primitive in front of the cube's.
    DecodedModelRecord noPrimitives = cube;
    // Without primitives, groups and attachments, nothing but the cube's vertex block follows the
    // header, so primitives can be appended by hand at the end.
    noPrimitives.primitives.clear();
    std::vector<std::uint8_t> prefix = ModelRecordWriter::Write(noPrimitives);
    prefix[3] = 2;  // primitive count
    // Four indices do not make whole triangles, so this primitive is dropped. Its indices still
    // have to be stepped over, or the cube's primitive behind it would be read from the wrong
    // place.
    ModelRecordWriter::AppendPrimitive(prefix, 0, 1, 0, 0, {0, 1, 2, 3}, false);
    ModelRecordWriter::AppendPrimitive(prefix, 0, 0, 7, 0, cube.primitives[0].indices, false);
    const DecodedModelRecord out = Decoded(prefix);
    EXPECT_EQ(out.droppedPrimitives, 1u);
    ASSERT_EQ(out.primitives.size(), 1u);
    EXPECT_EQ(out.primitives[0], cube.primitives[0]);
    EXPECT_EQ(out.blocks[0].vertices.size(), 24u);
    EXPECT_EQ(out.primitives[0].indices.size(), 36u);
    // Dropping the first one must leave the same result as a record that never had it.
    EXPECT_EQ(Decoded(bytes).primitives, out.primitives);
}

TEST(ModelRecordDecoderTest, IndexWidthFollowsTheVertexCount)
{
    for (std::uint32_t count : {65535u, 65536u}) {
        SCOPED_TRACE(count);
        DecodedModelRecord record;
        record.header.version = 4;
        record.blocks.emplace_back();
        record.blocks[0].vertices.resize(count);
        RecordPrimitive primitive;
        // With 65,536 vertices the highest index is 65,535, which would still fit in two bytes.
        // The indices are four bytes wide all the same, because the width follows the vertex count
        // and not the largest index.
        primitive.indices = {0, count - 2, count - 1};
        record.primitives.push_back(primitive);
        const std::vector<std::uint8_t> bytes = ModelRecordWriter::Write(record);
        const std::size_t indexBytes = count > 65535 ? 12 : 6;
        // Without optional fields a vertex takes 18 bytes: 6 for the position, 3 normal, 4
        // tangent, 4 texture coordinates and 1 alpha.
        const std::size_t vertexBytes = std::size_t{count} * 18;
        // In order: the header, the vertex count, the vertices, the primitive's fixed fields and
        // its three indices.
        EXPECT_EQ(bytes.size(), 12 + 4 + vertexBytes + 10 + indexBytes);
        const DecodedModelRecord out = Decoded(bytes);
        ASSERT_EQ(out.primitives.size(), 1u);
        EXPECT_EQ(out.primitives[0].indices, primitive.indices);
    }
}

TEST(ModelRecordDecoderTest, LevelThreeCreatesEmptyLevelsBetween)
{
    DecodedModelRecord record = Triangle(4);
    RecordPrimitive far = record.primitives[0];
    far.level = 3;
    record.primitives.push_back(far);
    const DecodedModelRecord out = Decoded(ModelRecordWriter::Write(record));
    // The count is the highest level plus one, 3 + 1, although levels 1 and 2 have no primitive.
    EXPECT_EQ(out.levelCount, 4u);
    EXPECT_EQ(out.primitives[1].level, 3);
}

TEST(ModelRecordDecoderTest, AnchorNameFormsAndBigEndianFields)
{
    DecodedModelRecord record = Triangle(5);
    RecordAnchor named;
    // Negative to show that the key is read as a signed 16-bit number.
    named.key = -2;
    named.name = "hand";
    named.position[0] = 1.5f;
    named.rotation[3] = 0.5f;
    RecordAnchor unnamed;
    unnamed.key = 0x0102;
    unnamed.position[2] = -3.25f;
    record.anchors = {named, unnamed};
    // The flag changes only how a missing name is written. Both forms must decode to the same
    // empty name.
    for (bool asString : {false, true}) {
        const std::vector<std::uint8_t> bytes = ModelRecordWriter::Write(record, asString);
        const DecodedModelRecord out = Decoded(bytes);
        EXPECT_EQ(out.anchors, record.anchors);
        // One byte for the missing name, two for an empty string.
        const std::size_t anchorBytes = (1 + 4 + 1) + 30 + (asString ? 2 : 1) + 30;
        EXPECT_EQ(bytes.size(), Decoded(ModelRecordWriter::Write(Triangle(5))).size + anchorBytes);
    }
    // The key is big-endian: 0x0102 is stored 01 02 right after the one-byte name.
    const std::vector<std::uint8_t> bytes = ModelRecordWriter::Write(record);
    // The second anchor is the last thing in the record, so its fixed 30 bytes end the data, and
    // the byte before them is its one-byte name form, with value 1.
    const std::size_t second = bytes.size() - 30;
    EXPECT_EQ(bytes[second - 1], 1);
    EXPECT_EQ(bytes[second], 0x01);
    EXPECT_EQ(bytes[second + 1], 0x02);
}

TEST(ModelRecordDecoderTest, SkinListsKeepFourPairsAndFillTheTerminatingWeight)
{
    struct Case {
        std::vector<std::uint16_t> bones;
        std::vector<std::uint8_t> weights;
        std::array<std::uint16_t, 4> packedBones;
        std::array<std::uint8_t, 4> packedWeights;
    };
    // A weight of 0 ends the list and takes what is missing to 255: 100 and 0 become 100 and 155,
    // and a lone 0 becomes 255. When the weights before it already exceed 255, as 200 + 100 do, it
    // stays 0. A list without a 0 is kept as stored, whatever its sum, and a fifth pair is cut
    // off. Unused places hold bone 0xFFFF and weight 0.
    const std::vector<Case> cases = {
        {{10, 11}, {100, 0}, {10, 11, 0xFFFF, 0xFFFF}, {100, 155, 0, 0}},
        {{1, 2, 3, 4, 5}, {50, 50, 50, 50, 50}, {1, 2, 3, 4}, {50, 50, 50, 50}},
        {{7}, {0}, {7, 0xFFFF, 0xFFFF, 0xFFFF}, {255, 0, 0, 0}},
        {{1, 2}, {200, 100}, {1, 2, 0xFFFF, 0xFFFF}, {200, 100, 0, 0}},
        {{1, 2, 3}, {200, 100, 0}, {1, 2, 3, 0xFFFF}, {200, 100, 0, 0}},
    };
    for (const Case& c : cases) {
        // As a vertex of a version 4 block, written by hand: count, ids, count, weights.
        std::vector<std::uint8_t> bytes = {0, 4, 0, 0, 0, 0, 0, 0, kRecordSkin, 0, 0, 0, 1, 0, 0, 0};
        // The fields in front of the skin list: position, normal, tangent and texture coordinates,
        // all zero here.
        bytes.resize(bytes.size() + 6 + 3 + 4 + 4, 0);
        bytes.push_back(static_cast<std::uint8_t>(c.bones.size()));
        bytes.push_back(0);
        for (std::uint16_t bone : c.bones) {
            // Low byte first: the vertex fields are little-endian, unlike the anchors' fields.
            bytes.push_back(static_cast<std::uint8_t>(bone));
            bytes.push_back(static_cast<std::uint8_t>(bone >> 8));
        }
        bytes.push_back(static_cast<std::uint8_t>(c.weights.size()));
        bytes.push_back(0);
        bytes.insert(bytes.end(), c.weights.begin(), c.weights.end());
        bytes.push_back(255);  // alpha
        const DecodedModelRecord out = Decoded(bytes);
        ASSERT_EQ(out.blocks[0].vertices.size(), 1u);
        const RecordVertex& v = out.blocks[0].vertices[0];
        EXPECT_EQ(std::to_array(v.skinBones), c.packedBones);
        EXPECT_EQ(std::to_array(v.skinWeights), c.packedWeights);
    }
}

TEST(ModelRecordDecoderTest, LegacyFaceValuesAndIndexLists)
{
    LegacyPrimitiveSpec spec;
    spec.flags = kRecordColours | kRecordAlphas | kRecordLabels | kRecordSkin;
    spec.sortByte = 3;
    spec.materialId = 4;
    spec.vertices = {VertexAt(0, 0, 0), VertexAt(1, 0, 0), VertexAt(0, 1, 0), VertexAt(1, 1, 0)};
    // Only the first list becomes the primitive's triangles. The second one has to be read past,
    // and its length need not be a multiple of three.
    spec.indexLists = {{0, 1, 2, 2, 1, 3}, {3, 3, 3, 3}};
    spec.faceColours = {0x1111, 0x2222};
    spec.faceAlphas = {10, 20};
    spec.faceLabels = {5, 6};
    // Vertex 0 takes (9, 0); vertex 1 (8, 100), (7, 0); vertex 2 four entries; vertex 3 none left.
    spec.skinBones = {9, 8, 7, 1, 2, 3, 4};
    spec.skinWeights = {0, 100, 0, 60, 60, 60, 60};
    LegacyPrimitiveSpec empty;
    // It has flags but neither vertices nor lists. It must still come out as a primitive with no
    // indices, and leave the attachment behind it in place.
    empty.flags = kRecordColours;
    DecodedModelRecord rest;
    RecordAttachment attachment;
    attachment.id = 0x8005;
    attachment.threePoint = true;
    rest.threePointAttachments.push_back(attachment);
    const std::vector<std::uint8_t> bytes = ModelRecordWriter::WriteLegacy(3, {spec, empty}, rest);
    const DecodedModelRecord out = Decoded(bytes);
    EXPECT_EQ(out.header.size, 8u);
    EXPECT_EQ(out.levelCount, 1u);
    ASSERT_EQ(out.primitives.size(), 2u);
    const RecordPrimitive& p = out.primitives[0];
    EXPECT_EQ(p.indices, (std::vector<std::uint32_t>{0, 1, 2, 2, 1, 3}));
    EXPECT_EQ(p.materialId, 4);
    EXPECT_EQ(p.sortByte, 3);
    const std::vector<RecordVertex>& v = out.blocks[p.block].vertices;
    ASSERT_EQ(v.size(), 4u);
    // The later face overwrites the vertices it shares with the earlier one.
    const std::uint16_t colours[] = {0x1111, 0x2222, 0x2222, 0x2222};
    const std::uint8_t alphas[] = {10, 20, 20, 20};
    const std::uint16_t labels[] = {5, 6, 6, 6};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(v[i].colour, colours[i]);
        EXPECT_EQ(v[i].alpha, alphas[i]);
        EXPECT_EQ(v[i].label, labels[i]);
    }
    // Vertex 0's only weight is the ending 0 with nothing before it, so it gets the full 255.
    EXPECT_EQ(std::to_array(v[0].skinWeights), (std::array<std::uint8_t, 4>{255, 0, 0, 0}));
    EXPECT_EQ(std::to_array(v[1].skinBones), (std::array<std::uint16_t, 4>{8, 7, 0xFFFF, 0xFFFF}));
    // The 0 after 100 gets 255 - 100 = 155, the same rule as for a vertex's own list.
    EXPECT_EQ(std::to_array(v[1].skinWeights), (std::array<std::uint8_t, 4>{100, 155, 0, 0}));
    // Vertex 2 has no ending 0; its list stops because four entries are the most one vertex takes.
    EXPECT_EQ(std::to_array(v[2].skinBones), (std::array<std::uint16_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(std::to_array(v[3].skinWeights), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
    EXPECT_TRUE(out.primitives[1].indices.empty());
    ASSERT_EQ(out.threePointAttachments.size(), 1u);
    EXPECT_EQ(out.threePointAttachments[0].id, 0x8005);
}

// Every golden record of this file, as bytes.
std::vector<std::vector<std::uint8_t>> GoldenRecords()
{
    // Turns on all four optional vertex fields and fills every section, so that cutting its bytes
    // short can hit each kind of field.
    DecodedModelRecord full = Triangle(5);
    full.header.geometryFlags = kRecordColours | kRecordLabels | kRecordBones | kRecordSkin;
    // Stores the packed pairs 3 with 100 and 4 with 155. The other two vertices keep empty lists,
    // so both lengths occur in one block.
    PackSkinList(std::array<std::uint16_t, 2>{3, 4}.data(), std::array<std::uint8_t, 2>{100, 0}.data(), 2,
                 full.blocks[0].vertices[1]);
    RecordMeshGroup group;
    group.billboards.resize(2);
    group.billboards[0].label = 0x0105;
    group.billboards[1].label = 0x0205;
    full.groups.push_back(group);
    full.threePointAttachments.resize(1);
    full.singlePointAttachments.resize(1);
    RecordAnchor anchor;
    anchor.name = "a";
    // One anchor with a name and one without. The record is written twice below, because the
    // missing name has two stored forms.
    full.anchors = {anchor, RecordAnchor{}};
    LegacyPrimitiveSpec legacy;
    legacy.flags = kRecordColours | kRecordSkin;
    legacy.vertices = {VertexAt(0, 0, 0), VertexAt(1, 0, 0), VertexAt(0, 1, 0)};
    legacy.indexLists = {{0, 1, 2}, {1}};
    legacy.skinBones = {1, 2};
    legacy.skinWeights = {100, 0};
    return {ModelRecordWriter::Write(Triangle(4)), ModelRecordWriter::Write(Cube()), ModelRecordWriter::Write(full),
            ModelRecordWriter::Write(full, true), ModelRecordWriter::WriteLegacy(2, {legacy}, full)};
}

// The model builds from the vertex tables: they hold what the split form stores, skin lists whole
// (the fifth entry spilled), and a legacy primitive larger than the staging lists' inside room
// decodes the same.
TEST(ModelRecordDecoderTest, TheTableFormHoldsWhatTheSplitFormStores)
{
    LegacyPrimitiveSpec large;
    large.flags = kRecordColours | kRecordAlphas | kRecordLabels | kRecordSkin;
    for (std::uint16_t i = 0; i < 300; ++i) {
        large.vertices.push_back(VertexAt(static_cast<std::int16_t>(i), static_cast<std::int16_t>(i / 3), 2));
        large.skinBones.push_back(static_cast<std::uint16_t>(i % 7));
        // Even entries weigh 90 and odd ones 0, so every two entries complete one vertex. The 300
        // entries serve the first 150 vertices and the other 150 are left without a bone.
        large.skinWeights.push_back(i % 2 ? std::uint8_t{0} : std::uint8_t{90});
    }
    std::vector<std::uint16_t> triangles;
    for (std::uint16_t f = 0; f < 100; ++f) {
        // The second and third corners are swapped, so the indices are not simply counting up. No
        // vertex belongs to two faces, so each keeps the values of face i / 3.
        triangles.insert(triangles.end(), {static_cast<std::uint16_t>(3 * f), static_cast<std::uint16_t>(3 * f + 2),
                                           static_cast<std::uint16_t>(3 * f + 1)});
        large.faceColours.push_back(static_cast<std::uint16_t>(f * 17));
        large.faceAlphas.push_back(static_cast<std::uint8_t>(f));
        large.faceLabels.push_back(static_cast<std::uint16_t>(f % 5));
    }
    large.indexLists = {triangles};
    std::vector<std::vector<std::uint8_t>> records = GoldenRecords();
    records.push_back(ModelRecordWriter::WriteLegacy(3, {large}, DecodedModelRecord{}));
    for (const std::vector<std::uint8_t>& bytes : records) {
        const DecodedModelRecord split = Decoded(bytes);
        DecodedModelRecord table;
        ASSERT_EQ(DecodeModelRecord(bytes.data(), bytes.size(), table, RecordVertexForm::Table), ModelRecordError::None);
        // Each form fills its own container and leaves the other empty. Primitives do not depend
        // on the form and must be equal.
        EXPECT_TRUE(split.tables.empty());
        ASSERT_EQ(table.tables.size(), split.blocks.size());
        EXPECT_EQ(table.primitives, split.primitives);
        for (std::size_t b = 0; b < split.blocks.size(); ++b) {
            EXPECT_TRUE(table.blocks[b].vertices.empty());
            ASSERT_EQ(table.tables[b].Count(), split.blocks[b].vertices.size());
            for (std::size_t i = 0; i < table.tables[b].Count(); ++i)
                ASSERT_EQ(RecordVertexOf(table.tables[b], i), split.blocks[b].vertices[i]) << b << " " << i;
        }
    }
    const std::vector<std::uint8_t> last = records.back();
    DecodedModelRecord legacy;
    ASSERT_EQ(DecodeModelRecord(last.data(), last.size(), legacy, RecordVertexForm::Table), ModelRecordError::None);
    // Vertex 299 = 3 * 99 + 2 belongs to the last face, so a list that was cut short anywhere
    // before its end would show here.
    const DecodedVertex& corner = legacy.tables[0][299];
    EXPECT_EQ(corner.faceColour, 99 * 17);
    EXPECT_EQ(corner.faceAlpha, 99);
    EXPECT_EQ(corner.secondFaceValue, 99 % 5);

    // A vertex block whose skin list has five entries, written by hand: the table keeps all five.
    std::vector<std::uint8_t> bytes = {0, 4, 0, 0, 0, 0, 0, 0, kRecordSkin, 0, 0, 0, 1, 0, 0, 0};
    bytes.resize(bytes.size() + 6 + 3 + 4 + 4, 0);
    // The entry count 5, the ids 1 to 5 low byte first, the weight count 5, five weights of 50,
    // and the alpha byte.
    bytes.insert(bytes.end(), {5, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 5, 0, 50, 50, 50, 50, 50, 255});
    DecodedModelRecord five;
    ASSERT_EQ(DecodeModelRecord(bytes.data(), bytes.size(), five, RecordVertexForm::Table), ModelRecordError::None);
    const DecodedVertex& v = five.tables[0][0];
    ASSERT_EQ(v.skinBones.size(), 5u);
    // Five entries are more than the list stores in place, so they moved to separate storage. The
    // split form would have kept only four.
    EXPECT_FALSE(v.skinBones.IsInline());
    EXPECT_EQ(v.skinBones[4], 5);
    EXPECT_EQ(v.skinWeights.size(), 5u);
}

TEST(ModelRecordDecoderTest, EveryPrefixOfAGoldenRecordIsRejected)
{
    for (const std::vector<std::uint8_t>& bytes : GoldenRecords()) {
        // The whole record has to decode first; otherwise a rejected prefix would prove nothing.
        Decoded(bytes);
        // Starts at length 0, where the data pointer may be null, and ends one byte short of the
        // full record. No cut may pass for a shorter valid record or be reported as another error.
        for (std::size_t n = 0; n < bytes.size(); ++n) {
            // A copy of exactly n bytes, so that a read past them shows under the sanitizer.
            const std::vector<std::uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
            DecodedModelRecord out;
            ASSERT_EQ(DecodeModelRecord(prefix.data(), prefix.size(), out), ModelRecordError::Truncated) << n;
        }
    }
}

TEST(ModelRecordDecoderTest, CorruptRecordsAreRejected)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        ModelRecordError error;
    };
    std::vector<Case> cases;
    {
        DecodedModelRecord record = Triangle(4);
        // The block has three vertices, so 2 is the highest valid index and 3 the first one
        // beyond.
        record.primitives[0].indices[2] = 3;
        cases.push_back({"index at the vertex count", ModelRecordWriter::Write(record), ModelRecordError::IndexOutOfRange});
        // Puts the index right again, so that the level is the only thing wrong in the next
        // record.
        record.primitives[0].indices[2] = 2;
        record.primitives[0].level = kMaxRecordLevels;
        cases.push_back({"level index", ModelRecordWriter::Write(record), ModelRecordError::LevelTooHigh});
    }
    {
        std::vector<std::uint8_t> bytes = ModelRecordWriter::Write(Triangle(4));
        // The four bytes after the 12-byte header. A count of 0xFFFFFFFF asks for far more
        // vertices than the record has bytes.
        bytes[12] = bytes[13] = bytes[14] = bytes[15] = 0xFF;  // vertex count
        cases.push_back({"vertex count", bytes, ModelRecordError::Truncated});
    }
    {
        LegacyPrimitiveSpec legacy;
        legacy.vertices = {VertexAt(0, 0, 0)};
        legacy.indexLists = {{0, 0, 1}};
        cases.push_back({"legacy index", ModelRecordWriter::WriteLegacy(1, {legacy}, {}), ModelRecordError::IndexOutOfRange});
    }
    {
        DecodedModelRecord record = Triangle(5);
        RecordAnchor anchor;
        anchor.name = std::string(kMaxRecordAnchorName + 1, 'x');
        record.anchors.push_back(anchor);
        cases.push_back({"anchor name", ModelRecordWriter::Write(record), ModelRecordError::AnchorNameTooLong});
        // One letter less is exactly the longest name allowed, which must be accepted: the limit
        // itself is valid.
        record.anchors[0].name.pop_back();
        cases.push_back({"longest anchor name", ModelRecordWriter::Write(record), ModelRecordError::None});
    }
    {
        // One vertex whose skin list claims 0xFFFF bones.
        std::vector<std::uint8_t> bytes = {0, 4, 0, 0, 0, 0, 0, 0, kRecordSkin, 0, 0, 0, 1, 0, 0, 0};
        // The fixed vertex fields in front of the skin list: 6 + 3 + 4 + 4 bytes.
        bytes.resize(bytes.size() + 17, 0);
        bytes.push_back(0xFF);
        bytes.push_back(0xFF);
        // All the claimed ids are really there, with a few bytes to spare. The record is therefore
        // not cut off at the ids, and the error has to come from the length of the list.
        bytes.resize(bytes.size() + 2 * 0xFFFF + 4, 0);
        cases.push_back({"skin count", bytes, ModelRecordError::SkinListTooLong});
    }
    for (const Case& c : cases) {
        DecodedModelRecord out;
        EXPECT_EQ(DecodeModelRecord(c.bytes.data(), c.bytes.size(), out), c.error) << c.what;
    }
}

// Random records of versions 4 and 5 written and decoded give the same blocks.
TEST(ModelRecordDecoderTest, WriterDecoderRoundTrip)
{
    // A fixed seed gives the same 60 records on every run, so a failing round can be repeated. A
    // new draw in the middle changes all the records after it.
    std::mt19937 random(12345);
    // Draws from 0 up to bound - 1; the bound must not be 0.
    auto next = [&random](std::uint32_t bound) { return static_cast<std::uint32_t>(random() % bound); };
    for (int round = 0; round < 60; ++round) {
        DecodedModelRecord record;
        // Gives version 4, 5 or 6; the last two are written with anchors.
        record.header.version = static_cast<std::uint8_t>(4 + next(3));
        record.header.geometryFlags = next(64) & (kRecordColours | kRecordLabels | kRecordBones | kRecordSkin);
        // Counts on both sides of 1,000 with skin lists take the same storage.
        if (round == 8 || round == 9)
            record.header.geometryFlags |= kRecordSkin;
        record.blocks.emplace_back();
        // The stored block has no flags of its own in this comparison: the decoded block must
        // carry the header's, so both are set alike.
        record.blocks[0].flags = record.header.geometryFlags;
        // Round 7 goes past 65,535 vertices to get four-byte indices; the other rounds stay far
        // below.
        const std::uint32_t vertexCount = round == 7 ? 70000 : round == 8 ? 1000 : round == 9 ? 1001 : 1 + next(200);
        for (std::uint32_t i = 0; i < vertexCount; ++i) {
            RecordVertex v = VertexAt(static_cast<std::int16_t>(next(65536)), static_cast<std::int16_t>(i), -3);
            v.normal[0] = static_cast<std::int8_t>(next(256));
            v.tangent[3] = static_cast<std::int8_t>(next(256));
            v.texCoords[1] = static_cast<std::uint16_t>(next(65536));
            v.alpha = static_cast<std::uint8_t>(next(256));
            // Optional fields are filled only when their flag is set. Without it they are not
            // stored, and a value here would make the comparison fail.
            if (record.header.geometryFlags & kRecordBones)
                v.bone = static_cast<std::uint16_t>(next(65536));
            if (record.header.geometryFlags & kRecordColours)
                v.colour = static_cast<std::uint16_t>(next(65536));
            if (record.header.geometryFlags & kRecordLabels)
                v.label = static_cast<std::uint16_t>(next(65536));
            if (record.header.geometryFlags & kRecordSkin) {
                std::uint16_t bones[6];
                std::uint8_t weights[6];
                // From 0 to 6 pairs, which fits the arrays and covers empty, partly filled, full
                // and cut-off lists.
                const std::size_t n = next(7);
                for (std::size_t k = 0; k < n; ++k) {
                    bones[k] = static_cast<std::uint16_t>(next(65536));
                    weights[k] = static_cast<std::uint8_t>(next(4) == 0 ? 0 : next(256));
                }
                // The record holds the packed list, so writing it and packing it once more while
                // decoding must change nothing.
                PackSkinList(bones, weights, n, v);
            }
            record.blocks[0].vertices.push_back(v);
        }
        for (std::uint32_t p = next(4); p > 0; --p) {
            RecordPrimitive primitive;
            primitive.flags = next(1u << 16);
            primitive.sortByte = static_cast<std::uint8_t>(next(256));
            // Runs from -1 to 98, so primitives without a material id occur too.
            primitive.materialId = static_cast<std::int32_t>(next(100)) - 1;
            primitive.level = static_cast<std::uint8_t>(next(4));
            primitive.block = 0;
            // A multiple of three, since the decoder drops other counts and the lists would no
            // longer match. Zero is possible and gives an empty primitive that must be kept.
            for (std::uint32_t t = 3 * next(30); t > 0; --t)
                primitive.indices.push_back(next(vertexCount));
            record.primitives.push_back(primitive);
        }
        for (std::uint32_t g = next(3); g > 0; --g) {
            RecordMeshGroup group;
            group.materialId = static_cast<std::int32_t>(next(10)) - 1;
            group.secondMaterialId = static_cast<std::int32_t>(next(10)) - 1;
            group.billboards.resize(next(4));
            for (RecordBillboard& b : group.billboards) {
                b.position[1] = static_cast<float>(next(1000)) / 8.0f;
                b.halfWidth = 2.5f;
                b.joint = static_cast<std::uint16_t>(next(65536));
                b.depthOffset = static_cast<std::uint8_t>(next(256));
            }
            record.groups.push_back(group);
        }
        record.threePointAttachments.resize(next(3));
        for (RecordAttachment& a : record.threePointAttachments) {
            a.id = static_cast<std::uint16_t>(next(65536));
            // The list an attachment stands in decides this mark when it is decoded, so it has to
            // be set here for the two to be equal.
            a.threePoint = true;
            a.points[2].poses[1] = static_cast<std::int16_t>(next(10));
        }
        record.singlePointAttachments.resize(next(3));
        for (RecordAttachment& a : record.singlePointAttachments) {
            a.points[0].position[0] = static_cast<float>(next(100));
            // Only one point is stored for this kind and the decoder puts it in all three places,
            // so the expected value needs the copies as well.
            a.points[1] = a.points[2] = a.points[0];
        }
        // Version 4 has no anchor section; anchors given to it would be missing after decoding.
        if (record.header.version >= 5) {
            record.anchors.resize(next(4));
            for (RecordAnchor& anchor : record.anchors) {
                anchor.key = static_cast<std::int16_t>(next(65536));
                anchor.name = std::string(next(3), 'n');
                anchor.rotation[0] = static_cast<float>(next(100)) / 3.0f;
            }
        }
        const DecodedModelRecord out = Decoded(ModelRecordWriter::Write(record));
        // Works out the count by the decoder's rule: the highest level plus one, and 1 for a
        // record without primitives.
        std::uint32_t levels = 1;
        for (const RecordPrimitive& p : record.primitives)
            levels = std::max<std::uint32_t>(levels, p.level + 1u);
        EXPECT_EQ(out.levelCount, levels);
        EXPECT_EQ(out.blocks, record.blocks);
        EXPECT_EQ(out.primitives, record.primitives);
        EXPECT_EQ(out.groups, record.groups);
        EXPECT_EQ(out.threePointAttachments, record.threePointAttachments);
        EXPECT_EQ(out.singlePointAttachments, record.singlePointAttachments);
        EXPECT_EQ(out.anchors, record.anchors);
    }
}

}  // namespace
}  // namespace kor::graphics
