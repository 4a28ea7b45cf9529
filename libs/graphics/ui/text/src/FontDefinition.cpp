#include "graphics/ui/text/FontDefinition.h"

#include "core/io/ByteReader.h"
#include "graphics/ui/text/src/ProfileKerning.h"

#include <algorithm>
#include <vector>

// Definition group layout, big-endian:
//   u8 kind
//   kind 2:   i32 source (font-file group), u8 pixelSize
//   kind 0/1: u8 flags (bit 0: kerning profiles), [kind 1: i32 source (sprite group)],
//             u8 width[256], u8 height[256], i8 yOffset[256], u16 atlasWidth, u16 atlasHeight,
//             u16 x[256], u16 y[256],
//             flags bit 0 ? two profile sets (per code, height(c) i8 row deltas, summed) : u8 lineHeight,
//             u8 capHeight, u8 xHeight, u8 ascent, u8 descent, u8 divisor
//   others:   nothing
namespace kor::graphics {
namespace {

constexpr std::size_t kCodes = detail::kFontCodes;
using detail::ProfileSet;

void ReadProfiles(io::ByteReader& in, const FontMetrics& m, ProfileSet& set)
{
    for (std::size_t c = 0; c < kCodes; ++c) {
        const std::uint8_t rows = m.glyphs[c].height;
        if (in.Remaining() < rows) {
            in.MarkFailed();
            return;
        }
        set[c].resize(rows);
        std::int32_t sum = 0;
        for (std::uint8_t r = 0; r < rows; ++r) {
            sum += in.ReadInt8();
            set[c][r] = sum;
        }
    }
}

void DecodeBitmap(io::ByteReader& in, FontMetrics& m)
{
    const std::uint8_t flags = in.ReadUInt8();
    m.source = m.kind == 1 ? in.ReadInt32() : m.fontId;
    for (GlyphMetrics& g : m.glyphs)
        g.width = in.ReadUInt8();
    for (GlyphMetrics& g : m.glyphs)
        g.height = in.ReadUInt8();
    for (GlyphMetrics& g : m.glyphs)
        g.yOffset = in.ReadInt8();
    m.atlasWidth = in.ReadUInt16();
    m.atlasHeight = in.ReadUInt16();
    for (std::size_t c = 0; c < kCodes; ++c) {
        m.glyphRects[c].width = m.glyphs[c].width;
        m.glyphRects[c].height = m.glyphs[c].height;
        m.glyphRects[c].x = in.ReadUInt16();
    }
    for (GlyphRect& r : m.glyphRects)
        r.y = in.ReadUInt16();

    m.lineHeight = 0;
    if (flags & 1) {
        auto first = std::make_unique<ProfileSet>();
        auto second = std::make_unique<ProfileSet>();
        ReadProfiles(in, m, *first);
        ReadProfiles(in, m, *second);
        if (in.HasFailed())
            return;
        detail::BuildProfileKerning(m, *first, *second);
        m.lineHeight = m.glyphs[32].yOffset + m.glyphs[32].height;
    } else {
        m.lineHeight = in.ReadUInt8();
    }
    m.capHeight = in.ReadUInt8();
    m.xHeight = in.ReadUInt8();
    m.ascent = in.ReadUInt8();
    m.descent = in.ReadUInt8();
    // A divisor of 0 would divide by zero: it counts as 1.
    const std::int32_t divisor = std::max<std::int32_t>(in.ReadUInt8(), 1);
    if (in.HasFailed())
        return;
    if (divisor != 1) {
        m.lineHeight /= divisor;
        m.capHeight = static_cast<std::uint8_t>(m.capHeight / divisor);
        m.xHeight = static_cast<std::uint8_t>(m.xHeight / divisor);
        m.ascent = static_cast<std::uint8_t>(m.ascent / divisor);
        m.descent = static_cast<std::uint8_t>(m.descent / divisor);
        for (GlyphMetrics& g : m.glyphs) {
            g.width = static_cast<std::uint8_t>(g.width / divisor);
            g.height = static_cast<std::uint8_t>(g.height / divisor);
            g.yOffset = static_cast<std::int8_t>(g.yOffset / divisor);
        }
        if (m.kerning)
            for (auto& row : m.kerning->rows)
                for (std::int32_t& k : row)
                    k /= divisor;
    }
    for (GlyphMetrics& g : m.glyphs) {
        g.advance = g.width;
        g.xOffset = 0;
    }
    GlyphMetrics& tab = m.glyphs[9];
    tab.width = tab.advance = static_cast<std::uint8_t>(4 * m.glyphs['M'].advance);
    tab.height = 0;
    tab.xOffset = tab.yOffset = 0;
}

}  // namespace

kor::shared_ptr<FontMetrics> FontDefinition::NewRecord() { return ObjectPool<FontMetrics>::MakeShared(); }

kor::shared_ptr<FontMetrics> FontDefinition::Decode(std::int32_t fontId, std::span<const std::uint8_t> data)
{
    kor::shared_ptr<FontMetrics> record = NewRecord();
    FontMetrics& m = *record;
    io::ByteReader in(data);
    m.kind = in.ReadUInt8();
    m.fontId = fontId;
    if (m.kind == 2) {
        m.source = in.ReadInt32();
        m.pixelSize = in.ReadUInt8();
    } else if (m.kind == 0 || m.kind == 1) {
        DecodeBitmap(in, m);
    }
    if (in.HasFailed()) {
        // Whatever was read before the group ran out is not trusted: keep kind and id only.
        const std::int32_t kind = m.kind;
        m = FontMetrics{};
        m.kind = kind;
        m.fontId = fontId;
    }
    return record;
}

}  // namespace kor::graphics
