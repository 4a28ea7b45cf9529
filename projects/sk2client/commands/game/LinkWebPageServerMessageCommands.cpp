// Link, web page and server message commands: web addresses go to the system browser only when
// they are plain http or https addresses (one argument, never through a shell); the small client
// messages carry one script value on the active connection. Bodies are built on the stack from the
// stack's own strings, so a message costs no allocation beyond the connection's packet.
#include "sk2client/client/Client.h"
#include "sk2client/commands/opcodes/ClientValueSides.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"

#include "core/text/Cp1252.h"
#include "core/text/UrlText.h"
#include "ui/components/MessageCardView.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace kor::opcode {

std::string BuildWebsiteLink(const WebsiteLinkSettings& settings, std::string_view prefix)
{
    std::string address = "https://";
    const std::int32_t environment = settings.environment;
    if (environment == 4) {
        address += settings.localLabel;
    } else {
        address += prefix;
        if (environment == 1 || environment == 2 || environment == 3 || environment == 5)
            address += settings.suffixes[static_cast<std::size_t>(environment)];
    }
    address += '.';
    address += settings.site;
    address += settings.topLevelDomain;
    address += "/l=" + std::to_string(static_cast<std::uint32_t>(settings.language));
    address += "/a=" + std::to_string(settings.affiliate);
    if (!settings.pathText.empty())
        address += "/p=" + ui::PercentEncode(settings.pathText);
    address += '/';
    return address;
}

namespace {

using game::ScriptError;
using game::ScriptState;

constexpr std::int32_t kUrlRequestMessage = 48;
constexpr std::int32_t kLongTextMessage = 49;
constexpr std::int32_t kIntTextMessage = 75;
constexpr std::int32_t kEmptyMessage = 3;
// Room for the usual message on the stack; a longer one takes a heap buffer once.
constexpr std::size_t kStackBody = 512;

// The body being built: on the stack while it fits kStackBody, else in a vector.
class MessageBody {
public:
    explicit MessageBody(std::size_t size) : m_size(size)
    {
        if (size > kStackBody)
            m_large.resize(size);
    }
    std::uint8_t* Data() { return m_large.empty() ? m_small.data() : m_large.data(); }
    std::span<const std::uint8_t> Bytes() { return {Data(), m_size}; }

private:
    std::size_t m_size;
    std::array<std::uint8_t, kStackBody> m_small;
    std::vector<std::uint8_t> m_large;
};

void SendActive(game::ScriptState& state, std::int32_t opcode, std::span<const std::uint8_t> body)
{
    CommandSides* sides = GetCommandSides(state);
    if (sides && sides->sendMessage)
        sides->sendMessage(opcode, body);
}

// The string slot depth below the top (0: the top).
const std::string& StringAt(const game::ScriptState& state, std::uint32_t depth)
{
    return state.m_stringStack[state.m_stringCount - 1 - depth].GetString();
}

void DropStrings(game::ScriptState& state, std::uint32_t n)
{
    for (std::uint32_t i = 0; i < n; ++i)
        state.m_stringStack[--state.m_stringCount] = game::ScriptValue();
}

// Writes text and its zero byte at out; returns the end.
std::uint8_t* PutText(std::uint8_t* out, const std::string& text)
{
    out += text::EncodeCp1252(text, out);
    *out++ = 0;
    return out;
}

void OpenAddress(CommandSides* sides, const std::string& address)
{
    if (sides && sides->openUrl && !LacksHttpScheme(address))
        sides->openUrl(address);
}

// Pops the address (and the unused int) and opens it when it is a plain web address.
const ScriptError& OpenUrlCommand(Client&, ScriptState& state)
{
    if (!TopStringsAreStrings(state, 1) || !HasInts(state, 1))
        return StackFault();
    std::int32_t ignored = 0;
    std::string address;
    PopString(state, address);
    PopInt(state, ignored);
    OpenAddress(GetCommandSides(state), address);
    return game::kScriptContinue;
}

// The website's page: the link with the "www" prefix, then the path.
const ScriptError& OpenWebsitePage(Client&, ScriptState& state)
{
    if (!TopStringsAreStrings(state, 1) || !HasInts(state, 1))
        return StackFault();
    std::int32_t ignored = 0;
    std::string path;
    PopString(state, path);
    PopInt(state, ignored);
    CommandSides* sides = GetCommandSides(state);
    if (sides && sides->websiteLink)
        OpenAddress(sides, BuildWebsiteLink(*sides->websiteLink, "www") + path);
    return game::kScriptContinue;
}

// Message 48: a 16-bit count, the three texts and the flag byte (bit 1: the texts came with params).
template <std::uint32_t Texts>
const ScriptError& UrlRequest(Client&, ScriptState& state)
{
    if (!TopStringsAreStrings(state, Texts) || !HasInts(state, 1))
        return StackFault();
    static const std::string kNone;
    // a is the deepest text, then b, then c (or the empty text).
    const std::string& a = StringAt(state, Texts - 1);
    const std::string& b = StringAt(state, Texts - 2);
    const std::string& c = Texts == 3 ? StringAt(state, 0) : kNone;
    const std::size_t count = text::Utf8Length(a) + text::Utf8Length(b) + text::Utf8Length(c) + 4;
    std::int32_t flag = 0;
    if (count <= 0xFFFF) {
        MessageBody body(count + 2);
        std::uint8_t* out = body.Data();
        *out++ = static_cast<std::uint8_t>(count >> 8);
        *out++ = static_cast<std::uint8_t>(count);
        out = PutText(PutText(PutText(out, a), b), c);
        flag = state.m_intStack[state.m_intCount - 1];
        *out = static_cast<std::uint8_t>((flag == 1 ? 1 : 0) | (Texts == 3 ? 2 : 0));
        SendActive(state, kUrlRequestMessage, body.Bytes());
    }
    DropStrings(state, Texts);
    PopInt(state, flag);
    return game::kScriptContinue;
}

// A byte size, then the text; a text the byte cannot count is not sent.
template <std::int32_t Opcode>
const ScriptError& SizedText(Client&, ScriptState& state)
{
    if (!TopStringsAreStrings(state, 1))
        return StackFault();
    const std::string& text = StringAt(state, 0);
    const std::size_t size = text::Utf8Length(text) + 1;
    if (size <= 0xFF) {
        MessageBody body(size + 1);
        std::uint8_t* out = body.Data();
        *out++ = static_cast<std::uint8_t>(size);
        PutText(out, text);
        SendActive(state, Opcode, body.Bytes());
    }
    DropStrings(state, 1);
    return game::kScriptContinue;
}

// strtoll's reading in base 10 (white space, a sign, the digits up to another character; no digits
// read 0; out of range reads the limit), then clamped to the value's width.
template <class T>
T ParseDecimal(const std::string& text)
{
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > std::numeric_limits<T>::max())
        return std::numeric_limits<T>::max();
    if (value < std::numeric_limits<T>::min())
        return std::numeric_limits<T>::min();
    return static_cast<T>(value);
}

template <class T>
void PutBigEndian(std::uint8_t* out, T value)
{
    const auto bits = static_cast<std::make_unsigned_t<T>>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i)
        out[i] = static_cast<std::uint8_t>(bits >> (8 * (sizeof(T) - 1 - i)));
}

template <class T, std::int32_t Opcode>
const ScriptError& NumberText(Client&, ScriptState& state)
{
    if (!TopStringsAreStrings(state, 1))
        return StackFault();
    std::array<std::uint8_t, sizeof(T)> body{};
    PutBigEndian(body.data(), ParseDecimal<T>(StringAt(state, 0)));
    DropStrings(state, 1);
    SendActive(state, Opcode, body);
    return game::kScriptContinue;
}

template <std::int32_t Opcode>
const ScriptError& ShortValue(Client&, ScriptState& state)
{
    std::int32_t value = 0;
    if (!PopInt(state, value))
        return StackFault();
    std::array<std::uint8_t, 2> body{};
    PutBigEndian(body.data(), static_cast<std::uint16_t>(value));
    SendActive(state, Opcode, body);
    return game::kScriptContinue;
}

const ScriptError& EmptyMessage(Client&, ScriptState& state)
{
    SendActive(state, kEmptyMessage, {});
    return game::kScriptContinue;
}

}  // namespace

void RegisterLinkWebPageServerMessageCommands(CommandTable& table)
{
    Register(table, 1344, &OpenWebsitePage);
    Register(table, 703, &OpenUrlCommand);
    Register(table, 1579, &UrlRequest<2>);
    Register(table, 1723, &UrlRequest<3>);
    Register(table, 777, &SizedText<55>);
    Register(table, 2036, &SizedText<88>);
    Register(table, 2126, &SizedText<8>);
    Register(table, 201, &NumberText<std::int32_t, kIntTextMessage>);
    Register(table, 1254, &NumberText<std::int64_t, kLongTextMessage>);
    Register(table, 435, &ShortValue<93>);
    Register(table, 13, &ShortValue<27>);
    Register(table, 1009, &EmptyMessage);
}

}  // namespace kor::opcode
