// Open chat: the colour and effect words the line starts with, then the rest compressed by the chat
// text codec, sent on the active connection.
#include "core/compression/HuffmanCodec.h"
#include "core/text/Cp1252.h"
#include "core/text/ScriptText.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kor::opcode {
namespace {

using game::ScriptError;
using game::ScriptState;

constexpr std::int32_t kOpenChatMessage = 20;

// chat_sendopen (string text): waits (the text left on the stack) until the codec is loaded; a
// gated message or a missing connection sends nothing.
const ScriptError& SendOpenChat(Client&, ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    if (!sides || !sides->chatCodec || !TopStringsAreStrings(state, 1))
        return StackFault();
    if (!sides->chatCodec->EnsureLoaded())
        return game::kScriptSuspend;
    std::string text;
    PopString(state, text);
    if (sides->chatAllowed && !sides->chatAllowed())
        return game::kScriptContinue;
    const text::ChatEffects parsed = text::ParseChatEffectPrefixes(text, sides->language ? sides->language() : 0);
    std::string bytes;
    text::Utf8ToCp1252(parsed.text, bytes);
    // The byte-length message: length, colour, effect, then the compressed text.
    std::vector<std::uint8_t> body{0, static_cast<std::uint8_t>(parsed.colour), static_cast<std::uint8_t>(parsed.effect)};
    const std::int32_t compressed = sides->chatCodec->Compress(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), body);
    // A text the codec refuses, or one whose message would not fit its length byte, is not sent: a
    // wrapped length would misframe every message after it.
    const std::size_t length = body.size() - 1;
    if (compressed == 0 || length > 0xff)
        return game::kScriptContinue;
    body[0] = static_cast<std::uint8_t>(length);
    if (sides->sendMessage)
        sides->sendMessage(kOpenChatMessage, body);
    return game::kScriptContinue;
}

}  // namespace

void RegisterChatHistoryFiltersSending(CommandTable& table) { Register(table, 863, &SendOpenChat); }

}  // namespace kor::opcode
