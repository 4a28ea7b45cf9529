/*
 * Turns the launcher's name and value words into typed slots, one per numbered parameter, plus a
 * few named settings. Parse looks up each number, reads the word by the kind its slot was given in
 * the constructor, and keeps going after a bad word while m_error holds the first complaint. The
 * getters check the kind again and answer with zero, false or empty text on a mismatch. The static
 * checks at the end work on the raw word list instead and need no parsed object.
 */
#include "sk2client/launcher/LaunchArguments.h"

#include "core/text/HexText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>

namespace kor {
namespace {

using Kind = LaunchArguments::Kind;

struct SlotSpec {
    std::int32_t parameter;
    Kind kind;
};

// In slot order. Parameter 0 has no slot: it is looked up and ignored.
constexpr SlotSpec kSlotSpecs[] = {
    {24, Kind::Flag},   {25, Kind::Entry},  {4, Kind::Number},  {5, Kind::Entry},   {26, Kind::Flag},
    {27, Kind::Number}, {45, Kind::Number}, {46, Kind::Number}, {11, Kind::Number}, {1, Kind::Number},
    {2, Kind::Number},  {3, Kind::Text},    {47, Kind::Number}, {48, Kind::Number}, {6, Kind::Entry},
    {7, Kind::Number},  {8, Kind::Flag},    {9, Kind::Text},    {10, Kind::Text},   {12, Kind::Flag},
    {13, Kind::Flag},   {14, Kind::Flag},   {15, Kind::Text},   {16, Kind::Text},   {17, Kind::Flag},
    {18, Kind::Number}, {34, Kind::Number}, {19, Kind::Text},   {20, Kind::Flag},   {21, Kind::Text},
    {22, Kind::Text},   {23, Kind::Flag},   {28, Kind::Number}, {29, Kind::Text},   {30, Kind::Text},
    {31, Kind::Number}, {32, Kind::Text},   {33, Kind::Text},   {35, Kind::Text},   {36, Kind::Text},
    {37, Kind::Text},   {38, Kind::Number}, {41, Kind::Number}, {42, Kind::Number}, {49, Kind::Text},
    {50, Kind::Number}, {43, Kind::Number}, {44, Kind::Number}, {39, Kind::Flag},   {40, Kind::Text},
    {51, Kind::Number}, {52, Kind::Number}, {53, Kind::Text},   {55, Kind::Text},   {56, Kind::Text},
    {54, Kind::Text},   {57, Kind::Number}, {58, Kind::Text},   {59, Kind::Text},
};
// The constructor walks m_slots and reads this table at the same position, so the table's length
// and the size of m_slots have to change together.
static_assert(std::size(kSlotSpecs) == 59);

constexpr std::int32_t kEnvironmentParameter = 25;
constexpr std::int32_t kProductParameter = 5;
constexpr std::int32_t kLanguageParameter = 6;

// Bounds are 64-bit so that they compare with the result of ParseDecimal before it is narrowed to
// 32 bits.
constexpr std::int64_t kSigned32Low = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kSigned32High = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kPortMax = 65535;
constexpr std::size_t kShownWordLength = 32;
constexpr std::size_t kMaxHexDigits = 16;

// The values a number parameter may take; numbers not listed take any 32-bit value.
struct NumberRange {
    std::int32_t parameter;
    std::int64_t low;
    std::int64_t high;
    const char* what;
};

// Has an effect just for parameters whose slot kind is Number, because RangeOf is asked by
// ReadNumber alone.
constexpr NumberRange kNumberRanges[] = {
    {27, 0, kSigned32High, "server number"},
    {2, 0, kSigned32High, "server number"},
    {38, 0, kSigned32High, "server number"},
    {45, 0, kPortMax, "port"},
    {46, 0, kPortMax, "port"},
    {47, 0, kPortMax, "port"},
    {48, 0, kPortMax, "port"},
    {41, 0, kPortMax, "port"},
    {42, 0, kPortMax, "port"},
    {43, 0, kPortMax, "port"},
    {44, 0, kPortMax, "port"},
    {57, 0, kSigned32High, "time in milliseconds"},
};

constexpr NumberRange kAnyNumber = {0, kSigned32Low, kSigned32High, "number"};

const NumberRange& RangeOf(std::int32_t parameter)
{
    for (const NumberRange& range : kNumberRanges) {
        if (range.parameter == parameter)
            return range;
    }
    return kAnyNumber;
}

// A word as an error message shows it: printable bytes only, cut to a readable length.
std::string ShownWord(const std::string& word)
{
    std::string shown;
    // The cast matters: std::isprint has undefined behaviour for a negative char, which bytes
    // above 127 can be.
    for (char c : word.substr(0, kShownWordLength))
        shown.push_back(std::isprint(static_cast<unsigned char>(c)) ? c : '?');
    if (word.size() > kShownWordLength)
        shown += "...";
    return shown;
}

// GetText returns a reference, so its fallback has to be an object that outlives the call.
const std::string kEmpty;

}  // namespace

// Languages point into this array, and -1 ends the run that GetLanguageGroup reads from such a
// pointer. Moving or inserting values changes those groups as well as the environment indexes.
const std::array<std::int32_t, LaunchArguments::kEnvironmentCount> LaunchArguments::kEnvironments = {
    0, 1, 2, 3, 4, 5, 6, -1, -1, -1, 10};

const std::array<ProductEntry, LaunchArguments::kProductCount> LaunchArguments::kProducts = {{
    {0, "Skarnveil", "skarnveil"},
    {1, "Duskmere", "duskmere"},
    {2, "Thornwick", "thornwick"},
    {3, "Gearwright", "gearwright"},
    {4, "Blankslate", "blankslate"},
    {5, "Elder Skarnveil", "elderveil"},
}};

// ReadEntry picks a language by its position, so the order here must match the leading numbers.
// The pointer marks where the language's group starts: "en" gets 0 to 6, while "nl" starts at the
// fourth value and gets 3 to 6.
const std::array<LanguageEntry, LaunchArguments::kLanguageCount> LaunchArguments::kLanguages = {{
    {0, "en", &kEnvironments[0], "GB"},
    {1, "de", &kEnvironments[0], "DE"},
    {2, "fr", &kEnvironments[0], "FR"},
    {3, "pt", &kEnvironments[0], "BR"},
    {4, "nl", &kEnvironments[3], "NL"},
    {5, "es", &kEnvironments[3], "ES"},
    {6, "es-mx", &kEnvironments[3], "MX"},
}};

LaunchArguments::LaunchArguments()
{
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        m_slots[i].parameter = kSlotSpecs[i].parameter;
        m_slots[i].kind = kSlotSpecs[i].kind;
    }
}

// The match is exact: "TRUE", "1" and an empty word all read as false, and no error is recorded.
bool LaunchArguments::ParseFlag(const std::string& word) { return word == "true"; }

// Accepts leading white space, one optional sign and then digits up to the end of the word.
// Anything else, including an empty word or a bare sign, gives nullopt rather than a partial
// value.
std::optional<std::int64_t> LaunchArguments::ParseDecimal(const std::string& word)
{
    std::size_t at = 0;
    while (at < word.size() && std::isspace(static_cast<unsigned char>(word[at])))
        ++at;
    bool negative = false;
    if (at < word.size() && (word[at] == '+' || word[at] == '-')) {
        negative = word[at] == '-';
        ++at;
    }
    const char* end = word.data() + word.size();
    std::uint64_t magnitude = 0;
    // Parsing into an unsigned type makes from_chars refuse a second sign, so "+-5" fails. "12a"
    // stops before the end and fails too, and a magnitude above 64 bits comes back as an error.
    const auto [stop, error] = std::from_chars(word.data() + at, end, magnitude, 10);
    if (at == word.size() || error != std::errc() || stop != end)
        return std::nullopt;
    constexpr std::uint64_t kLargest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The negative side reaches one further: 9223372036854775808 is accepted with a minus sign and
    // refused without one.
    if (magnitude > kLargest + (negative ? 1 : 0))
        return std::nullopt;
    // This magnitude does not fit in a signed 64-bit integer, so it cannot be cast and negated
    // like the others.
    if (negative && magnitude == kLargest + 1)
        return std::numeric_limits<std::int64_t>::min();
    if (negative)
        return -static_cast<std::int64_t>(magnitude);
    return static_cast<std::int64_t>(magnitude);
}

std::optional<std::uint64_t> LaunchArguments::ParseHex(const std::string& word)
{
    // Sixteen digits fill exactly 64 bits, so the multiplication below cannot overflow. "1F" gives
    // 1 * 16 + 15 = 31.
    if (word.empty() || word.size() > kMaxHexDigits)
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : word) {
        const int digit = text::HexDigitValue(c);
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + static_cast<std::uint64_t>(digit);
    }
    return value;
}

void LaunchArguments::SetError(const std::string& name, const std::string& word, const std::string& what)
{
    // The first error wins; later bad words in the same Parse do not replace it.
    if (m_error.empty())
        m_error = name + " \"" + ShownWord(word) + "\" is not " + what;
}

// An empty word counts as 0 and succeeds, even where 0 is later treated as missing. The slot is
// cleared first, so a failed read leaves 0 and not an earlier value. For parameter 45, "70000"
// fails with: launch parameter 45 "70000" is not a port (0 to 65535).
bool LaunchArguments::ReadNumber(Slot& slot, const std::string& word)
{
    slot.number = 0;
    if (word.empty())
        return true;
    const NumberRange& range = RangeOf(slot.parameter);
    const std::optional<std::int64_t> value = ParseDecimal(word);
    if (!value || *value < range.low || *value > range.high) {
        const std::string bounds = std::to_string(range.low) + " to " + std::to_string(range.high);
        SetError("launch parameter " + std::to_string(slot.parameter), word,
                 std::string("a ") + range.what + " (" + bounds + ")");
        return false;
    }
    // The cast loses nothing, because both the listed ranges and the default one lie within 32
    // bits.
    slot.number = static_cast<std::int32_t>(*value);
    return true;
}

// Resolves an index to a pointer into one of the static tables. An empty word selects entry 0, so
// a parameter left out still yields an entry and no error.
bool LaunchArguments::ReadEntry(Slot& slot, const std::string& word)
{
    const std::int32_t parameter = slot.parameter;
    const std::optional<std::int64_t> value = word.empty() ? std::optional<std::int64_t>(0) : ParseDecimal(word);
    // A negative or unreadable word, or one beyond 32 unsigned bits, is not an index and leads to
    // an error for all three tables.
    const bool isIndex = value && *value >= 0 && *value <= std::numeric_limits<std::uint32_t>::max();
    const auto index = static_cast<std::uint32_t>(isIndex ? *value : 0);
    slot.number = static_cast<std::int32_t>(index);
    const char* what = parameter == kEnvironmentParameter ? "an environment (0 to 10)"
                       : parameter == kProductParameter   ? "a product (0 to 5)"
                                                          : "a language index";
    // An index past the end is treated differently by table. Environment and product become null
    // and so an error, while a language falls back to the first entry: "9" gives "en", but "-1" is
    // still refused.
    if (parameter == kEnvironmentParameter)
        m_environment = isIndex && index < kEnvironments.size() ? &kEnvironments[index] : nullptr;
    else if (parameter == kProductParameter)
        m_product = isIndex && index < kProducts.size() ? &kProducts[index] : nullptr;
    else if (parameter == kLanguageParameter)
        m_language = isIndex ? &kLanguages[index < kLanguages.size() ? index : 0] : nullptr;
    const bool set = parameter == kEnvironmentParameter ? m_environment != nullptr
                     : parameter == kProductParameter   ? m_product != nullptr
                                                        : m_language != nullptr;
    if (!set)
        SetError("launch parameter " + std::to_string(parameter), word, what);
    return set;
}

// Returns null for a number without a slot, such as 0, so callers have to check before using the
// result.
const LaunchArguments::Slot* LaunchArguments::FindSlot(std::int32_t parameter) const
{
    for (const Slot& slot : m_slots) {
        if (slot.parameter == parameter)
            return &slot;
    }
    return nullptr;
}

bool LaunchArguments::Parse(const ArgList& arguments)
{
    // A word that cannot be read is an error, never a wrapped or zero value that starts the game
    // against the wrong server.
    m_error.clear();
    // The loop does not stop at an error, so the remaining slots are still filled when Parse
    // returns false.
    for (std::int32_t i = 0; i < kParameterCount; ++i) {
        const std::string word = arguments.GetArgument(std::to_string(i));
        // FindSlot is const and hands out a const pointer, but the slot belongs to this non-const
        // object, so writing through the cast is well defined.
        auto* slot = const_cast<Slot*>(FindSlot(i));
        if (!slot)
            continue;
        switch (slot->kind) {
        case Kind::Flag:
            slot->flag = ParseFlag(word);
            break;
        case Kind::Number:
            // The result can be ignored because a failure is already recorded in m_error, which
            // decides m_valid below.
            ReadNumber(*slot, word);
            break;
        case Kind::Text:
            slot->text = word;
            break;
        case Kind::Entry:
            ReadEntry(*slot, word);
            break;
        }
    }

    // A missing or empty value leaves m_launcherId as it was; an unreadable one sets it to 0 and
    // records an error.
    if (const std::string value = arguments.GetArgument("launcher"); !value.empty()) {
        const std::optional<std::uint64_t> identifier = ParseHex(value);
        m_launcherId = identifier.value_or(0);
        if (!identifier)
            SetError("launcher identifier", value, "1 to 16 hexadecimal digits");
    }
    if (const std::string value = arguments.GetArgument("steam"); !value.empty())
        m_storePlatform = value == "1";
    if (std::string value = arguments.GetArgument("automate_ip"); !value.empty())
        m_automateHost = std::move(value);
    if (std::string value = arguments.GetArgument("automate_port"); !value.empty())
        m_automatePort = std::move(value);

    m_secureHost = GetText(35).find("https://") != std::string::npos;
    // Table entries default to 0 for empty words, so a false result with an empty m_error means
    // that parameter 27 is 0 or parameter 35 is empty. DescribeMissing puts that case into words.
    // The ports are not part of this test.
    m_valid = m_error.empty() && GetNumber(27) != 0 && !GetText(35).empty() && m_product && m_environment && m_language;
    return m_valid;
}

// Names the first gap it finds, in the order server number, host, ports, and returns an empty
// string if there is none. One nonzero port out of 45 and 46 is enough.
std::string LaunchArguments::DescribeMissing() const
{
    if (GetNumber(27) == 0)
        return "launch parameter 27 (main server number) is missing or 0";
    if (GetText(35).empty())
        return "launch parameter 35 (main server host) is missing";
    if (GetNumber(45) == 0 && GetNumber(46) == 0)
        return "launch parameters 45 and 46 (main server ports) are missing or 0";
    return {};
}

bool LaunchArguments::IsParameterName(const std::string& name)
{
    if (name == "launcher" || name == "steam" || name == "automate_ip" || name == "automate_port")
        return true;
    // Only the form "%d" prints: "07" or "+7" would never be looked up.
    const std::optional<std::int64_t> number =
        name.empty() || !std::isdigit(static_cast<unsigned char>(name[0])) ? std::nullopt : ParseDecimal(name);
    // No lower bound is needed, since a name must begin with a digit to get this far and so cannot
    // be negative. Parameter 0 passes as a name although it has no slot.
    return number && *number < kParameterCount && std::to_string(*number) == name;
}

bool LaunchArguments::NamesAnyParameter(const ArgList& arguments)
{
    const std::vector<std::string>& words = arguments.Words();
    // Names sit at odd positions with their values right after them. The bound skips a last name
    // that has no value: with six words, positions 1 and 3 are looked at and 5 is not.
    for (std::size_t i = 1; i + 1 < words.size(); i += 2) {
        if (IsParameterName(words[i]))
            return true;
    }
    return false;
}

// Reports the first problem from left to right, or an empty string if there is none. Options are
// held to the same pairing as parameters: each takes a value and may appear once.
std::string LaunchArguments::DescribeUnreadWord(const ArgList& arguments, std::span<const std::string_view> options)
{
    const std::vector<std::string>& words = arguments.Words();
    // The keys are views into the strings of the word list, which outlives this map.
    std::map<std::string_view, std::size_t> seen;  // name -> its word number
    for (std::size_t i = 1; i < words.size(); i += 2) {
        const std::string& name = words[i];
        const std::string shown = "word " + std::to_string(i) + " \"" + ShownWord(name) + "\"";
        const bool known =
            IsParameterName(name) || std::find(options.begin(), options.end(), std::string_view(name)) != options.end();
        if (!known)
            return shown + " is neither a launch address, a launcher parameter (0 to 59, launcher, steam, "
                           "automate_ip, automate_port) nor an option";
        // Tested before the duplicate check, so a repeated name at the very end is reported as
        // lacking a value.
        if (i + 1 >= words.size())
            return shown + " names a value but none follows it";
        if (const auto [first, added] = seen.emplace(name, i); !added)
            return shown + " is given a second time (first as word " + std::to_string(first->second) + ")";
    }
    return {};
}

// Returns 0 for an unknown parameter or one of another kind, which a caller cannot tell from a
// real 0.
std::int32_t LaunchArguments::GetNumber(std::int32_t parameter) const
{
    const Slot* slot = FindSlot(parameter);
    return slot && slot->kind == Kind::Number ? slot->number : 0;
}

bool LaunchArguments::GetFlag(std::int32_t parameter) const
{
    const Slot* slot = FindSlot(parameter);
    return slot && slot->kind == Kind::Flag && slot->flag;
}

// The reference points into the slot, so a later SetText or Parse changes what it shows. Copy the
// text if it must stay the same.
const std::string& LaunchArguments::GetText(std::int32_t parameter) const
{
    const Slot* slot = FindSlot(parameter);
    return slot && slot->kind == Kind::Text ? slot->text : kEmpty;
}

// Replaces the text alone. m_secureHost and m_valid keep what Parse worked out, even when
// parameter 35 is the one changed.
bool LaunchArguments::SetText(std::int32_t parameter, std::string text)
{
    auto* slot = const_cast<Slot*>(FindSlot(parameter));
    if (!slot || slot->kind != Kind::Text)
        return false;
    slot->text = std::move(text);
    return true;
}

// Subtracting the table's start gives the position of the entry, not the value stored there; -1
// means that no environment is set.
std::int32_t LaunchArguments::GetEnvironmentIndex() const
{
    return m_environment ? static_cast<std::int32_t>(m_environment - kEnvironments.data()) : -1;
}

// The language's group pointer must lie inside kEnvironments, because the scan is bounded by that
// table's end. The span views the static table and copies nothing.
std::span<const std::int32_t> LaunchArguments::GetLanguageGroup(const LanguageEntry& language)
{
    const std::int32_t* begin = language.group;
    const std::int32_t* end = begin;
    const std::int32_t* tableEnd = kEnvironments.data() + kEnvironments.size();
    while (end < tableEnd && *end != -1)
        ++end;
    return {begin, end};
}

}  // namespace kor
