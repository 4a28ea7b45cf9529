/*
 * Holds the table of attribute storage formats and turns a list of vertex attributes into byte
 * offsets, per-stream strides and two hashes. The constructor works in one pass, growing a
 * stream's stride as its attributes arrive, so an attribute's offset is the stride its stream had
 * just before it. Both hashes cover the whole list even when the layout proves invalid, whereas
 * offsets and strides are then dropped. Equality tests the hash first and the contents afterwards,
 * so a hash collision alone cannot make two layouts equal.
 */
#include "hal/render/vertex/VertexLayout.h"

namespace kor::render {
namespace {

constexpr std::uint32_t kFloat = 0x1406, kByte = 0x1400, kUByte = 0x1401, kShort = 0x1402, kUShort = 0x1403,
                        kUInt = 0x1405, kHalf = 0x140B;
constexpr std::uint32_t kVec2 = 0x8B50, kVec3 = 0x8B51, kVec4 = 0x8B52, kMat2 = 0x8B5A, kMat3 = 0x8B5B,
                        kMat4 = 0x8B5C, kUVec2 = 0x8DC6, kUVec3 = 0x8DC7, kUVec4 = 0x8DC8;

// Indexed by format code, so the order must follow VertexFormat: code 12 (UByte4) is the
// thirteenth entry. The assertion below catches a wrong count but not two swapped entries.
constexpr VertexFormatInfo kVertexFormats[] = {
    {kFloat, 1, 4, kFloat},   {kFloat, 2, 8, kVec2},   {kFloat, 3, 12, kVec3},  {kFloat, 4, 16, kVec4},
    {kUInt, 1, 4, kFloat},    {kByte, 1, 1, kFloat},   {kByte, 2, 2, kVec2},    {kByte, 3, 3, kVec3},
    {kByte, 4, 4, kVec4},     {kUByte, 1, 1, kFloat},  {kUByte, 2, 2, kVec2},   {kUByte, 3, 3, kVec3},
    {kUByte, 4, 4, kVec4},    {kShort, 1, 2, kFloat},  {kShort, 2, 4, kVec2},   {kShort, 3, 6, kVec3},
    {kShort, 4, 8, kVec4},    {kUShort, 1, 2, kFloat}, {kUShort, 2, 4, kVec2},  {kUShort, 3, 6, kVec3},
    {kUShort, 4, 8, kVec4},   {kHalf, 2, 4, kVec2},    {kHalf, 4, 8, kVec4},    {kFloat, 4, 16, kMat2},
    {kFloat, 9, 36, kMat3},   {kFloat, 16, 64, kMat4}, {kUInt, 1, 4, kUInt},    {kUInt, 2, 8, kUVec2},
    {kUInt, 3, 12, kUVec3},   {kUInt, 4, 16, kUVec4},
};
static_assert(sizeof kVertexFormats / sizeof kVertexFormats[0] == static_cast<std::size_t>(VertexFormat::Count),
              "one table entry per vertex format");

// The shifts of x make the result depend on order, so the same attributes listed differently
// normally hash differently.
std::uint64_t Combine(std::uint64_t x, std::uint64_t v) { return x ^ (v + 0x9E3779B9ull + (x << 6) + (x >> 2)); }

}  // namespace

const VertexFormatInfo& GetVertexFormatInfo(std::uint8_t code)
{
    static constexpr VertexFormatInfo kNone{0, 0, 0, 0};
    return code < static_cast<std::uint8_t>(VertexFormat::Count) ? kVertexFormats[code] : kNone;
}

VertexLayout::VertexLayout(const graphics::VertexAttribute* attributes, std::size_t count)
{
    // Seed: 64-bit FNV-1a over the count's eight bytes, least significant first.
    std::uint64_t seed = 0xcbf29ce484222325ull;
    // Widened first because shifting a 32-bit size_t by 32 or more would be undefined.
    const std::uint64_t count64 = count;
    for (int i = 0; i < 8; ++i) {
        seed ^= (count64 >> (8 * i)) & 0xFF;
        seed *= 0x100000001b3ull;
    }
    m_hash = m_nameHash = seed;

    for (std::size_t i = 0; i < count; ++i) {
        const graphics::VertexAttribute& a = attributes[i];
        m_attributes.push_back(a);
        m_hash = Combine(m_hash, a.key);
        m_nameHash = Combine(m_nameHash, a.nameHash);
        if (!m_valid)
            continue;
        // The stride count doubles as the next free stream number. Streams 0, 0, 1 pass; in 0, 1,
        // 0 the last attribute starts a run with stream 0 while 2 is expected, so the layout is
        // invalid.
        const bool newStream = i == 0 || a.stream != attributes[i - 1].stream;
        // A stream must be the next unused number when it first appears: a stream that comes
        // back, skips a number or lies outside 0-7 would index past the stride list.
        if (a.format >= static_cast<std::uint8_t>(VertexFormat::Count) ||
            (newStream && a.stream != static_cast<std::int32_t>(m_strides.size())) || a.stream >= kMaxStreams) {
            m_valid = false;
            continue;
        }
        if (newStream)
            m_strides.push_back(0);
        // Must come before the stride grows. Float3 then UByte4 in stream 0 get offsets 0 and 12
        // and leave a stride of 16; no alignment padding is added.
        m_offsets.push_back(m_strides[static_cast<std::size_t>(a.stream)]);
        m_strides[static_cast<std::size_t>(a.stream)] += GetVertexFormatInfo(a.format).size;
    }
    if (!m_valid) {
        m_offsets.clear();
        m_strides.clear();
    }
}

bool VertexLayout::operator==(const VertexLayout& other) const
{
    // The equal sizes checked here let the loops below index both layouts with one counter.
    if (m_hash != other.m_hash || m_valid != other.m_valid || m_strides.size() != other.m_strides.size() ||
        m_attributes.size() != other.m_attributes.size() || m_offsets.size() != other.m_offsets.size())
        return false;
    for (std::size_t i = 0; i < m_strides.size(); ++i) {
        if (m_strides[i] != other.m_strides[i])
            return false;
    }
    for (std::size_t i = 0; i < m_attributes.size(); ++i) {
        const graphics::VertexAttribute& a = m_attributes[i];
        const graphics::VertexAttribute& b = other.m_attributes[i];
        if (a.key != b.key || a.stream != b.stream || a.name != b.name || a.format != b.format ||
            a.normalised != b.normalised || a.usage != b.usage || a.tag != b.tag)
            return false;
    }
    for (std::size_t i = 0; i < m_offsets.size(); ++i) {
        if (m_offsets[i] != other.m_offsets[i])
            return false;
    }
    return true;
}

}  // namespace kor::render
