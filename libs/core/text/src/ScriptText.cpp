/*
 * Formats numbers in groups of three digits, measures how far apart two strings are, encodes form
 * text and peels colour and effect words off the front of a line. The distance and the encoder
 * step through their input by code point with NextCodePointLenient, while the prefix parser
 * compares bytes with fixed word tables that have one column per language. Nothing is kept between
 * calls.
 */
#include "core/text/ScriptText.h"

#include "core/text/Cp1252.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <vector>

namespace kor::text {

std::string FormatGrouped(std::int64_t value, std::string_view separator)
{
    // Negating in unsigned arithmetic also works for the lowest 64-bit value, whose magnitude has
    // no signed form.
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    // Built backwards: digits and reversed separators, then turned round.
    std::string reversed;
    int position = 0;
    do {
        // The separator goes in only when another digit follows, so 123 stays bare and 1234567
        // with "," becomes 1,234,567.
        if (position > 0 && position % 3 == 0)
            reversed.append(separator.rbegin(), separator.rend());
        reversed.push_back(static_cast<char>('0' + magnitude % 10));
        magnitude /= 10;
        ++position;
    } while (magnitude != 0);
    if (value < 0)
        reversed.push_back('-');
    return {reversed.rbegin(), reversed.rend()};
}

namespace {

void DecodeAll(std::string_view text, std::vector<std::uint32_t>& out)
{
    out.clear();
    for (std::size_t at = 0; at < text.size();)
        out.push_back(NextCodePointLenient(text, at));
}

}  // namespace

// Levenshtein distance counted in code points, so an accented letter is one edit however many
// bytes it takes; "cat" to "cut" gives 1. Only two rows of the table are held, each one entry
// longer than a.
std::int32_t EditDistance(std::string_view a, std::string_view b)
{
    std::vector<std::uint32_t> left;
    std::vector<std::uint32_t> right;
    DecodeAll(a, left);
    DecodeAll(b, right);
    const std::size_t m = left.size();
    if (m == 0 || right.empty())
        return static_cast<std::int32_t>(m == 0 ? right.size() : m);
    std::vector<std::int32_t> previous(m + 1);
    std::vector<std::int32_t> current(m + 1);
    // Row zero compares with an empty b: removing the first j characters of a costs j.
    std::iota(previous.begin(), previous.end(), 0);
    const std::uint32_t* characters = left.data();
    for (std::size_t i = 1; i <= right.size(); ++i) {
        const std::uint32_t c = right[i - 1];
        const std::int32_t* above = previous.data();
        std::int32_t* row = current.data();
        // The row's previous entry and the diagonal one stay in registers.
        std::int32_t before = static_cast<std::int32_t>(i);
        std::int32_t diagonal = above[0];
        row[0] = before;
        for (std::size_t j = 0; j < m; ++j) {
            const std::int32_t up = above[j + 1];
            const std::int32_t cost = characters[j] != c ? 1 : 0;
            // The diagonal keeps or replaces a character, up + 1 inserts the one from b, and
            // before + 1 deletes one from a.
            const std::int32_t value = std::min({diagonal + cost, up + 1, before + 1});
            row[j + 1] = value;
            before = value;
            diagonal = up;
        }
        // The finished row becomes the row above. The old one needs no clearing, since the next
        // pass writes each of its entries, and after the last swap the answer sits in previous.
        previous.swap(current);
    }
    return previous[m];
}

std::string FormEncode(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::uint32_t c = NextCodePointLenient(text, at);
        const bool kept = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '*' ||
                          c == '-' || c == '.' || c == '_';
        if (c == ' ') {
            out.push_back('+');
        } else if (kept) {
            out.push_back(static_cast<char>(c));
        } else {
            // The character is reduced to a single byte first, so its escape is always three
            // output characters, whatever its length in UTF-8.
            const std::uint8_t byte = util::UnicodeToCp1252(c);
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 15]);
        }
    }
    return out;
}

namespace {

// Rows by index, columns by language entry 0-6 (4 and 5 empty).
using WordRow = std::array<std::string_view, 7>;

// The row index is the colour number handed to the caller, so reordering rows changes results.
// Words must be stored with their colon and with A to Z in lower case, because the candidate is
// folded that way before the comparison.
constexpr std::array<WordRow, 12> kColourWords = {{
    {"yellow:", "gelb:", "jaune:", "amarelo:", "", "", "amarillo:"},
    {"red:", "rot:", "rouge:", "vermelho:", "", "", "rojo:"},
    {"green:", "gr\xC3\xBCn:", "vert:", "verde:", "", "", "verde:"},
    {"cyan:", "blaugr\xC3\xBCn:", "cyan:", "ciano:", "", "", "cian:"},
    {"purple:", "lila:", "violet:", "roxo:", "", "", "violeta:"},
    {"white:", "weiss:", "blanc:", "branco:", "", "", "blanco:"},
    {"flash1:", "blinken1:", "clignotant1:", "flash1:", "", "", "parpadeante1:"},
    {"flash2:", "blinken2:", "clignotant2:", "flash2:", "", "", "parpadeante2:"},
    {"flash3:", "blinken3:", "clignotant3:", "flash3:", "", "", "parpadeante3:"},
    {"glow1:", "leuchten1:", "brillant1:", "brilho1:", "", "", "brillante1:"},
    {"glow2:", "leuchten2:", "brillant2:", "brilho2:", "", "", "brillante2:"},
    {"glow3:", "leuchten3:", "brillant3:", "brilho3:", "", "", "brillante3:"},
}};

// The effect number is the row index plus one, which leaves 0 free to mean that no effect has been
// found.
constexpr std::array<WordRow, 5> kEffectWords = {{
    {"wave:", "welle:", "ondulation:", "onda:", "", "", "onda:"},
    {"wave2:", "welle2:", "ondulation2:", "onda2:", "", "", "onda2:"},
    {"shake:", "sch\xC3\xBCtteln:", "tremblement:", "tremor:", "", "", "temblor:"},
    {"scroll:", "scrollen:", "d\xC3\xA9roulement:", "rolagem:", "", "", "desplazar:"},
    {"slide:", "gleiten:", "glissement:", "deslizamento:", "", "", "deslizar:"},
}};

// Returns the row whose word equals the candidate, or -1. Empty cells are skipped, so a language
// without words matches nothing.
template <std::size_t N>
int FindWord(const std::array<WordRow, N>& rows, std::size_t language, std::string_view candidate)
{
    for (std::size_t row = 0; row < N; ++row)
        if (!rows[row][language].empty() && rows[row][language] == candidate)
            return static_cast<int>(row);
    return -1;
}

}  // namespace

// Strips leading words that end in a colon, in either order: "red:wave:Hi" in language 0 gives
// colour 1, effect 1 and the text "Hi".
ChatEffects ParseChatEffectPrefixes(std::string_view text, std::int32_t language)
{
    ChatEffects result;
    result.text = text;
    // Besides returning the text unchanged for an unknown language, this keeps the column inside
    // the seven entries of a row.
    if (language < 0 || language > 6)
        return result;
    const auto column = static_cast<std::size_t>(language);
    std::size_t tokenStart = 0;
    std::string candidate;
    for (std::size_t p = 0; p < text.size(); ++p) {
        if (text[p] != ':')
            continue;
        // The token includes its colon, as the table words do.
        candidate.assign(text.substr(tokenStart, p + 1 - tokenStart));
        for (char& c : candidate)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        if (const int colour = FindWord(kColourWords, column, candidate); colour >= 0) {
            if (result.colour != 0)
                break;
            result.colour = colour;
        } else if (const int effect = FindWord(kEffectWords, column, candidate); effect >= 0) {
            if (result.effect != 0)
                break;
            result.effect = effect + 1;
        } else {
            // The first unknown token ends the prefixes. The text after the last accepted word is
            // already stored, so "red:note: hi" keeps "note: hi".
            break;
        }
        tokenStart = p + 1;
        result.text.assign(text.substr(p + 1));
        if (result.colour != 0 && result.effect != 0)
            break;
    }
    return result;
}

}  // namespace kor::text
