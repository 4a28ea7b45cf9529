#pragma once

#include "core/text/String.h"
#include "graphics/ui/text/EditableText.h"
#include "graphics/ui/text/FontMetrics.h"
#include "graphics/ui/text/TextStyleState.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <cstring>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// The markup format of interface text: UTF-8 characters and tags in angle brackets. Decoding is
// lenient and never fails; fonts are indexed by Windows-1252 positions ("font codes"). All functions
// are stateless apart from the inline-image table and sprite provider they read (main thread).
namespace kor::graphics {

struct DecodedCharacter {
    std::uint32_t codePoint = 0;
    std::uint32_t length = 0;  // bytes consumed, at least 1 before the end
};

enum class UnitKind : std::uint8_t { Character, Entity, EmptyTag, Break, Image, Sprite, OtherTag };

// One step of a walk: a character, or a whole tag from '<' to '>' inclusive.
struct TextUnit {
    std::uint32_t length = 0;      // bytes
    UnitKind kind = UnitKind::Character;
    std::uint8_t code = 0;         // font code of a character or entity; 0 for other tags
    std::string_view tag;          // bytes between the signs, tags only
};

struct TagClass {
    UnitKind kind = UnitKind::OtherTag;
    std::uint8_t code = 0;
};

struct SpriteReference {
    std::int32_t groupId = 0;
    std::int32_t frame = 0;
};

class TextMarkup {
public:
    // Decodes the character at pos (< text.size()): top three bits set take three bytes, top two
    // bits two, when that many remain (else code point 0, one byte); continuation bits unchecked.
    static DecodedCharacter DecodeUtf8(std::string_view text, std::size_t pos);

    static std::uint8_t MapCodePoint(std::uint32_t codePoint);
    static std::uint32_t UnmapCharacter(std::int32_t code);
    static bool IsPrintable(std::uint32_t codePoint);
    static std::int32_t CountCharacters(std::string_view text);

    // The font code an entity tag names ("lt", "gt", "nbsp", ...), or none.
    static std::optional<std::uint8_t> DecodeEntity(std::string_view tag);

    // Applies a style tag; tags it does not know change nothing.
    static void ParseStyleTag(TextStyleState& state, std::string_view tag);

    // "group" or "group,frame"; none when the group, or bytes after the comma, cannot be read.
    static std::optional<SpriteReference> ParseSpriteReference(std::string_view value);

    // Replaces out with the UTF-8 text of a range of glyph records.
    static void EncodeUtf8(kor::String& out, const EditableText::Glyph* first, const EditableText::Glyph* last);

    // Empties the inline-image table, then releases the old entries' sprites. Client exit.
    static void ReleaseInlineImages();

    // The unit at pos (< text.size()); in plain mode always one character. A single-byte character
    // other than '<', and a tag written in ASCII, are answered inline: they are most of every text.
    static TextUnit ScanUnit(std::string_view text, std::size_t pos, bool plain)
    {
        const auto b = static_cast<std::uint8_t>(text[pos]);
        TextUnit unit;
        if (b < 0x80 && (b != '<' || plain)) {
            unit.length = 1;
            unit.code = b != 0 ? b : 63;
            return unit;
        }
        if (b == '<' && !plain) {
            const std::size_t stop = FindTagStop(text, pos + 1);
            if (stop < text.size() && text[stop] == '>') {
                unit.length = static_cast<std::uint32_t>(stop + 1 - pos);
                unit.tag = text.substr(pos + 1, stop - pos - 1);
                const TagClass tagClass = ClassifyTag(unit.tag);
                unit.kind = tagClass.kind;
                unit.code = tagClass.code;
                return unit;
            }
        }
        return ScanUnitSlow(text, pos, plain);
    }
    static TextUnit ScanUnitSlow(std::string_view text, std::size_t pos, bool plain);

    // The first '>' or byte above ASCII at or after pos, else text.size(). The ASCII bytes before it
    // are characters of their own that cannot close a tag; it looks at sixteen or eight bytes at a
    // time, so that a style tag of real text takes one step.
    static std::size_t FindTagStop(std::string_view text, std::size_t pos)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
#ifdef __SSE2__
        for (; text.size() - pos >= 16; pos += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + pos));
            const auto stop = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('>')), block)));
            if (stop != 0)
                return pos + static_cast<std::size_t>(std::countr_zero(stop));
        }
#endif
        for (; text.size() - pos >= 8; pos += 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes + pos, 8);
            const std::uint64_t closing = word ^ 0x3E3E3E3E3E3E3E3Eull;
            const std::uint64_t stop =
                ((closing - 0x0101010101010101ull) & ~closing & 0x8080808080808080ull) | (word & 0x8080808080808080ull);
            if (stop != 0)
                return pos + static_cast<std::size_t>(std::countr_zero(stop)) / 8;
        }
        for (; pos < text.size(); ++pos)
            if (bytes[pos] == '>' || bytes[pos] >= 0x80)
                return pos;
        return pos;
    }

    // The kind of a whole tag given the bytes between its signs, with an entity's font code (else 0).
    static TagClass ClassifyTag(std::string_view tag);

    // Whether ClassifyTag answers OtherTag or EmptyTag (no width, no font code) for the bytes between
    // the signs, told from the first byte and the length alone: true for most style tags (all but
    // those that share a first byte and length with a name). False leaves the answer to ClassifyTag.
    static bool IsOrdinaryTag(std::string_view tag)
    {
        const auto first = static_cast<std::uint8_t>(tag.empty() ? 0 : tag[0]);
        return ((kNamedTagLengths[first] >> std::min<std::size_t>(tag.size(), 15)) & 1u) == 0;
    }

    // The font code of the entity named by the bytes between a tag's signs, found by one compare of
    // eight bytes: 0 when they name none, or when fewer than eight bytes from tag.data() may be read
    // (readable), which leaves the tag to ClassifyTag.
    static std::uint8_t QuickEntityCode(std::string_view tag, std::size_t readable)
    {
        if (tag.empty() || readable < 8)
            return 0;
        const EntityKey& key = kEntityKeys[static_cast<std::uint8_t>(tag[0])];
        std::uint64_t word;
        std::memcpy(&word, tag.data(), 8);
        return tag.size() == key.length && (word & key.mask) == key.name ? key.code : 0;
    }

    // Measured width of an "img=" or "sprite=" unit: 0 when the image is invalid or missing.
    static std::int32_t ImageWidth(const TextUnit& unit, const FontMetrics& metrics);

    // Drawn width of a sprite whose slot content is w x h, for a font of ascent + descent.
    static std::int32_t SpriteDrawnWidth(std::int32_t w, std::int32_t h, const FontMetrics& metrics);

    // Tag values read as the C library's strtol / strtoul read them, at 32 bits (strtol saturates,
    // strtoul saturates at the largest unsigned value and negates after a '-'). None when no digit
    // was read. base is 10 or 16.
    static std::optional<std::int32_t> ReadSigned(std::string_view text, int base);
    static std::optional<std::uint32_t> ReadUnsigned(std::string_view text, int base);

private:
    // For each first byte, a bit for each length (15 standing for all longer ones) of the tags that
    // ClassifyTag compares with a name: the entities, "br", and "img=" or "sprite=" with a value.
    static const std::array<std::uint16_t, 256> kNamedTagLengths;

    // For each first byte, the entity whose name starts with it, as the little-endian word of its
    // bytes with a mask over them; for the others a length no tag has.
    struct EntityKey {
        std::uint64_t name = 0;
        std::uint64_t mask = 0;
        std::size_t length = SIZE_MAX;
        std::uint8_t code = 0;
    };
    static const std::array<EntityKey, 256> kEntityKeys;
};

}  // namespace kor::graphics
