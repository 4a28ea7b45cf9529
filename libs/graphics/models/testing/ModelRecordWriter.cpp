/*
 * Serialises decoded model records into bytes for tests. Two layouts share the same header and
 * tail: Write puts one vertex block ahead of primitives that hold only indices into it, while
 * WriteLegacy stores vertices and face values inside each primitive. The order of the calls is the
 * byte order of the record, and a section whose flag is off writes nothing at all. Values are not
 * validated, and counts are cut to the width of their fields.
 */
#include "graphics/models/testing/ModelRecordWriter.h"

#include <bit>

namespace kor::graphics::testing {
namespace {

// Appends to a vector owned by the caller, which must outlive it. It holds no position of its own,
// so two of these may write to the same vector in turn. The plain forms put the low byte first and
// the Big forms the high byte: 0x1234 becomes 34 12 or 12 34.
class RecordBytes {
public:
    explicit RecordBytes(std::vector<std::uint8_t>& bytes) : m_bytes(bytes) {}

    void U8(std::uint8_t value) { m_bytes.push_back(value); }
    void U16(std::uint16_t value)
    {
        U8(static_cast<std::uint8_t>(value));
        U8(static_cast<std::uint8_t>(value >> 8));
    }
    void U16Big(std::uint16_t value)
    {
        U8(static_cast<std::uint8_t>(value >> 8));
        U8(static_cast<std::uint8_t>(value));
    }
    void U32(std::uint32_t value)
    {
        U16(static_cast<std::uint16_t>(value));
        U16(static_cast<std::uint16_t>(value >> 16));
    }
    void U32Big(std::uint32_t value)
    {
        U16Big(static_cast<std::uint16_t>(value >> 16));
        U16Big(static_cast<std::uint16_t>(value));
    }
    void F32(float value) { U32(std::bit_cast<std::uint32_t>(value)); }
    void F32Big(float value) { U32Big(std::bit_cast<std::uint32_t>(value)); }
    // Stored one higher, so -1 becomes 0 and 5 becomes 6. An id of 65,535 would wrap to 0.
    void Material(std::int32_t id) { U16(static_cast<std::uint16_t>(id + 1)); }

private:
    std::vector<std::uint8_t>& m_bytes;
};

// Holds the counts of everything the tail writes except the billboards in each group, so both must
// get the same record and version. The header takes 8 bytes before version 4, 12 in version 4 and
// 13 from version 5.
void WriteHeader(RecordBytes& out, std::uint8_t version, std::size_t primitives, const DecodedModelRecord& record)
{
    out.U8(ModelRecordWriter::headerByte0);
    out.U8(version);
    out.U8(ModelRecordWriter::headerByte2);
    out.U16(static_cast<std::uint16_t>(primitives));
    // These counts are single bytes, so 255 is the most each can express.
    out.U8(static_cast<std::uint8_t>(record.groups.size()));
    out.U8(static_cast<std::uint8_t>(record.threePointAttachments.size()));
    out.U8(static_cast<std::uint8_t>(record.singlePointAttachments.size()));
    // The anchor count comes before the flags, although it was the later addition by version
    // number.
    if (version >= 5)
        out.U8(static_cast<std::uint8_t>(record.anchors.size()));
    if (version >= 4)
        out.U32(record.header.geometryFlags);
}

// Each attribute is written for all vertices before the next begins: two vertices give both
// positions, both normals, both tangents, then both texture coordinate pairs. Only the texture
// coordinates are big-endian.
void WriteBasics(RecordBytes& out, const std::vector<RecordVertex>& vertices)
{
    for (const RecordVertex& v : vertices) {
        for (std::int16_t value : v.position)
            out.U16(static_cast<std::uint16_t>(value));
    }
    for (const RecordVertex& v : vertices) {
        for (std::int8_t value : v.normal)
            out.U8(static_cast<std::uint8_t>(value));
    }
    for (const RecordVertex& v : vertices) {
        for (std::int8_t value : v.tangent)
            out.U8(static_cast<std::uint8_t>(value));
    }
    for (const RecordVertex& v : vertices) {
        out.U16Big(v.texCoords[0]);
        out.U16Big(v.texCoords[1]);
    }
}

void WriteSkinOf(RecordBytes& out, const RecordVertex& v)
{
    std::uint16_t used = 0;
    for (std::uint16_t i = 0; i < 4; ++i) {
        // Finds the last slot with a key or a weight and drops those after it. Gaps are kept so
        // that slots don't shift: with slots 0 and 2 in use, three are written, the empty slot 1
        // among them.
        if (v.skinBones[i] != kRecordNoKey || v.skinWeights[i] != 0)
            used = static_cast<std::uint16_t>(i + 1);
    }
    out.U16(used);
    for (std::uint16_t i = 0; i < used; ++i)
        out.U16(v.skinBones[i]);
    // The count is repeated ahead of the weights. Three used slots take 2 + 6 + 2 + 3 = 13 bytes,
    // and a vertex without influences takes 4 for its two zero counts.
    out.U16(used);
    for (std::uint16_t i = 0; i < used; ++i)
        out.U8(v.skinWeights[i]);
}

// Writes the tail in fixed order: groups, three-point attachments, single-point attachments, then
// anchors. Apart from the billboards, no counts appear here because the header has already given
// them.
void WriteRest(RecordBytes& out, std::uint8_t version, const DecodedModelRecord& record, bool emptyNameAsString)
{
    for (const RecordMeshGroup& group : record.groups) {
        out.U8(group.sortByte);
        out.Material(group.materialId);
        out.Material(group.secondMaterialId);
        out.U16(static_cast<std::uint16_t>(group.billboards.size()));
        for (const RecordBillboard& b : group.billboards) {
            for (float value : b.position)
                out.F32(value);
            out.F32(b.halfWidth);
            out.F32(b.halfHeight);
            out.U16(b.colour);
            out.U8(b.alpha);
            out.U16(b.label);
            out.U16(b.bone);
            out.U16(b.joint);
            out.U16(b.billboardLabel);
            out.U8(b.depthOffset);
        }
    }
    auto point = [&out](const RecordAttachmentPoint& p) {
        for (float value : p.position)
            out.F32(value);
        out.U16(static_cast<std::uint16_t>(p.poses[0]));
        out.U16(static_cast<std::uint16_t>(p.poses[1]));
    };
    for (const RecordAttachment& a : record.threePointAttachments) {
        out.U16(a.id);
        for (const RecordAttachmentPoint& p : a.points)
            point(p);
    }
    for (const RecordAttachment& a : record.singlePointAttachments) {
        out.U16(a.id);
        // Only the first point is written; the record's other points are ignored for this kind.
        point(a.points[0]);
    }
    // Must agree with the header, which writes an anchor count only from version 5 on.
    if (version < 5)
        return;
    for (const RecordAnchor& anchor : record.anchors) {
        // An empty name has two encodings: the single byte 1, or a 0 followed directly by the
        // terminating 0. The parameter chooses the second. A name such as ab is written as 0, a,
        // b, 0, so a zero inside a name would read as its end.
        if (anchor.name.empty() && !emptyNameAsString) {
            out.U8(1);
        } else {
            out.U8(0);
            for (char c : anchor.name)
                out.U8(static_cast<std::uint8_t>(c));
            out.U8(0);
        }
        // Anchor keys and floats are big-endian, unlike those of the groups and attachments above.
        out.U16Big(static_cast<std::uint16_t>(anchor.key));
        for (float value : anchor.position)
            out.F32Big(value);
        for (float value : anchor.rotation)
            out.F32Big(value);
    }
}

}  // namespace

// The caller passes the index width because it depends on the size of the vertex table, which
// isn't known here. With narrow indices only the low 16 bits of each are written.
void ModelRecordWriter::AppendPrimitive(std::vector<std::uint8_t>& bytes, std::uint32_t flags, std::uint8_t sortByte,
                                        std::int32_t materialId, std::uint8_t level,
                                        const std::vector<std::uint32_t>& indices, bool wide)
{
    RecordBytes out(bytes);
    out.U32(flags);
    out.U8(sortByte);
    out.Material(materialId);
    out.U8(level);
    out.U16(static_cast<std::uint16_t>(indices.size()));
    for (std::uint32_t index : indices) {
        if (wide)
            out.U32Big(index);
        else
            out.U16(static_cast<std::uint16_t>(index));
    }
}

std::vector<std::uint8_t> ModelRecordWriter::Write(const DecodedModelRecord& record, bool emptyNameAsString)
{
    std::vector<std::uint8_t> bytes;
    RecordBytes out(bytes);
    // This layout starts at version 4, so lower versions are raised to it. The raised number goes
    // to both header and tail, and the record itself isn't changed.
    const std::uint8_t version = record.header.version < 4 ? 4 : record.header.version;
    WriteHeader(out, version, record.primitives.size(), record);
    const std::uint32_t flags = record.header.geometryFlags;
    // Static so that the reference below can bind to an empty block without a copy. A record
    // without blocks writes a vertex count of 0, and of several blocks only the first is written.
    static const RecordVertexBlock kNoVertices;
    const RecordVertexBlock& block = record.blocks.empty() ? kNoVertices : record.blocks.front();
    const std::vector<RecordVertex>& vertices = block.vertices;
    out.U32(static_cast<std::uint32_t>(vertices.size()));
    WriteBasics(out, vertices);
    // The header flags alone decide whether a section appears; vertices that hold bones write none
    // when the flag is off.
    if (flags & kRecordBones) {
        for (const RecordVertex& v : vertices)
            out.U16(v.bone);
    }
    if (flags & kRecordSkin) {
        for (const RecordVertex& v : vertices)
            WriteSkinOf(out, v);
    }
    if (flags & kRecordColours) {
        for (const RecordVertex& v : vertices)
            out.U16(v.colour);
    }
    // Alphas have no flag in this layout and are always written, between the colours and the
    // labels.
    for (const RecordVertex& v : vertices)
        out.U8(v.alpha);
    if (flags & kRecordLabels) {
        for (const RecordVertex& v : vertices)
            out.U16(v.label);
    }
    // One width serves all primitives. At 65,535 vertices the highest index is 65,534, so 16 bits
    // still do.
    const bool wide = vertices.size() > 65535;
    for (const RecordPrimitive& p : record.primitives)
        AppendPrimitive(bytes, p.flags, p.sortByte, p.materialId, p.level, p.indices, wide);
    WriteRest(out, version, record, emptyNameAsString);
    return bytes;
}

std::vector<std::uint8_t> ModelRecordWriter::WriteLegacy(std::uint8_t version,
                                                         const std::vector<LegacyPrimitiveSpec>& primitives,
                                                         const DecodedModelRecord& rest)
{
    std::vector<std::uint8_t> bytes;
    RecordBytes out(bytes);
    // The version is used as given, not raised as in Write. Here each primitive carries its own
    // flags, and those decide its sections.
    WriteHeader(out, version, primitives.size(), rest);
    for (const LegacyPrimitiveSpec& p : primitives) {
        out.U32(p.flags);
        out.U8(p.sortByte);
        out.Material(p.materialId);
        // A face count of 0 or more is taken as it stands, even if it disagrees with the lists. A
        // negative one is worked out from the first list: 12 indices give 4 faces.
        const std::size_t faces =
            p.faceCount >= 0 ? static_cast<std::size_t>(p.faceCount)
                             : (p.indexLists.empty() ? 0 : p.indexLists.front().size() / 3);
        out.U16(static_cast<std::uint16_t>(faces));
        // A primitive without faces ends after its count, with no lists or vertices even if the
        // spec holds some.
        if (faces == 0)
            continue;
        if (p.flags & kRecordColours) {
            // Short face arrays are filled up and surplus entries dropped, so the section always
            // matches the face count: 3 faces with the single colour 5 write 5, 0, 0. Missing
            // alphas are also 0, while missing labels get kRecordNoKey.
            for (std::size_t f = 0; f < faces; ++f)
                out.U16(f < p.faceColours.size() ? p.faceColours[f] : 0);
        }
        if (p.flags & kRecordAlphas) {
            for (std::size_t f = 0; f < faces; ++f)
                out.U8(f < p.faceAlphas.size() ? p.faceAlphas[f] : 0);
        }
        if (p.flags & kRecordLabels) {
            for (std::size_t f = 0; f < faces; ++f)
                out.U16(f < p.faceLabels.size() ? p.faceLabels[f] : kRecordNoKey);
        }
        out.U8(static_cast<std::uint8_t>(p.indexLists.size()));
        for (const std::vector<std::uint16_t>& list : p.indexLists) {
            out.U16(static_cast<std::uint16_t>(list.size()));
            for (std::uint16_t index : list)
                out.U16(index);
        }
        // The vertex count is 16 bits here, against 32 bits in Write.
        out.U16(static_cast<std::uint16_t>(p.vertices.size()));
        WriteBasics(out, p.vertices);
        if (p.flags & kRecordBones) {
            for (const RecordVertex& v : p.vertices)
                out.U16(v.bone);
        }
        if (p.flags & kRecordSkin) {
            // Skin data is one flat run for the whole primitive, not a list for each vertex. Only
            // the bones are counted, so the weights must be equally many for a reader to stay in
            // step.
            out.U32(static_cast<std::uint32_t>(p.skinBones.size()));
            for (std::uint16_t bone : p.skinBones)
                out.U16(bone);
            for (std::uint8_t weight : p.skinWeights)
                out.U8(weight);
        }
    }
    // Versions 0 to 3 have no anchors.
    WriteRest(out, version, rest, false);
    return bytes;
}

}  // namespace kor::graphics::testing
