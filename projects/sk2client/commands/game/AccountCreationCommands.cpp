// Account creation commands: from the login screen a script moves the client into the lobby-session
// state, where the lobby session keys its own lobby connection; the checks, the name suggestion and
// the submission then go out enciphered under that session, and their answers come back as the
// session's request results. Without a session (or before it is open) requests are dropped and the
// statuses stay. Three plain lobby messages go out in the lobby states on the lobby connection.
#include "sk2client/client/Client.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/LoginSides.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"
#include "sk2client/login/LobbySession.h"

#include "core/io/ByteWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kor::opcode {
namespace {

using game::LobbySession;
using game::ScriptError;
using game::ScriptState;

constexpr std::int32_t kCreationLaunchTextParameter = 30;
// The session's request results: the submission, the two checks and the suggestion.
constexpr std::int32_t kCreationSubmitRequest = 1;
constexpr std::int32_t kCreationCheck1Request = 2;
constexpr std::int32_t kCreationCheck2Request = 3;
constexpr std::int32_t kCreationSuggestionRequest = 4;
constexpr std::int32_t kCreationLobbyState = 20;
constexpr std::int32_t kCreationTextMessage = 0;
constexpr std::int32_t kCreationTwoTextsMessage = 87;
constexpr std::int32_t kCreationTextFlagsMessage = 119;

LobbySession* CreationSession(ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    return sides && sides->lobbySession ? sides->lobbySession() : nullptr;
}

bool CreationLoginIdle(ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    return !sides || !sides->login || sides->login->GetResults().state == 0;
}

const ScriptError& CreationLaunchText(Client& client, ScriptState& state)
{
    return PushStringResult(state, client.GetLaunchArguments().GetText(kCreationLaunchTextParameter));
}

// Only from the login screen with no login running, and not while a session is still connecting.
const ScriptError& CreationStart(Client& client, ScriptState& state)
{
    const LobbySession* session = CreationSession(state);
    const std::int32_t link = session ? session->GetState() : LobbySession::kStateIdle;
    if (client.GetMainState() == LobbySession::kMainStateLogin && CreationLoginIdle(state) &&
        (link == LobbySession::kStateIdle || link == LobbySession::kStateOpen))
        client.SetMainState(LobbySession::kMainStateSession);
    return game::kScriptContinue;
}

const ScriptError& CreationConnectStatus(Client&, ScriptState& state)
{
    const LobbySession* session = CreationSession(state);
    return PushIntResult(state, session ? session->GetSessionResult() : LobbySession::kResultNone);
}

template <std::int32_t Request>
const ScriptError& CreationRequestStatus(Client&, ScriptState& state)
{
    const LobbySession* session = CreationSession(state);
    return PushIntResult(state, session ? session->GetRequestResult(Request) : LobbySession::kResultNone);
}

template <void (LobbySession::*Send)(std::string_view)>
const ScriptError& CreationSendCheck(Client&, ScriptState& state)
{
    std::string text;
    if (!TopStringsAreStrings(state, 1) || !PopString(state, text))
        return StackFault();
    if (LobbySession* session = CreationSession(state))
        (session->*Send)(text);
    return game::kScriptContinue;
}

const ScriptError& CreationRequestSuggestion(Client&, ScriptState& state)
{
    if (LobbySession* session = CreationSession(state))
        session->SendRequest4();
    return game::kScriptContinue;
}

const ScriptError& CreationSuggestion(Client&, ScriptState& state)
{
    const LobbySession* session = CreationSession(state);
    if (!PushInt(state, session ? session->GetRequestResult(kCreationSuggestionRequest) : LobbySession::kResultNone))
        return StackFault();
    return PushStringResult(state, session ? session->GetResultText() : std::string());
}

// Pops the flag and the value, then the third, second and first texts.
const ScriptError& CreationSubmit(Client&, ScriptState& state)
{
    std::int32_t flag = 0;
    std::int32_t value = 0;
    std::string third;
    std::string second;
    std::string first;
    if (!TopStringsAreStrings(state, 3) || !HasInts(state, 2))
        return StackFault();
    PopInt(state, flag);
    PopInt(state, value);
    PopString(state, third);
    PopString(state, second);
    PopString(state, first);
    if (LobbySession* session = CreationSession(state))
        session->SendRequest1(first, second, static_cast<std::uint8_t>(value), flag == 1 ? 1 : 0, third);
    return game::kScriptContinue;
}

const ScriptError& CreationSendByte(Client&, ScriptState& state)
{
    std::int32_t value = 0;
    if (!PopInt(state, value))
        return StackFault();
    if (LobbySession* session = CreationSession(state))
        session->SendChoice(static_cast<std::uint8_t>(value));
    return game::kScriptContinue;
}

const ScriptError& CreationSetFlag(Client&, ScriptState& state)
{
    if (LobbySession* session = CreationSession(state))
        session->SetMarkerFlag(true);
    return game::kScriptContinue;
}

const ScriptError& CreationGetFlag(Client&, ScriptState& state)
{
    const LobbySession* session = CreationSession(state);
    return PushIntResult(state, session && session->GetMarkerFlag() ? 1 : 0);
}

// The body of a variable-size lobby message: its length field (lengthBytes wide), then fields;
// empty when the fields do not fit the field.
template <class Fields>
std::vector<std::uint8_t> CreationLobbyBody(std::size_t lengthBytes, Fields fields)
{
    io::ByteWriter body = io::ByteWriter::Growable(64);
    fields(body);
    const std::size_t size = body.Position();
    if (body.HasFailed() || size >= (std::size_t{1} << (8 * lengthBytes)))
        return {};
    std::vector<std::uint8_t> message;
    if (lengthBytes == 2)
        message.push_back(static_cast<std::uint8_t>(size >> 8));
    message.push_back(static_cast<std::uint8_t>(size));
    message.insert(message.end(), body.Written().begin(), body.Written().end());
    return message;
}

// Queues the message on the lobby connection in the lobby states; a body too long for its length
// field is not sent.
void CreationSendLobby(Client& client, ScriptState& state, std::int32_t opcode, const std::vector<std::uint8_t>& body)
{
    const std::int32_t main = client.GetMainState();
    CommandSides* sides = GetCommandSides(state);
    if ((main == kCreationLobbyState || main == LobbySession::kMainStateSession) && sides && sides->login && !body.empty())
        sides->login->SendLobbyMessage(opcode, body);
}

// Message 0 (byte length): the text.
const ScriptError& CreationLobbyText(Client& client, ScriptState& state)
{
    std::string text;
    if (!TopStringsAreStrings(state, 1) || !PopString(state, text))
        return StackFault();
    CreationSendLobby(client, state, kCreationTextMessage,
                      CreationLobbyBody(1, [&](io::ByteWriter& w) { w.WriteStringCp1252(text); }));
    return game::kScriptContinue;
}

// Message 87 (short length): the second text (popped first), then the first.
const ScriptError& CreationLobbyTwoTexts(Client& client, ScriptState& state)
{
    std::string second;
    std::string first;
    if (!TopStringsAreStrings(state, 2))
        return StackFault();
    PopString(state, second);
    PopString(state, first);
    CreationSendLobby(client, state, kCreationTwoTextsMessage, CreationLobbyBody(2, [&](io::ByteWriter& w) {
                          w.WriteStringCp1252(second);
                          w.WriteStringCp1252(first);
                      }));
    return game::kScriptContinue;
}

// Message 119 (short length): the text, then bit 0 for the first flag, bit 1 the second, bit 2 the
// third (each only when it is 1).
const ScriptError& CreationLobbyTextFlags(Client& client, ScriptState& state)
{
    std::int32_t third = 0;
    std::int32_t second = 0;
    std::int32_t first = 0;
    std::string text;
    if (!TopStringsAreStrings(state, 1) || !HasInts(state, 3))
        return StackFault();
    PopInt(state, third);
    PopInt(state, second);
    PopInt(state, first);
    PopString(state, text);
    const auto flags = static_cast<std::uint8_t>((first == 1 ? 1 : 0) | (second == 1 ? 2 : 0) | (third == 1 ? 4 : 0));
    CreationSendLobby(client, state, kCreationTextFlagsMessage, CreationLobbyBody(2, [&](io::ByteWriter& w) {
                          w.WriteStringCp1252(text);
                          w.WriteUInt8(flags);
                      }));
    return game::kScriptContinue;
}

}  // namespace

void RegisterAccountCreationCommands(CommandTable& table)
{
    Register(table, 982, &CreationLobbyText);
    Register(table, 1183, &CreationLobbyTwoTexts);
    Register(table, 819, &CreationLobbyTextFlags);
    Register(table, 284, &CreationLaunchText);
    Register(table, 1158, &CreationStart);
    Register(table, 17, &CreationConnectStatus);
    Register(table, 1132, &CreationSendCheck<&LobbySession::SendRequest2>);
    Register(table, 185, &CreationRequestStatus<kCreationCheck1Request>);
    Register(table, 1513, &CreationSendCheck<&LobbySession::SendRequest3>);
    Register(table, 314, &CreationRequestStatus<kCreationCheck2Request>);
    Register(table, 1706, &CreationRequestSuggestion);
    Register(table, 402, &CreationSuggestion);
    Register(table, 1540, &CreationSubmit);
    Register(table, 1822, &CreationRequestStatus<kCreationSubmitRequest>);
    Register(table, 1967, &CreationSendByte);
    Register(table, 1403, &CreationSetFlag);
    Register(table, 674, &CreationGetFlag);
}

}  // namespace kor::opcode
