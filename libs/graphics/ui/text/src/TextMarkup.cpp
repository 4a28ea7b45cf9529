/*
 * Turns marked-up UTF-8 text into Windows-1252 font codes, tags and style changes, and back into
 * UTF-8. ScanUnitSlow takes one unit at a time: it decodes a character with DecodeUtf8, maps it
 * with MapCodePoint and, on a '<' closed by '>', hands the body to ClassifyTag. Entities come out
 * as a font code, images and sprites are measured by ImageWidth, and style tags are applied to a
 * TextStyleState by ParseStyleTag. The inline image table and the sprite provider are process-wide
 * state behind accessors, so what an image tag measures depends on what is installed at that
 * moment.
 */
#include "graphics/ui/text/TextMarkup.h"

#include "graphics/ui/text/InlineImages.h"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

namespace kor::graphics {
namespace {

// The 27 characters Windows-1252 places at 128-159; 0 marks the five unused positions.
constexpr std::array<std::uint16_t, 32> kHighRow = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Stands in for characters that have no font code, so mapping always yields something drawable.
constexpr std::uint8_t kQuestionMark = 63;

struct EntityName {
    std::string_view name;
    std::uint8_t code;
};

constexpr std::array<EntityName, 8> kEntities = {{{"lt", 60},
                                                  {"gt", 62},
                                                  {"nbsp", 160},
                                                  {"shy", 173},
                                                  {"times", 215},
                                                  {"euro", 128},
                                                  {"copy", 169},
                                                  {"reg", 174}}};
// ClassifyTag picks an entity by its first letter.
static_assert(kEntities[0].name[0] == 'l' && kEntities[1].name[0] == 'g' && kEntities[2].name[0] == 'n' &&
              kEntities[3].name[0] == 's' && kEntities[4].name[0] == 't' && kEntities[5].name[0] == 'e' &&
              kEntities[6].name[0] == 'c' && kEntities[7].name[0] == 'r');

// The tag lengths below are kept as bits of a 16-bit word.
static_assert(std::all_of(kEntities.begin(), kEntities.end(),
                          [](const EntityName& e) { return !e.name.empty() && e.name.size() < 15; }));

constexpr std::string_view kBreakTag = "br";
constexpr std::string_view kImagePrefix = "img=";
constexpr std::string_view kSpritePrefix = "sprite=";

// Indexed by a tag's first byte; bit n is set when a tag of n bytes starting so may be a named
// one. For 's', "shy" sets bit 3 and "sprite=" (7 bytes) sets bits 8 to 15.
constexpr std::array<std::uint16_t, 256> MakeNamedTagLengths()
{
    std::array<std::uint16_t, 256> bits{};
    const auto exactly = [&bits](std::string_view name) {
        bits[static_cast<std::uint8_t>(name[0])] |= static_cast<std::uint16_t>(1u << name.size());
    };
    const auto after = [&bits](std::string_view prefix) {
        // Starts one past the prefix because a prefix with no value is no image or sprite tag. The
        // word has no bit for lengths above 15, so longer tags are not described here.
        for (std::size_t n = prefix.size() + 1; n <= 15; ++n)
            bits[static_cast<std::uint8_t>(prefix[0])] |= static_cast<std::uint16_t>(1u << n);
    };
    for (const EntityName& e : kEntities)
        exactly(e.name);
    exactly(kBreakTag);
    after(kImagePrefix);
    after(kSpritePrefix);
    return bits;
}

// Entity names are read as one little-endian word of up to eight bytes.
static_assert(std::endian::native == std::endian::little);
static_assert(std::all_of(kEntities.begin(), kEntities.end(), [](const EntityName& e) { return e.name.size() <= 8; }));

// The Windows-1252 codes of the characters U+2000-U+20FF (0 for none): the dashes, quotes, dagger,
// bullet, ellipsis, per mille, angle quotes and euro sign, most of the upper row in real text.
constexpr std::array<std::uint8_t, 256> kPunctuationPage = [] {
    std::array<std::uint8_t, 256> codes{};
    // The entry for 0x20AC, at index 0, makes codes[0xAC] 128. The unused positions hold 0 and
    // fail the page test, and 0x2122 lies on another page, so MapCodePoint finds it by search.
    for (std::size_t i = 0; i < kHighRow.size(); ++i)
        if ((kHighRow[i] >> 8) == 0x20)
            codes[kHighRow[i] & 0xFFu] = static_cast<std::uint8_t>(128 + i);
    return codes;
}();

bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    // Above any base in use, so the digit loop of ScanNumber stops here.
    return 99;
}

struct ScannedNumber {
    bool read = false;
    bool negative = false;
    bool overflow = false;       // magnitude above 2^32 - 1
    std::uint64_t magnitude = 0;  // capped just past 2^32 - 1
};

// Reads spaces, a sign, an optional hex prefix and then digits, stopping at the first other
// character: "12px" gives 12. Without a single digit, read stays false, which tells "no number"
// from 0.
ScannedNumber ScanNumber(std::string_view s, int base)
{
    ScannedNumber n;
    std::size_t i = 0;
    while (i < s.size() && IsCSpace(s[i]))
        ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        n.negative = s[i] == '-';
        ++i;
    }
    // "0x" counts only when a hex digit follows; else the 0 alone is the number.
    if (base == 16 && i + 2 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') &&
        DigitValue(s[i + 2]) < 16)
        i += 2;
    for (; i < s.size(); ++i) {
        const int d = DigitValue(s[i]);
        if (d >= base)
            break;
        n.read = true;
        // Once over the limit the remaining digits are passed without being added, so the 64-bit
        // magnitude cannot wrap however long the text is.
        if (!n.overflow) {
            n.magnitude = n.magnitude * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
            if (n.magnitude > 0xFFFFFFFFull)
                n.overflow = true;
        }
    }
    return n;
}

// The rest of the tag after prefix, when the tag starts with it and something follows.
std::optional<std::string_view> ValueAfter(std::string_view tag, std::string_view prefix)
{
    if (tag.size() <= prefix.size() || tag.substr(0, prefix.size()) != prefix)
        return std::nullopt;
    return tag.substr(prefix.size());
}

// Colours hold red, green and blue in the upper 24 bits and alpha in the low byte. The shift drops
// the top byte of rgb: 0xFF0000 with a current 0x11223380 gives 0xFF000080.
std::int32_t KeepAlpha(std::uint32_t rgb, std::int32_t current)
{
    return static_cast<std::int32_t>((rgb << 8) | (static_cast<std::uint32_t>(current) & 0xFFu));
}

InlineImageTable& MutableInlineImages()
{
    static InlineImageTable table;
    return table;
}

SpriteProvider& MutableSpriteProvider()
{
    static SpriteProvider provider;
    return provider;
}

}  // namespace

const InlineImageTable& GetInlineImageTable() { return MutableInlineImages(); }

void ReplaceInlineImageTable(InlineImageTable table)
{
    // The old table is held until the new one is in place and is destroyed on return, so code run
    // by the release of its images finds the new table, not a half-replaced one.
    InlineImageTable old = std::exchange(MutableInlineImages(), std::move(table));
}

const SpriteProvider& GetSpriteProvider() { return MutableSpriteProvider(); }

void InstallSpriteProvider(SpriteProvider provider) { MutableSpriteProvider() = std::move(provider); }

// Needs pos < text.size(). The length returned is at least 1, which is what lets the callers'
// loops end.
DecodedCharacter TextMarkup::DecodeUtf8(std::string_view text, std::size_t pos)
{
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t left = text.size() - pos;
    const std::uint8_t b = s[pos];
    // Tested before the two-byte form, whose mask these lead bytes also match. E2 82 AC gives
    // 0x2000 | 0x80 | 0x2C = 0x20AC, the euro sign.
    if ((b & 0xE0) == 0xE0) {
        // A sequence cut off by the end of the text yields 0 for one byte; MapCodePoint turns that
        // into '?'.
        if (left < 3)
            return {0, 1};
        return {(static_cast<std::uint32_t>(b & 0x0F) << 12) | (static_cast<std::uint32_t>(s[pos + 1] & 0x3F) << 6) |
                    (s[pos + 2] & 0x3Fu),
                3};
    }
    if ((b & 0xC0) == 0xC0) {
        if (left < 2)
            return {0, 1};
        return {(static_cast<std::uint32_t>(b & 0x1F) << 6) | (s[pos + 1] & 0x3Fu), 2};
    }
    return {b & 0x7Fu, 1};
}

std::uint8_t TextMarkup::MapCodePoint(std::uint32_t c)
{
    if ((c >= 1 && c <= 127) || (c >= 160 && c <= 255))
        return static_cast<std::uint8_t>(c);
    // Leaves 0 and 128-159: as code points these are controls, although the font uses the same
    // numbers for the characters of kHighRow.
    if (c < 0x100)
        return kQuestionMark;
    if ((c >> 8) == 0x20)
        return kPunctuationPage[c & 0xFFu] != 0 ? kPunctuationPage[c & 0xFFu] : kQuestionMark;
    // Only values from 0x100 up arrive here, so the 0 entries cannot match. 0x0152 stands at index
    // 12 and gives 140.
    for (std::size_t i = 0; i < kHighRow.size(); ++i)
        if (kHighRow[i] == c)
            return static_cast<std::uint8_t>(128 + i);
    return kQuestionMark;
}

// The reverse of MapCodePoint: 128 gives 0x20AC. Negative codes, codes above 255 and unused
// positions such as 129 give '?'.
std::uint32_t TextMarkup::UnmapCharacter(std::int32_t code)
{
    if ((code >= 1 && code <= 127) || (code >= 160 && code <= 255))
        return static_cast<std::uint32_t>(code);
    if (code >= 128 && code < 160 && kHighRow[static_cast<std::size_t>(code - 128)] != 0)
        return kHighRow[static_cast<std::size_t>(code - 128)];
    return kQuestionMark;
}

bool TextMarkup::IsPrintable(std::uint32_t c)
{
    if (c == 9 || c == 10 || (c >= 32 && c <= 127) || (c >= 160 && c <= 255))
        return true;
    // A real '?' was accepted above, so here that result can only mean the character has no font
    // code.
    return c >= 0x100 && MapCodePoint(c) != kQuestionMark;
}

// Counts decoded characters without reading markup: the characters of a tag count one by one, its
// signs included.
std::int32_t TextMarkup::CountCharacters(std::string_view text)
{
    std::int32_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); ++count)
        pos += DecodeUtf8(text, pos).length;
    return count;
}

std::optional<std::uint8_t> TextMarkup::DecodeEntity(std::string_view tag)
{
    for (const EntityName& e : kEntities)
        if (e.name == tag)
            return e.code;
    return std::nullopt;
}

// Changes st in place. There is no stack: a closing tag goes back to the base values, not to those
// of an enclosing tag. Unknown tags change nothing, and neither do unreadable numbers, except
// after "shad=".
void TextMarkup::ParseStyleTag(TextStyleState& st, std::string_view tag)
{
    // Tags are told apart by their first byte before any name is compared.
    if (tag.empty())
        return;
    const auto base = static_cast<std::uint32_t>(st.baseColour);
    switch (tag[0]) {
    case '/':
        // "/col" restores the base red, green and blue but keeps the current alpha, while "/argb"
        // restores all four. A strike or underline colour of -1 means that no line is drawn.
        if (tag == "/col")
            st.colour = KeepAlpha(base >> 8, st.colour);
        else if (tag == "/argb")
            st.colour = st.baseColour;
        else if (tag == "/str")
            st.strikeColour = -1;
        else if (tag == "/u")
            st.underlineColour = -1;
        else if (tag == "/shad")
            st.shadowColour = st.baseShadowColour;
        return;
    case 'c':
        if (auto v = ValueAfter(tag, "col=")) {
            if (auto n = ReadUnsigned(*v, 16)) {
                // Up to six digits, or "0x" and six, carry no alpha, so the current one stays.
                // Longer values are taken whole, with alpha last: "col=ff000080" sets alpha 0x80.
                const bool rgbOnly = v->size() <= 6 || (v->size() == 8 && v->substr(0, 2) == "0x");
                st.colour = rgbOnly ? KeepAlpha(*n, st.colour) : static_cast<std::int32_t>(*n);
            }
        }
        return;
    case 'a':
        if (auto v = ValueAfter(tag, "argb=")) {
            if (auto n = ReadUnsigned(*v, 16))
                st.colour = static_cast<std::int32_t>((*n << 8) | (*n >> 24));
        }
        return;
    case 's':
        if (auto v = ValueAfter(tag, "str=")) {
            if (auto n = ReadSigned(*v, 16))
                st.strikeColour = KeepAlpha(static_cast<std::uint32_t>(*n), st.colour);
        } else if (tag == "str") {
            st.strikeColour = KeepAlpha(0x800000, st.colour);
        } else if (auto v = ValueAfter(tag, "shad=")) {
            const auto n = ReadSigned(*v, 16);
            // Both "shad=-1" and an unreadable value give 0, which has zero alpha too; a bare
            // "shad" gives black with the text's alpha.
            st.shadowColour = (!n || *n == -1) ? 0 : KeepAlpha(static_cast<std::uint32_t>(*n), st.colour);
        } else if (tag == "shad") {
            st.shadowColour = KeepAlpha(0, st.colour);
        }
        return;
    case 'u':
        if (auto v = ValueAfter(tag, "u=")) {
            if (auto n = ReadSigned(*v, 16))
                st.underlineColour = KeepAlpha(static_cast<std::uint32_t>(*n), st.colour);
        } else if (tag == "u") {
            st.underlineColour = KeepAlpha(0, st.colour);
        }
        return;
    case 'b':
        // A break drops open styles as well as the justification spacing held in extraSpaceWidth.
        if (tag == "br") {
            st.colour = st.baseColour;
            st.shadowColour = st.baseShadowColour;
            st.strikeColour = -1;
            st.underlineColour = -1;
            st.extraSpaceWidth = 0;
            st.shadowEnabled = 1;
        }
        return;
    default:
        return;
    }
}

// Reads "group,frame". Both "12" and "12," keep the default frame, but "12,x" fails as a whole.
std::optional<SpriteReference> TextMarkup::ParseSpriteReference(std::string_view value)
{
    SpriteReference ref;
    const std::size_t comma = value.find(',');
    const auto group = ReadSigned(value.substr(0, comma), 10);
    if (!group)
        return std::nullopt;
    ref.groupId = *group;
    if (comma != std::string_view::npos && comma + 1 < value.size()) {
        const auto frame = ReadSigned(value.substr(comma + 1), 10);
        if (!frame)
            return std::nullopt;
        ref.frame = *frame;
    }
    return ref;
}

// Replaces the contents of out with the glyphs from first up to, not including, last.
// UnmapCharacter yields at most 0x2122, so three bytes are enough; code 128 becomes E2 82 AC.
void TextMarkup::EncodeUtf8(kor::String& out, const EditableText::Glyph* first, const EditableText::Glyph* last)
{
    out.clear();
    for (const EditableText::Glyph* g = first; g != last; ++g) {
        const std::uint32_t c = UnmapCharacter(g->code);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
}

void TextMarkup::ReleaseInlineImages() { ReplaceInlineImageTable({}); }

const std::array<std::uint16_t, 256> TextMarkup::kNamedTagLengths = MakeNamedTagLengths();

// One slot per first byte, which works because the entities' first letters differ; two names in a
// slot would be merged by the |=. "lt" gives name 0x746C with mask 0xFFFF, the mask covering just
// the bytes of the name.
const std::array<TextMarkup::EntityKey, 256> TextMarkup::kEntityKeys = [] {
    std::array<EntityKey, 256> keys{};
    for (const EntityName& e : kEntities) {
        EntityKey& key = keys[static_cast<std::uint8_t>(e.name[0])];
        for (std::size_t i = 0; i < e.name.size(); ++i) {
            key.name |= std::uint64_t{static_cast<std::uint8_t>(e.name[i])} << (8 * i);
            key.mask |= std::uint64_t{0xFF} << (8 * i);
        }
        key.length = e.name.size();
        key.code = e.code;
    }
    return keys;
}();

// Every tag is told apart by its first byte before any name is compared: most tags of real text
// are style tags that match nothing here.
TagClass TextMarkup::ClassifyTag(std::string_view tag)
{
    if (tag.empty())
        return {UnitKind::EmptyTag, 0};
    const auto entity = [&](std::size_t index) {
        return tag == kEntities[index].name ? TagClass{UnitKind::Entity, kEntities[index].code} : TagClass{};
    };
    switch (tag[0]) {
    case 'b':
        return tag == kBreakTag ? TagClass{UnitKind::Break, 0} : TagClass{};
    case 'l':
        return entity(0);
    case 'g':
        return entity(1);
    case 'n':
        return entity(2);
    // The prefix goes first, then "shy". Style tags such as "str" and "shad" match neither and get
    // the default class, which DrawTextLine passes on to ParseStyleTag.
    case 's':
        if (ValueAfter(tag, kSpritePrefix))
            return {UnitKind::Sprite, 0};
        return entity(3);
    case 't':
        return entity(4);
    case 'e':
        return entity(5);
    case 'c':
        return entity(6);
    case 'r':
        return entity(7);
    case 'i':
        return ValueAfter(tag, kImagePrefix) ? TagClass{UnitKind::Image, 0} : TagClass{};
    default:
        return {};
    }
}

// Returns the character at pos or, if a '<' there is closed later, the whole tag as one unit. For
// "<lt>a" the length is 4, the tag "lt" and the code 60. With plain set, '<' is an ordinary
// character.
TextUnit TextMarkup::ScanUnitSlow(std::string_view text, std::size_t pos, bool plain)
{
    const auto lead = static_cast<std::uint8_t>(text[pos]);
    const DecodedCharacter first = lead < 0x80 ? DecodedCharacter{lead, 1} : DecodeUtf8(text, pos);
    TextUnit unit;
    unit.length = first.length;
    unit.code = MapCodePoint(first.codePoint);
    if (plain || unit.code != '<')
        return unit;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    // Starts after first.length bytes, not 1, since the two-byte form C0 BC also decodes to '<'.
    // Another '<' within the body does not start a new tag: "<a<b>" is one tag, "a<b".
    for (std::size_t p = pos + first.length; p < text.size();) {
        p = FindTagStop(text, p);
        if (p == text.size())
            break;
        // An ASCII byte is a character of its own (0 maps to '?', never the closing sign).
        std::size_t length = 1;
        std::uint8_t mapped = bytes[p];
        if (mapped >= 0x80) {
            const DecodedCharacter d = DecodeUtf8(text, p);
            length = d.length;
            mapped = MapCodePoint(d.codePoint);
        }
        if (mapped == '>') {
            // The length includes both signs and the tag neither. It therefore exceeds
            // first.length even for "<>", which is why equality below means that no closing sign
            // was found.
            unit.length = static_cast<std::uint32_t>(p + length - pos);
            unit.tag = text.substr(pos + first.length, p - pos - first.length);
            break;
        }
        p += length;
    }
    if (unit.length == first.length)
        return unit;  // no closing sign: the '<' is an ordinary character
    const TagClass tagClass = ClassifyTag(unit.tag);
    unit.kind = tagClass.kind;
    unit.code = tagClass.code;
    return unit;
}

std::int32_t TextMarkup::SpriteDrawnWidth(std::int32_t w, std::int32_t h, const FontMetrics& metrics)
{
    // A slot without height has nothing to scale from (w / h would be undefined).
    if (h <= 0)
        return 0;
    // Sprites are shrunk to the font's height but never enlarged.
    const std::int32_t drawnHeight = std::min<std::int32_t>(metrics.ascent + metrics.descent, h);
    if (w == h)
        return drawnHeight;
    // Keeps the proportions and rounds to the nearest pixel: 30 by 20 drawn 15 high gives 22.5 +
    // 0.5, so 23.
    const float width = static_cast<float>(w) / static_cast<float>(h) * static_cast<float>(drawnHeight) + 0.5f;
    return static_cast<std::int32_t>(width);
}

// The width an image or sprite tag takes on the line, 0 for other units and for references that
// cannot be resolved. DrawImageTag moves the pen by the same measures, so the two must change
// together or measured and drawn lines drift apart.
std::int32_t TextMarkup::ImageWidth(const TextUnit& unit, const FontMetrics& metrics)
{
    if (unit.kind == UnitKind::Image) {
        // Skips "img=", as 7 below skips "sprite=". ClassifyTag gives these kinds only when a
        // value follows the prefix, so substr stays within the tag.
        const auto index = ReadSigned(unit.tag.substr(4), 10);
        const auto& entries = GetInlineImageTable().entries;
        if (!index || *index < 0 || static_cast<std::size_t>(*index) >= entries.size())
            return 0;
        const InlineImage& entry = entries[static_cast<std::size_t>(*index)];
        return entry.sprite ? entry.width : 0;
    }
    if (unit.kind != UnitKind::Sprite)
        return 0;
    const auto ref = ParseSpriteReference(unit.tag.substr(7));
    const SpriteProvider& provider = GetSpriteProvider();
    if (!ref || !provider)
        return 0;
    ProvidedSprite sprite;
    // The order matters: the sprite is looked at only after the provider has reported success, and
    // its slot only once it has a page.
    if (!provider(ref->groupId, ref->frame, sprite) || !sprite.sprite || !sprite.sprite->HasPage())
        return 0;
    return SpriteDrawnWidth(sprite.sprite->SlotContentWidth(), sprite.sprite->SlotContentHeight(), metrics);
}

// Clamps to the int32 range instead of wrapping: "ffffffff" in base 16 gives INT32_MAX, so -1 has
// to be written with a minus sign.
std::optional<std::int32_t> TextMarkup::ReadSigned(std::string_view text, int base)
{
    const ScannedNumber n = ScanNumber(text, base);
    if (!n.read)
        return std::nullopt;
    // Negated in 64 bits because 0x80000000 is a valid negative magnitude with no positive int32
    // counterpart.
    if (n.negative)
        return n.overflow || n.magnitude > 0x80000000ull ? INT32_MIN : static_cast<std::int32_t>(-static_cast<std::int64_t>(n.magnitude));
    return n.overflow || n.magnitude > 0x7FFFFFFFull ? INT32_MAX : static_cast<std::int32_t>(n.magnitude);
}

std::optional<std::uint32_t> TextMarkup::ReadUnsigned(std::string_view text, int base)
{
    const ScannedNumber n = ScanNumber(text, base);
    if (!n.read)
        return std::nullopt;
    // Too large a number gives the maximum whatever its sign. A smaller negative one wraps modulo
    // 2^32, so "-1" gives 0xFFFFFFFF.
    if (n.overflow)
        return UINT32_MAX;
    const auto m = static_cast<std::uint32_t>(n.magnitude);
    return n.negative ? 0u - m : m;
}

}  // namespace kor::graphics
