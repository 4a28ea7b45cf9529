// Texts and single characters: concatenation with numbers, radixes and grouping, comparison,
// character classes, ASCII case mapping, character-indexed ranges and searches, markup, form
// encoding and the edit distance. Character indexes count the lenient decoding steps
// (text::NextCodePointLenient); rebuilt texts re-encode each character with text::AppendUtf8.
#include "core/text/Cp1252.h"
#include "core/text/ScriptText.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

namespace kor::opcode {
namespace {

using game::ScriptError;
using game::ScriptState;

// The checked shape of a command: Strings string slots holding strings and Ints ints on the stacks,
// and room for the one result pushed to the string stack.
bool HasStringArgs(const ScriptState& state, std::uint32_t strings, std::uint32_t ints)
{
    // Each caller asks for at least one string, so its pops free the slot that a string result
    // needs. Commands without string arguments test m_stringCount themselves, and those that turn
    // only strings into an int test m_intCount.
    return TopStringsAreStrings(state, strings) && HasInts(state, ints);
}

// The top string and the two top ints in pop order; false, taking nothing, when any is missing.
bool PopStringAndTwoInts(ScriptState& state, std::string& s, std::int32_t& first, std::int32_t& second)
{
    if (!HasStringArgs(state, 1, 2))
        return false;
    PopString(state, s);
    // The topmost int lands in first. CharRange therefore receives its end before its start, and
    // FindCharFrom its start before the character.
    PopInts(state, first, second);
    return true;
}

std::string Decimal(std::int64_t value)
{
    // The longest value, -9223372036854775808, takes 20 characters and a terminator, so 32 bytes
    // hold any result.
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%" PRId64, value);
    return buffer;
}

// Digits come out lowest first and are reversed at the end, with the sign added last so that it
// lands in front. For -10 in radix 2 the loop collects 0, 1, 0, 1, then '-', which reads back as
// -1010.
std::string InRadix(std::int64_t value, std::int32_t radix)
{
    // The range test also protects the loop below: radix 0 would divide by zero, and radix 1 would
    // never shrink the magnitude.
    if (radix < 2 || radix > 36 || radix == 10)
        return Decimal(value);
    // The negation is done in unsigned arithmetic because the smallest int64 has no positive
    // counterpart. Its magnitude, 2 to the power 63, still fits in uint64.
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    std::string reversed;
    // The body runs before the test, so a value of 0 still yields the digit 0 instead of an empty
    // text.
    do {
        const auto digit = static_cast<std::uint32_t>(magnitude % static_cast<std::uint64_t>(radix));
        reversed.push_back(static_cast<char>(digit <= 9 ? '0' + digit : 'A' + digit - 10));
        magnitude /= static_cast<std::uint64_t>(radix);
    } while (magnitude != 0);
    if (value < 0)
        reversed.push_back('-');
    return {reversed.rbegin(), reversed.rend()};
}

// The thousands separator of a language entry: English ',', French a no-break space (U+00A0 as
// UTF-8), the rest '.'.
std::string_view SeparatorOf(ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    // Without sides or without a language callback the language counts as 0, which selects the
    // comma.
    const std::int32_t language = sides && sides->language ? sides->language() : 0;
    // The view points at string literals, so it stays valid after the return.
    return language == 0 ? "," : language == 2 ? "\xC2\xA0" : ".";
}

// Re-encodes text character by character through map.
template <class Map>
std::string Rebuild(std::string_view text, Map map)
{
    std::string out;
    // The reservation is only a first guess, since map may write more bytes than it read:
    // EscapeMarkup turns the one byte of '<' into four.
    out.reserve(text.size());
    // The loop header has no increment because each decoding step moves at forward itself.
    for (std::size_t at = 0; at < text.size();)
        map(text::NextCodePointLenient(text, at), out);
    return out;
}

// This is the unit of the lengths and indexes scripts see, while std::string positions are bytes.
// FindTextFrom uses it to convert a byte position back.
std::int32_t CharacterCount(std::string_view text) { return static_cast<std::int32_t>(text::Utf8Length(text)); }

// Byte position of character index k (the text's length when it has k characters or fewer).
std::size_t BytePositionOf(std::string_view text, std::int32_t k)
{
    // A k of 0 or less never enters the loop and gives position 0. In "aéb" a k of 2 steps over
    // one byte and then two, which gives position 3.
    std::size_t at = 0;
    for (std::int32_t i = 0; i < k && at < text.size(); ++i)
        text::NextCodePointLenient(text, at);
    return at;
}

const ScriptError& ConcatNumber(ScriptState& state, bool isUnsigned)
{
    std::string s;
    std::int32_t n = 0;
    if (!HasStringArgs(state, 1, 1))
        return StackFault();
    PopString(state, s);
    PopInt(state, n);
    // The same 32 bits print differently in the two variants: -1 appends 4294967295 when unsigned
    // and -1 when signed.
    s += isUnsigned ? std::to_string(static_cast<std::uint32_t>(n)) : std::to_string(n);
    return PushStringResult(state, s);
}
const ScriptError& ConcatUnsigned(Client&, ScriptState& state) { return ConcatNumber(state, true); }
const ScriptError& ConcatSigned(Client&, ScriptState& state) { return ConcatNumber(state, false); }

const ScriptError& Concat(Client&, ScriptState& state)
{
    std::string b;
    std::string a;
    if (!HasStringArgs(state, 2, 0))
        return StackFault();
    // The top string is the second operand, so a script that pushes "ab" and then "cd" gets
    // "abcd".
    PopString(state, b);
    PopString(state, a);
    return PushStringResult(state, a + b);
}

const ScriptError& IntRadix(Client&, ScriptState& state)
{
    std::int32_t radix = 0;
    std::int32_t v = 0;
    // No string is popped here, so room for the result must be checked. That test stands first so
    // that a full string stack faults before the ints are taken. The radix lies on top of the
    // value.
    if (state.m_stringCount >= ScriptState::kStackSize || !PopInts(state, radix, v))
        return StackFault();
    return PushStringResult(state, InRadix(v, radix));
}

const ScriptError& LongRadix(Client&, ScriptState& state)
{
    // The value and the radix come from different stacks, so all three conditions are tested
    // before either pop, and a fault takes nothing.
    if (state.m_stringCount >= ScriptState::kStackSize || !HasInts(state, 1) || state.m_longCount == 0)
        return StackFault();
    std::int64_t l = 0;
    std::int32_t radix = 0;
    PopLong(state, l);
    PopInt(state, radix);
    return PushStringResult(state, InRadix(l, radix));
}

const ScriptError& LongToString(Client&, ScriptState& state)
{
    std::int64_t l = 0;
    if (state.m_stringCount >= ScriptState::kStackSize || !PopLong(state, l))
        return StackFault();
    return PushStringResult(state, Decimal(l));
}

const ScriptError& CompareBytes(Client&, ScriptState& state)
{
    std::string b;
    std::string a;
    // The arguments leave the string stack but the result goes to the int stack, where these pops
    // free nothing, hence the extra room test.
    if (!HasStringArgs(state, 2, 0) || state.m_intCount >= ScriptState::kStackSize)
        return StackFault();
    PopString(state, b);
    PopString(state, a);
    const int order = a.compare(b);  // unsigned bytes, then the shorter first
    // compare promises only the sign of its result, so it is reduced to exactly -1, 0 or 1 for
    // scripts.
    PushInt(state, order < 0 ? -1 : order > 0 ? 1 : 0);
    return game::kScriptContinue;
}

// flag 1 keeps a (the deeper value), any other flag b; any kind of value.
const ScriptError& ValueSelect(Client&, ScriptState& state)
{
    std::int32_t flag = 0;
    // Only the number of slots is tested, not that they hold strings, because the command also has
    // to choose between other kinds of value.
    if (state.m_stringCount < 2 || !PopInt(state, flag))
        return StackFault();
    game::ScriptValue& b = state.m_stringStack[state.m_stringCount - 1];
    game::ScriptValue& a = state.m_stringStack[state.m_stringCount - 2];
    // The result must end in the deeper slot, as the top one is dropped below. Keeping a therefore
    // needs no move, while keeping b moves it down.
    if (flag != 1)
        a = std::move(b);
    // The slot is reset before the count drops, so no leftover value stays above the top of the
    // stack.
    b = game::ScriptValue();
    --state.m_stringCount;
    return game::kScriptContinue;
}

const ScriptError& ByPlayerGender(Client&, ScriptState& state)
{
    std::string b;
    std::string a;
    if (!HasStringArgs(state, 2, 0))
        return StackFault();
    PopString(state, b);
    PopString(state, a);
    CommandSides* sides = GetCommandSides(state);
    // Without a local player the test is false and the deeper text, a, is chosen.
    const bool second = sides && sides->localPlayer && sides->localPlayer->gender == 1;
    return PushStringResult(state, second ? b : a);
}

// One string popped, one string pushed.
template <std::string (*Transform)(std::string_view)>
const ScriptError& StringToString(Client&, ScriptState& state)
{
    std::string s;
    if (!PopString(state, s))
        return StackFault();
    // The pop above freed a slot, so the result has room without a test of its own.
    return PushStringResult(state, Transform(s));
}

std::string EscapeMarkup(std::string_view s)
{
    return Rebuild(s, [](std::uint32_t c, std::string& out) {
        // The Cp1252 byte serves only the two comparisons. What gets written is the code point c,
        // so characters that Cp1252 lacks are not lost. "a<b>" becomes "a<lt>b<gt>".
        const std::uint8_t byte = util::UnicodeToCp1252(c);
        if (byte == '<')
            out += "<lt>";
        else if (byte == '>')
            out += "<gt>";
        else
            text::AppendUtf8(c, out);
    });
}

// Working on bytes is enough, since '<' and '>' never occur inside a multi-byte UTF-8 sequence.
// "a<b>c" becomes "ac", an unclosed '<' drops the rest of the text, and a '>' outside a tag is
// dropped too. The "<lt>" and "<gt>" written by EscapeMarkup are also removed.
std::string StripMarkup(std::string_view s)
{
    std::string out;
    bool inTag = false;
    for (char c : s) {
        if (c == '<')
            inTag = true;
        else if (c == '>')
            inTag = false;
        else if (!inTag)
            out.push_back(c);
    }
    return out;
}

std::string LowerText(std::string_view s)
{
    return Rebuild(s, [](std::uint32_t c, std::string& out) {
        // Code points from 256 up bypass LowerAscii and are written as they were decoded.
        text::AppendUtf8(c < 256 ? static_cast<std::uint32_t>(text::LowerAscii(static_cast<std::int32_t>(c))) : c, out);
    });
}

// This wrapper has the exact signature that StringToString takes as its template argument.
std::string FormEncodeText(std::string_view s) { return text::FormEncode(s); }

const ScriptError& AppendChar(Client&, ScriptState& state)
{
    std::string s;
    std::int32_t c = 0;
    if (!HasStringArgs(state, 1, 1))
        return StackFault();
    PopString(state, s);
    PopInt(state, c);
    // The check follows the pops, so both arguments are already gone from the stacks when the
    // script error is returned.
    if (c == -1)
        return game::MakeScriptError("%s: Null char", "append_char");
    // Character 0 is written as '?' (63), which keeps a zero byte out of the text.
    text::AppendUtf8(c == 0 ? 63u : static_cast<std::uint32_t>(c), s);
    return PushStringResult(state, s);
}

// One int popped, one pushed.
template <std::int32_t (*Op)(std::int32_t)>
const ScriptError& CharacterTest(Client&, ScriptState& state)
{
    std::int32_t c = 0;
    if (!PopInt(state, c))
        return StackFault();
    // The popped int made room for this push, so its result is not tested.
    PushInt(state, Op(c));
    return game::kScriptContinue;
}

bool IsCp1252RowCharacter(std::int32_t c)
{
    // A '?' is taken to mean that Cp1252 has no such character. That is unambiguous here because
    // the real '?' is 63 and the first test admits only codes above 255.
    return c > 255 && c <= 0xFFFF && util::UnicodeToCp1252(static_cast<std::uint32_t>(c)) != '?';
}
std::int32_t IsDisplayText(std::int32_t c)
{
    // The gap from 127 to 159 leaves out the delete and control codes. The single values are the
    // code points of Œ, œ, Ÿ, the em dash and the euro sign.
    return (c >= 32 && c <= 126) || (c >= 160 && c <= 255) || c == 338 || c == 339 || c == 376 || c == 8212 ||
           c == 8364;
}
std::int32_t IsCp1252Text(std::int32_t c)
{
    // This differs from IsDisplayText at the edges: 128 to 159 pass here, while the no-break
    // space, 160, does not.
    return (c >= 32 && c <= 159 && c != 127) || (c >= 161 && c <= 255) || IsCp1252RowCharacter(c);
}
std::int32_t IsAsciiAlnum(std::int32_t c)
{
    const std::int32_t b = c & 0xFF;
    // The bound on c matters because b is only its low byte. Without it 321, whose low byte is 65,
    // would pass as 'A'.
    return c < 255 && ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'));
}
std::int32_t IsAsciiLetter(std::int32_t c)
{
    const std::int32_t b = c & 0xFF;
    return c < 255 && ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'));
}
std::int32_t IsAsciiDigit(std::int32_t c)
{
    const std::int32_t b = c & 0xFF;
    return c < 255 && b >= '0' && b <= '9';
}
std::int32_t ToLower(std::int32_t c) { return text::LowerAscii(c); }
std::int32_t ToUpper(std::int32_t c) { return text::UpperAscii(c); }

const ScriptError& CharCount(Client&, ScriptState& state)
{
    std::string s;
    if (state.m_intCount >= ScriptState::kStackSize || !PopString(state, s))
        return StackFault();
    PushInt(state, CharacterCount(s));
    return game::kScriptContinue;
}

const ScriptError& CharRange(Client&, ScriptState& state)
{
    std::string s;
    std::int32_t end = 0;
    std::int32_t start = 0;
    if (!PopStringAndTwoInts(state, s, end, start))
        return StackFault();
    std::string out;
    // The end is exclusive: start 1 and end 3 on "hello" give "el". A negative bound, or a start
    // at or past the end, gives the empty text, and an end beyond the text stops at its last
    // character.
    if (start >= 0 && end >= 0) {
        std::size_t at = 0;
        for (std::int32_t i = 0; i < end && at < s.size(); ++i) {
            // Characters before start are decoded as well, because their byte lengths are not
            // known in advance.
            const std::uint32_t c = text::NextCodePointLenient(s, at);
            if (i >= start)
                text::AppendUtf8(c, out);
        }
    }
    return PushStringResult(state, out);
}

const ScriptError& FindCharFrom(Client&, ScriptState& state)
{
    std::string s;
    std::int32_t start = 0;
    std::int32_t c = 0;
    if (!PopStringAndTwoInts(state, s, start, c))
        return StackFault();
    std::int32_t found = -1;
    // Requiring c to be positive also keeps a negative value from turning into a large code point
    // in the cast below.
    if (c > 0 && start >= 0) {
        std::size_t at = 0;
        for (std::int32_t i = 0; at < s.size(); ++i) {
            // The decoding must stay on the left of the &&. With the operands swapped, at would
            // stand still while i counts up to start, and the index found would be wrong. In
            // "hello", 'l' is found at 2 from start 2 and at 3 from start 3.
            if (text::NextCodePointLenient(s, at) == static_cast<std::uint32_t>(c) && i >= start) {
                found = i;
                break;
            }
        }
    }
    PushInt(state, found);
    return game::kScriptContinue;
}

const ScriptError& FindTextFrom(Client&, ScriptState& state)
{
    std::string needle;
    std::string haystack;
    std::int32_t start = 0;
    if (!HasStringArgs(state, 2, 1))
        return StackFault();
    PopString(state, needle);
    PopString(state, haystack);
    PopInt(state, start);
    // A negative start searches from the beginning, whereas FindCharFrom answers -1 for it. A
    // start past the end becomes the text's length.
    const std::size_t from = BytePositionOf(haystack, std::max(start, 0));
    const std::size_t position = haystack.find(needle, from);
    // The search works in bytes, so the hit is converted to characters. In "éab" the needle "b" is
    // at byte 3, and the two characters before it make the answer 2. An empty needle is found
    // where the search starts.
    PushInt(state, position == std::string::npos ? -1 : CharacterCount(std::string_view(haystack).substr(0, position)));
    return game::kScriptContinue;
}

template <bool Long>
const ScriptError& Grouped(Client&, ScriptState& state)
{
    std::int32_t flag = 0;
    // The long variant needs one int, the flag, and takes its value from the long stack. The other
    // needs two ints, with the flag on top of the value.
    if (state.m_stringCount >= ScriptState::kStackSize || !HasInts(state, Long ? 1 : 2) ||
        (Long && state.m_longCount == 0))
        return StackFault();
    PopInt(state, flag);
    std::int64_t value = 0;
    if constexpr (Long) {
        PopLong(state, value);
    } else {
        std::int32_t v = 0;
        PopInt(state, v);
        value = v;
    }
    // Only flag 0 gives plain digits; any other flag groups them with the separator of the current
    // language.
    const std::string formatted = flag == 0 ? Decimal(value) : text::FormatGrouped(value, SeparatorOf(state));
    return PushStringResult(state, formatted);
}

const ScriptError& EditDistanceCommand(Client&, ScriptState& state)
{
    std::string b;
    std::string a;
    if (!HasStringArgs(state, 2, 0) || state.m_intCount >= ScriptState::kStackSize)
        return StackFault();
    PopString(state, b);
    PopString(state, a);
    PushInt(state, text::EditDistance(a, b));
    return game::kScriptContinue;
}

const ScriptError& ColourTag(Client&, ScriptState& state)
{
    std::int32_t c = 0;
    if (state.m_stringCount >= ScriptState::kStackSize || !PopInt(state, c))
        return StackFault();
    char buffer[24];
    // The hex digits are not padded, so 255 gives "<col=ff>" and 0 gives "<col=0>". The longest
    // result has eight digits, which makes 14 characters and a terminator and fits the buffer.
    std::snprintf(buffer, sizeof(buffer), "<col=%x>", static_cast<unsigned>(c));
    return PushStringResult(state, buffer);
}

}  // namespace

// Several entries are instances of one template, so the template argument decides what the command
// does. For Grouped it also decides which stack the value comes from.
void RegisterStringCharacterCommands(CommandTable& table)
{
    Register(table, 1897, &ConcatUnsigned);
    Register(table, 122, &ConcatSigned);
    Register(table, 1143, &Concat);
    Register(table, 1214, &IntRadix);
    Register(table, 1177, &LongRadix);
    Register(table, 717, &LongToString);
    Register(table, 1369, &CompareBytes);
    Register(table, 19, &ValueSelect);
    Register(table, 590, &ByPlayerGender);
    Register(table, 1157, &StringToString<EscapeMarkup>);
    Register(table, 1696, &AppendChar);
    Register(table, 1914, &CharacterTest<IsDisplayText>);
    Register(table, 285, &CharacterTest<IsCp1252Text>);
    Register(table, 997, &CharacterTest<IsAsciiAlnum>);
    Register(table, 119, &CharacterTest<IsAsciiLetter>);
    Register(table, 124, &CharacterTest<IsAsciiDigit>);
    Register(table, 427, &CharCount);
    Register(table, 1851, &CharRange);
    Register(table, 463, &StringToString<StripMarkup>);
    Register(table, 517, &FindCharFrom);
    Register(table, 1764, &FindTextFrom);
    Register(table, 1773, &CharacterTest<ToLower>);
    Register(table, 29, &CharacterTest<ToUpper>);
    Register(table, 2097, &Grouped<false>);
    Register(table, 1587, &Grouped<true>);
    Register(table, 1882, &EditDistanceCommand);
    Register(table, 1902, &ColourTag);
    Register(table, 905, &StringToString<LowerText>);
    Register(table, 1564, &StringToString<FormEncodeText>);
}

}  // namespace kor::opcode
