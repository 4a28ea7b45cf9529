#pragma once

#include "core/text/String.h"
#include "graphics/ui/text/EditableText.h"
#include "graphics/ui/text/FontMetrics.h"
#include "graphics/ui/text/TextStyleState.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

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
    // other than '<' is answered inline: it is most of every text.
    static TextUnit ScanUnit(std::string_view text, std::size_t pos, bool plain)
    {
        const auto b = static_cast<std::uint8_t>(text[pos]);
        if (b < 0x80 && (b != '<' || plain)) {
            TextUnit unit;
            unit.length = 1;
            unit.code = b != 0 ? b : 63;
            return unit;
        }
        return ScanUnitSlow(text, pos, plain);
    }
    static TextUnit ScanUnitSlow(std::string_view text, std::size_t pos, bool plain);

    // Measured width of an "img=" or "sprite=" unit: 0 when the image is invalid or missing.
    static std::int32_t ImageWidth(const TextUnit& unit, const FontMetrics& metrics);

    // Drawn width of a sprite whose slot content is w x h, for a font of ascent + descent.
    static std::int32_t SpriteDrawnWidth(std::int32_t w, std::int32_t h, const FontMetrics& metrics);

    // Tag values read as the C library's strtol / strtoul read them, at 32 bits (strtol saturates,
    // strtoul saturates at the largest unsigned value and negates after a '-'). None when no digit
    // was read. base is 10 or 16.
    static std::optional<std::int32_t> ReadSigned(std::string_view text, int base);
    static std::optional<std::uint32_t> ReadUnsigned(std::string_view text, int base);
};

}  // namespace kor::graphics
