/*
 * Decodes a binary model record into a DecodedModelRecord. The sections are read in one forward
 * pass, header, geometry, mesh groups, attachments and anchors, and each starts where the one
 * before it ended, so their order cannot change. From version 4 on, all primitives share one
 * vertex block; in older records each primitive brings its own, with values per face that are
 * spread to vertices here. All reads go through a RecordCursor, which keeps the first error and
 * makes later reads fail. After an error the output keeps what was decoded up to then.
 */
#include "graphics/models/ModelRecordDecoder.h"

#include "graphics/models/ModelRecordReader.h"
#include "graphics/models/StagingAllocator.h"
#include "heap/BumpAllocator.h"

#include <algorithm>
#include <optional>

namespace kor::graphics {
namespace {

// Bytes every vertex of a vertex block takes at least: position, normal, tangent, texture
// coordinates and alpha.
constexpr std::size_t kRecordVertexMinimum = 6 + 3 + 4 + 4 + 1;
// Position and half sizes take 20 bytes, and the other fields 2 + 1 + 2 + 2 + 2 + 2 + 1 = 12. It
// has to match the reads in ReadMeshGroups.
constexpr std::size_t kRecordBillboardSize = 32;
// One byte less than kRecordVertexMinimum, because legacy records store alpha per face and not per
// vertex.
constexpr std::size_t kLegacyVertexMinimum = 6 + 3 + 4 + 4;

// The decoder's bounded reads; the first failed read sets the error and every later one fails.
class RecordCursor {
public:
    RecordCursor(const std::uint8_t* data, std::size_t size) : m_reader(data, size) {}

    ModelRecordError Error() const { return m_error; }
    bool Ok() const { return m_error == ModelRecordError::None; }
    std::size_t Position() const { return m_reader.GetPosition(); }
    std::size_t Remaining() const { return m_reader.GetRemaining(); }
    // Keeps the first error, which names the real cause, and returns false so that callers can
    // return its result directly.
    bool Fail(ModelRecordError error)
    {
        if (m_error == ModelRecordError::None)
            m_error = error;
        return false;
    }
    // Reports Truncated for a failed read; if an error is already set, that one stays.
    bool Check(bool read) { return read && Ok() ? true : Fail(ModelRecordError::Truncated); }
    // Refuses count elements of elementSize bytes at least that the rest of the record cannot hold,
    // before anything is sized by count.
    bool Fits(std::uint64_t count, std::size_t elementSize)
    {
        // Dividing the bytes left avoids the overflow that count * elementSize could have. With
        // 100 bytes left and 18 per element, 5 elements pass and 6 fail.
        return Check(count <= Remaining() / elementSize);
    }

    // Like the other value readers, it returns 0 once a read has failed, so a caller can read
    // several fields in a row and test Ok once before relying on them.
    std::uint8_t U8()
    {
        std::uint8_t value = 0;
        Check(Ok() && m_reader.ReadUInt8(value));
        return value;
    }
    std::uint16_t U16()
    {
        std::uint16_t value = 0;
        Check(Ok() && m_reader.ReadUInt16(value));
        return value;
    }
    std::int16_t S16() { return static_cast<std::int16_t>(U16()); }
    std::uint16_t U16Big()
    {
        std::uint16_t value = 0;
        Check(Ok() && m_reader.ReadUInt16BigEndian(value));
        return value;
    }
    std::uint32_t U32()
    {
        std::uint32_t value = 0;
        Check(Ok() && m_reader.ReadUInt32(value));
        return value;
    }
    std::uint32_t U32Big()
    {
        std::int32_t value = 0;
        Check(Ok() && m_reader.ReadInt32ArrayBigEndian(&value, 1));
        return static_cast<std::uint32_t>(value);
    }
    float F32()
    {
        float value = 0.0f;
        Check(Ok() && m_reader.ReadFloat(value));
        return value;
    }
    float F32Big()
    {
        float value = 0.0f;
        Check(Ok() && m_reader.ReadFloatBigEndian(value));
        return value;
    }
    bool Skip(std::size_t count) { return Check(Ok() && m_reader.Skip(count)); }
    // count elements of width bytes at once, for the fixed-size arrays; null when they are not all
    // there.
    const std::uint8_t* Span(std::size_t count, std::size_t width)
    {
        const std::uint8_t* start = nullptr;
        Check(Ok() && m_reader.ReadSpan(start, count, width));
        return start;
    }
    // Reads a zero-terminated text of limited length into text, which stays unchanged on failure.
    bool Terminated(std::string& text, std::size_t limit)
    {
        if (!Ok())
            return false;
        const std::uint8_t* start = nullptr;
        std::size_t length = 0;
        // More than limit bytes left means the terminator did not come within the limit; otherwise
        // the record ended first.
        if (!m_reader.ReadTerminated(start, length, limit))
            return Fail(m_reader.GetRemaining() > limit ? ModelRecordError::AnchorNameTooLong : ModelRecordError::Truncated);
        text.assign(reinterpret_cast<const char*>(start), length);
        return true;
    }

private:
    ModelRecordReader m_reader;
    ModelRecordError m_error = ModelRecordError::None;
};

// Reads the header, whose length depends on the version: 8 bytes below version 4, 12 in version 4
// and 13 from version 5 on. The first and third bytes are passed over.
bool ReadRecordHeader(RecordCursor& in, ModelRecordHeader& header)
{
    in.U8();
    header.version = in.U8();
    in.U8();
    header.primitiveCount = in.U16();
    header.groupCount = in.U8();
    header.threePointCount = in.U8();
    header.singlePointCount = in.U8();
    header.size = 8;
    // The anchor count stands before the geometry flags, so this test has to come first although
    // its version is the higher one.
    if (header.version >= 5) {
        header.anchorCount = in.U8();
        header.size = 9;
    }
    if (header.version >= 4) {
        header.geometryFlags = in.U32();
        header.size += 4;
    }
    return in.Ok();
}

// A vertex's skin list: count k, k bone ids, count m, m weights; both lists kept whole.
bool ReadSkinList(RecordCursor& in, DecodedVertex& vertex)
{
    // Each length is checked against the limit before its list is read. The two lengths are
    // independent; RecordVertexOf later uses only as many pairs as the shorter list has.
    const std::uint16_t boneCount = in.U16();
    if (boneCount > kMaxRecordSkinEntries)
        return in.Fail(ModelRecordError::SkinListTooLong);
    const std::uint8_t* boneBytes = in.Span(boneCount, 2);
    const std::uint16_t weightCount = in.U16();
    if (weightCount > kMaxRecordSkinEntries)
        return in.Fail(ModelRecordError::SkinListTooLong);
    const std::uint8_t* weightBytes = in.Span(weightCount, 1);
    // One test covers both spans; neither pointer may be read before it.
    if (!in.Ok())
        return false;
    vertex.skinBones.ResizeUninitialised(boneCount);
    for (std::size_t i = 0; i < boneCount; ++i)
        vertex.skinBones[i] = static_cast<std::uint16_t>(boneBytes[2 * i] | boneBytes[2 * i + 1] << 8);
    vertex.skinWeights.assign(weightBytes, weightBytes + weightCount);
    return true;
}

// Built from single bytes, so neither the alignment of the data nor the byte order of the machine
// matters.
std::uint16_t LittleU16At(const std::uint8_t* b) { return static_cast<std::uint16_t>(b[0] | b[1] << 8); }
std::uint16_t BigU16At(const std::uint8_t* b) { return static_cast<std::uint16_t>(b[0] << 8 | b[1]); }

// The arrays every vertex has, each read in one bounded span: positions, normals, the four colour
// bytes and texture coordinates; with bones, the bone keys that follow them; with skin, the skin
// lists that follow those, vertex by vertex. One pass over the table.
bool ReadVertexBasics(RecordCursor& in, VertexTable& table, bool bones, bool skin)
{
    const std::size_t n = table.Count();
    // The record stores whole arrays one after another, not vertex by vertex, so these spans have
    // to be taken in this order.
    const std::uint8_t* positions = in.Span(n, 6);
    const std::uint8_t* normals = in.Span(n, 3);
    const std::uint8_t* colours = in.Span(n, 4);
    const std::uint8_t* texCoords = in.Span(n, 4);
    const std::uint8_t* boneKeys = bones ? in.Span(n, 2) : nullptr;
    if (!in.Ok())
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        DecodedVertex& vertex = table[i];
        for (int axis = 0; axis < 3; ++axis) {
            // For example, axis 1 of vertex 2 starts at byte 6 * 2 + 2 * 1 = 14 of the positions.
            vertex.position[axis] = static_cast<std::int16_t>(LittleU16At(positions + 6 * i + 2 * axis));
            vertex.normal[axis] = static_cast<std::int8_t>(normals[3 * i + axis]);
        }
        std::copy(colours + 4 * i, colours + 4 * i + 4, vertex.colour);
        // Texture coordinates are big-endian, unlike the positions and bone keys.
        vertex.texCoords[0] = BigU16At(texCoords + 4 * i);
        vertex.texCoords[1] = BigU16At(texCoords + 4 * i + 2);
        if (boneKeys)
            vertex.boneLabel = LittleU16At(boneKeys + 2 * i);
        // Skin lists vary in length, so they are read through the cursor, which already stands
        // behind the fixed arrays. The loop therefore has to visit the vertices in record order.
        if (skin && !ReadSkinList(in, vertex))
            return false;
    }
    return true;
}

// The values after the skin lists: face colours (when present), alphas, labels (when present).
bool ReadVertexFaceValues(RecordCursor& in, VertexTable& table, std::uint32_t flags)
{
    const std::size_t n = table.Count();
    // A missing array takes no bytes in the record, so its span must not be requested; only the
    // alphas are always there.
    const std::uint8_t* colours = (flags & kRecordColours) ? in.Span(n, 2) : nullptr;
    const std::uint8_t* alphas = in.Span(n, 1);
    const std::uint8_t* labels = (flags & kRecordLabels) ? in.Span(n, 2) : nullptr;
    if (!in.Ok())
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        DecodedVertex& vertex = table[i];
        if (colours)
            vertex.faceColour = LittleU16At(colours + 2 * i);
        vertex.faceAlpha = alphas[i];
        if (labels)
            vertex.secondFaceValue = LittleU16At(labels + 2 * i);
    }
    return true;
}

// Sizes an empty table for count vertices; a refused size fails the decode.
bool SizeVertexTable(RecordCursor& in, VertexTable& table, std::uint64_t count)
{
    table.Clear();
    return table.SetSize(count) ? true : in.Fail(ModelRecordError::Truncated);
}

// Reads a shared vertex block: the count, the fixed arrays, the skin lists and then the face
// values. The table's flags tell RecordVertexOf which optional values were present.
bool ReadVertexBlock(RecordCursor& in, std::uint32_t flags, RecordVertexBlock& block, VertexTable& table)
{
    block.flags = flags & (kRecordColours | kRecordLabels | kRecordBones | kRecordSkin);
    table.hasFaceColour = (flags & kRecordColours) != 0;
    table.hasSecondFaceValue = (flags & kRecordLabels) != 0;
    table.hasBoneLabels = (flags & kRecordBones) != 0;
    table.hasSkin = (flags & kRecordSkin) != 0;
    const std::uint32_t count = in.U32();
    // The byte check comes before the table is sized, so a huge count in a short record fails
    // without a huge allocation: 1000 vertices need at least 18000 bytes left.
    if (!in.Fits(count, kRecordVertexMinimum) || !SizeVertexTable(in, table, count))
        return false;
    if (!ReadVertexBasics(in, table, (flags & kRecordBones) != 0, (flags & kRecordSkin) != 0))
        return false;
    return ReadVertexFaceValues(in, table, flags);
}

// Reads count indices of the given width and checks each against the vertex count.
bool ReadIndices(RecordCursor& in, std::size_t count, bool wide, std::uint64_t vertexCount,
                 std::vector<std::uint32_t>& indices)
{
    const std::uint8_t* bytes = in.Span(count, wide ? 4 : 2);
    if (!in.Ok())
        return false;
    indices.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* b = bytes + (wide ? 4 : 2) * i;
        // Wide indices are big-endian and narrow ones little-endian. The bytes 0, 1, 0, 2 give
        // 65538 as one wide index, but 256 and 512 as two narrow ones.
        indices[i] = wide ? std::uint32_t{BigU16At(b)} << 16 | BigU16At(b + 2) : LittleU16At(b);
    }
    // Later code uses these indices to address vertices, so a single one out of range fails the
    // whole record.
    for (std::uint32_t index : indices) {
        if (index >= vertexCount)
            return in.Fail(ModelRecordError::IndexOutOfRange);
    }
    return true;
}

// Levels count from 0, so a primitive at level 2 raises levelCount to at least 3.
bool NoteLevel(RecordCursor& in, DecodedModelRecord& out, std::uint8_t level)
{
    if (level >= kMaxRecordLevels)
        return in.Fail(ModelRecordError::LevelTooHigh);
    out.levelCount = std::max<std::uint32_t>(out.levelCount, level + 1u);
    return true;
}

// Reads the geometry of version 4 and later: one vertex block for the whole record, then the
// primitives that index into it.
bool ReadGeometry(RecordCursor& in, DecodedModelRecord& out)
{
    out.blocks.emplace_back();
    out.tables.emplace_back();
    if (!ReadVertexBlock(in, out.header.geometryFlags, out.blocks.back(), out.tables.back()))
        return false;
    const std::uint64_t vertexCount = out.tables.back().Count();
    // The index width follows from the vertex count and is not stored: 65535 vertices still use 2
    // bytes per index, 65536 use 4.
    const bool wide = vertexCount > 65535;
    out.levelCount = 1;
    for (std::uint32_t p = 0; p < out.header.primitiveCount; ++p) {
        RecordPrimitive primitive;
        primitive.flags = in.U32();
        primitive.sortByte = in.U8();
        // Stored one higher than the id, so a stored 0 becomes -1.
        primitive.materialId = static_cast<std::int32_t>(in.U16()) - 1;
        primitive.level = in.U8();
        const std::uint16_t count = in.U16();
        // A failed read gives a count of 0, which would pass the triangle test below.
        if (!in.Ok())
            return false;
        if (count % 3 != 0) {
            // Not a triangle list: dropped, its indices passed over.
            if (!in.Skip(std::size_t{count} * (wide ? 4 : 2)))
                return false;
            ++out.droppedPrimitives;
            continue;
        }
        // The level is noted only for primitives that are kept, so a dropped one does not raise
        // levelCount.
        if (!NoteLevel(in, out, primitive.level) || !ReadIndices(in, count, wide, vertexCount, primitive.indices))
            return false;
        out.primitives.push_back(std::move(primitive));
    }
    return true;
}

// Staging lists of a legacy primitive: the common primitive fits their inside room, larger ones
// take the record's arena, then the thread's pools.
template <class T>
using LegacyStagingList = util::FixedVector<T, 64, memory::StagingAllocator>;

// Reads count values of a legacy primitive's per-face or index array into list.
template <class T, class Read>
bool ReadLegacyArray(RecordCursor& in, LegacyStagingList<T>& list, std::size_t count, Read read)
{
    // The size of T stands for the element's size in the record, so read has to take exactly
    // sizeof(T) bytes per value.
    if (!in.Fits(count, sizeof(T)))
        return false;
    list.ResizeUninitialised(count);
    for (T& value : list)
        value = read();
    return in.Ok();
}

// The face values of a legacy primitive go to the three vertices of their face in the first list.
template <class Faces, class Apply>
void SpreadFaceValues(const Faces& faces, const std::vector<std::uint32_t>& indices, VertexTable& table, Apply apply)
{
    // Bounded by both lists, as the number of face values and the number of triangles are stored
    // separately. Face 1 goes to the vertices at indices 3, 4 and 5. A vertex shared by several
    // faces ends up with the value of the last one. The indices must have been range-checked
    // before.
    const std::size_t faceCount = std::min(faces.size(), indices.size() / 3);
    for (std::size_t f = 0; f < faceCount; ++f) {
        for (std::size_t corner = 0; corner < 3; ++corner)
            apply(table[indices[3 * f + corner]], faces[f]);
    }
}

// Reads one primitive from before version 4, with its own vertex block. The face arrays and the
// index lists come before the vertices, so they wait in staging lists until the table exists.
bool ReadLegacyPrimitive(RecordCursor& in, DecodedModelRecord& out, memory::StagingAllocator staging)
{
    RecordPrimitive primitive;
    primitive.flags = in.U32();
    primitive.sortByte = in.U8();
    primitive.materialId = static_cast<std::int32_t>(in.U16()) - 1;
    const std::uint16_t faceCount = in.U16();
    if (!in.Ok())
        return false;
    RecordVertexBlock block;
    VertexTable table;
    block.flags = primitive.flags & (kRecordColours | kRecordLabels | kRecordBones | kRecordSkin);
    // Stores the primitive together with its block and table. The block number is taken before the
    // push, so it is the index the block is about to get; blocks and tables grow together and keep
    // matching indices. Everything is moved out, so this has to be the last step.
    const auto keep = [&] {
        primitive.block = static_cast<std::uint32_t>(out.blocks.size());
        out.blocks.push_back(std::move(block));
        out.tables.push_back(std::move(table));
        out.primitives.push_back(std::move(primitive));
        return true;
    };
    // No further bytes are read for a primitive without faces; it is kept with an empty block.
    if (faceCount == 0)
        return keep();
    const auto u8 = [&in] { return in.U8(); };
    const auto u16 = [&in] { return in.U16(); };
    LegacyStagingList<std::uint16_t> colours(staging);
    LegacyStagingList<std::uint8_t> alphas(staging);
    LegacyStagingList<std::uint16_t> labels(staging);
    // An array without its flag takes no bytes and leaves its list empty, which the steps at the
    // end use as the sign that it is absent.
    if ((primitive.flags & kRecordColours) && !ReadLegacyArray(in, colours, faceCount, u16))
        return false;
    if ((primitive.flags & kRecordAlphas) && !ReadLegacyArray(in, alphas, faceCount, u8))
        return false;
    if ((primitive.flags & kRecordLabels) && !ReadLegacyArray(in, labels, faceCount, u16))
        return false;
    // Only the first index list builds triangles; the others are passed over.
    const std::uint8_t listCount = in.U8();
    LegacyStagingList<std::uint16_t> first(staging);
    // The Ok test ends the loop after a failed skip, whose result is not looked at here.
    for (std::uint8_t list = 0; list < listCount && in.Ok(); ++list) {
        const std::uint16_t length = in.U16();
        if (list != 0)
            in.Skip(std::size_t{length} * 2);
        else if (!ReadLegacyArray(in, first, length, u16))
            return false;
    }
    // The vertex count follows the index lists, so the indices cannot be checked while they are
    // read.
    const std::uint16_t vertexCount = in.U16();
    if (!in.Fits(vertexCount, kLegacyVertexMinimum) || !SizeVertexTable(in, table, vertexCount))
        return false;
    table.hasBoneLabels = (primitive.flags & kRecordBones) != 0;
    table.hasSkin = (primitive.flags & kRecordSkin) != 0;
    // The skin argument is false because a legacy record keeps its skin data in flat arrays behind
    // the vertices, read below.
    if (!ReadVertexBasics(in, table, table.hasBoneLabels, false))
        return false;
    if (primitive.flags & kRecordSkin) {
        // Flat arrays, taken vertex by vertex: pairs up to and including one with weight 0, at most
        // four of them.
        const std::uint32_t total = in.U32();
        // Each pair takes 3 bytes, 2 for the bone and 1 for the weight.
        if (!in.Fits(total, 3))
            return false;
        LegacyStagingList<std::uint16_t> bones(staging);
        LegacyStagingList<std::uint8_t> weights(staging);
        if (!ReadLegacyArray(in, bones, total, u16) || !ReadLegacyArray(in, weights, total, u8))
            return false;
        std::size_t next = 0;
        for (std::size_t i = 0; i < vertexCount; ++i) {
            std::size_t taken = 0;
            // With the weights 200, 0, 128, 64, 32, 31, 0 the first vertex takes two pairs, the
            // second takes four and the third takes the last one. Once the pairs run out, the
            // remaining vertices get empty lists.
            while (next + taken < total && taken < 4) {
                ++taken;
                if (weights[next + taken - 1] == 0)
                    break;
            }
            table[i].skinBones.assign(bones.begin() + next, bones.begin() + next + taken);
            table[i].skinWeights.assign(weights.begin() + next, weights.begin() + next + taken);
            next += taken;
        }
    }
    if (!in.Ok())
        return false;
    // Tested only here, after the whole primitive has been read, so that the cursor stands at the
    // start of the next one.
    if (first.size() % 3 != 0) {
        // Not a triangle list: the primitive is dropped, as in later versions.
        ++out.droppedPrimitives;
        return true;
    }
    primitive.indices.assign(first.begin(), first.end());
    // Has to come before the face values are spread, since that uses the indices to address the
    // table.
    for (std::uint32_t index : primitive.indices) {
        if (index >= vertexCount)
            return in.Fail(ModelRecordError::IndexOutOfRange);
    }
    if (!labels.empty()) {
        // Vertices no face names keep no label.
        for (std::size_t i = 0; i < vertexCount; ++i)
            table[i].secondFaceValue = kRecordNoKey;
    }
    // Runs on the checked indices; an empty list changes nothing.
    SpreadFaceValues(colours, primitive.indices, table, [](DecodedVertex& v, std::uint16_t c) { v.faceColour = c; });
    SpreadFaceValues(alphas, primitive.indices, table, [](DecodedVertex& v, std::uint8_t a) { v.faceAlpha = a; });
    SpreadFaceValues(labels, primitive.indices, table,
                     [](DecodedVertex& v, std::uint16_t l) { v.secondFaceValue = l; });
    table.hasFaceColour = !colours.empty();
    table.hasSecondFaceValue = !labels.empty();
    if (!colours.empty())
        block.flags |= kRecordColours;
    if (!labels.empty())
        block.flags |= kRecordLabels;
    // The flags of table and block had to be set before this call, which moves both away.
    return keep();
}

// The staging arena of a legacy record's primitives, released with the geometry block.
constexpr std::uint64_t kLegacyStagingArena = 64 * 1024;

// Reads the geometry of records before version 4. They carry no level per primitive, so there is
// one level.
bool ReadLegacyGeometry(RecordCursor& in, DecodedModelRecord& out)
{
    out.levelCount = 1;
    // Declared outside the loop so that it outlives the staging lists of every primitive. It is
    // only created when there is a primitive, and the loop that dereferences it runs only then.
    std::optional<memory::BumpAllocator> arena;
    if (out.header.primitiveCount != 0)
        arena.emplace(kLegacyStagingArena);
    for (std::uint32_t p = 0; p < out.header.primitiveCount; ++p) {
        if (!ReadLegacyPrimitive(in, out, memory::StagingAllocator(&*arena)))
            return false;
    }
    return true;
}

// Reads the mesh groups with their billboards and notes where each group's billboard block lies in
// the record.
bool ReadMeshGroups(RecordCursor& in, DecodedModelRecord& out)
{
    out.groups.resize(out.header.groupCount);
    for (RecordMeshGroup& group : out.groups) {
        group.sortByte = in.U8();
        group.materialId = static_cast<std::int32_t>(in.U16()) - 1;
        group.secondMaterialId = static_cast<std::int32_t>(in.U16()) - 1;
        // Taken before the count is read, so the noted block includes it: 3 billboards give 2 + 3
        // * 32 = 98 bytes.
        const std::size_t blockStart = in.Position();
        const std::uint16_t count = in.U16();
        // Checked before the list is sized; billboards have a fixed size, so this one test covers
        // the whole loop.
        if (!in.Fits(count, kRecordBillboardSize))
            return false;
        group.billboards.resize(count);
        for (RecordBillboard& billboard : group.billboards) {
            for (float& value : billboard.position)
                value = in.F32();
            billboard.halfWidth = in.F32();
            billboard.halfHeight = in.F32();
            billboard.colour = in.U16();
            billboard.alpha = in.U8();
            billboard.label = in.U16();
            billboard.bone = in.U16();
            billboard.joint = in.U16();
            billboard.billboardLabel = in.U16();
            billboard.depthOffset = in.U8();
        }
        out.groupBlocks.emplace_back(blockStart, in.Position() - blockStart);
    }
    return in.Ok();
}

RecordAttachmentPoint ReadAttachmentPoint(RecordCursor& in)
{
    RecordAttachmentPoint point;
    for (float& value : point.position)
        value = in.F32();
    point.poses[0] = in.S16();
    point.poses[1] = in.S16();
    return point;
}

// Reads the attachments with three points, then those with a single one.
bool ReadAttachments(RecordCursor& in, DecodedModelRecord& out)
{
    out.threePointAttachments.resize(out.header.threePointCount);
    for (RecordAttachment& attachment : out.threePointAttachments) {
        attachment.id = in.U16();
        attachment.threePoint = true;
        for (RecordAttachmentPoint& point : attachment.points)
            point = ReadAttachmentPoint(in);
    }
    out.singlePointAttachments.resize(out.header.singlePointCount);
    for (RecordAttachment& attachment : out.singlePointAttachments) {
        attachment.id = in.U16();
        // The one stored point is copied to all three places, so code that reads three points
        // works for both sorts.
        attachment.points[0] = ReadAttachmentPoint(in);
        attachment.points[1] = attachment.points[0];
        attachment.points[2] = attachment.points[0];
    }
    return in.Ok();
}

// Reads the named anchors at the end of the record, whose key and floats are big-endian.
bool ReadAnchors(RecordCursor& in, DecodedModelRecord& out)
{
    out.anchors.resize(out.header.anchorCount);
    // A failed read of the first byte also gives 0, so Ok is tested before a name is read.
    for (RecordAnchor& anchor : out.anchors) {
        // A byte 0 starts a terminated name; any other byte alone means no name.
        if (in.U8() == 0 && in.Ok() && !in.Terminated(anchor.name, kMaxRecordAnchorName))
            return false;
        anchor.key = static_cast<std::int16_t>(in.U16Big());
        for (float& value : anchor.position)
            value = in.F32Big();
        for (float& value : anchor.rotation)
            value = in.F32Big();
    }
    return in.Ok();
}

}  // namespace

const char* ModelRecordErrorText(ModelRecordError error)
{
    switch (error) {
    case ModelRecordError::None:
        return "no error";
    case ModelRecordError::Truncated:
        return "record shorter than its counts";
    case ModelRecordError::IndexOutOfRange:
        return "vertex index beyond the vertex count";
    case ModelRecordError::LevelTooHigh:
        return "level index too high";
    case ModelRecordError::SkinListTooLong:
        return "skin list too long";
    case ModelRecordError::AnchorNameTooLong:
        return "anchor name too long";
    }
    // Reached only by a value that is none of the enumerators.
    return "unknown error";
}

// Packs up to four bone and weight pairs into the fixed slots of vertex; slots that are not
// reached stay as they were.
void PackSkinList(const std::uint16_t* bones, const std::uint8_t* weights, std::size_t count, RecordVertex& vertex)
{
    unsigned sum = 0;
    for (std::size_t i = 0; i < std::min<std::size_t>(count, 4); ++i) {
        vertex.skinBones[i] = bones[i];
        // A weight of 0 ends the list and takes what is missing to 255: 200, 30, 0 becomes 200,
        // 30, 25. If the sum has already reached 255 it stays 0. A list without a 0 keeps its
        // weights as they are.
        if (weights[i] == 0) {
            vertex.skinWeights[i] = static_cast<std::uint8_t>(sum >= 255 ? 0 : 255 - sum);
            return;
        }
        vertex.skinWeights[i] = weights[i];
        sum += weights[i];
    }
}

// Converts one table entry to the split vertex form. Optional values the table does not have are
// left at the defaults of RecordVertex.
RecordVertex RecordVertexOf(const VertexTable& table, std::size_t i)
{
    const DecodedVertex& from = table[i];
    RecordVertex to;
    for (int axis = 0; axis < 3; ++axis) {
        to.position[axis] = static_cast<std::int16_t>(from.position[axis]);
        to.normal[axis] = static_cast<std::int8_t>(from.normal[axis]);
    }
    // The four colour bytes are taken as the signed tangent, so a byte of 200 becomes -56.
    for (int k = 0; k < 4; ++k)
        to.tangent[k] = static_cast<std::int8_t>(from.colour[k]);
    to.texCoords[0] = from.texCoords[0];
    to.texCoords[1] = from.texCoords[1];
    if (table.hasBoneLabels)
        to.bone = from.boneLabel;
    PackSkinList(from.skinBones.data(), from.skinWeights.data(),
                 std::min(from.skinBones.size(), from.skinWeights.size()), to);
    if (table.hasFaceColour)
        to.colour = from.faceColour;
    to.alpha = from.faceAlpha;
    if (table.hasSecondFaceValue)
        to.label = from.secondFaceValue;
    return to;
}

// Decodes one record and returns the first error, or None. The caller has to check it, because out
// is also filled in part when decoding fails.
ModelRecordError DecodeModelRecord(const std::uint8_t* data, std::size_t size, DecodedModelRecord& out,
                                   RecordVertexForm form)
{
    // Clears whatever an earlier decode left in out.
    out = DecodedModelRecord{};
    RecordCursor in(data, size);
    if (ReadRecordHeader(in, out.header)) {
        const bool geometry = out.header.version >= 4 ? ReadGeometry(in, out) : ReadLegacyGeometry(in, out);
        // Each section is read only if the one before it succeeded. The result of ReadAnchors is
        // not needed, as the cursor holds the error.
        if (geometry && ReadMeshGroups(in, out) && ReadAttachments(in, out))
            ReadAnchors(in, out);
    }
    // The number of bytes read, set on failure too.
    out.size = in.Position();
    // Also runs after an error, on the vertices decoded so far. In this form the vertices end up
    // in the blocks and the tables are emptied; in the other form they stay in the tables.
    if (form == RecordVertexForm::Split) {
        for (std::size_t b = 0; b < out.tables.size() && b < out.blocks.size(); ++b) {
            out.blocks[b].vertices.resize(out.tables[b].Count());
            for (std::size_t i = 0; i < out.tables[b].Count(); ++i)
                out.blocks[b].vertices[i] = RecordVertexOf(out.tables[b], i);
        }
        out.tables.clear();
    }
    return in.Error();
}

}  // namespace kor::graphics
