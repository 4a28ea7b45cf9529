// Chat history, filters and sending: the history's records for the chat interface, local lines,
// the three chat filters and the chat mode, and open, private and the two further text messages.
#include "core/compression/HuffmanCodec.h"
#include "core/text/Cp1252.h"
#include "core/text/ScriptText.h"
#include "game/forgeline5/net/social/ChatHistory.h"
#include "game/forgeline5/social/SocialList.h"
#include "sk2client/commands/opcodes/ClientMessageBody.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"

#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <vector>

namespace kor::opcode {
namespace {

using game::ScriptError;
using game::ScriptState;

// Script commands that file and read chat history lines, keep the three filter modes, and send
// chat messages. A handler takes its arguments off the script's int and string stacks, reaches the
// client's objects through CommandSides, then pushes an answer or builds a ClientMessageBody and
// sends it. Readers answer 0, -1 or empty text when the object they read is absent. The open and
// private sends share a preamble that must run before their strings are popped, because it may
// suspend the script until the chat codec is ready. The registration function at the end ties the
// handlers to their command numbers.
constexpr std::int32_t kPrivateChatMessage = 14;
constexpr std::int32_t kOpenChatMessage = 20;
constexpr std::int32_t kFiltersMessage = 62;
constexpr std::int32_t kNameCodeMessage = 68;
constexpr std::int32_t kTwoTextsMessage = 73;
constexpr std::int32_t kChatModeMessage = 116;
// The one mode that travels with a script-supplied value; SetMode refuses it and
// SetModeAffinedClan sends it.
constexpr std::int32_t kClanAffinedMode = 2;
constexpr std::size_t kNameCodeTextBytes = 80;
// Applies to the two texts separately and is compared with Utf8Length, so a text of exactly 500
// still goes out.
constexpr std::size_t kTwoTextsMaxCharacters = 500;
// Typed lines that never reach the history: console lines of kinds 1 and 5, and console input.
constexpr std::int32_t kConsoleLineType = 99;
constexpr std::int32_t kConsoleNoticeType = 96;
constexpr std::int32_t kConsoleInputType = 98;

// Null both when the state has no sides and when the sides carry no history, so callers need a
// single test.
game::ChatHistory* History(ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    return sides ? sides->chatHistory : nullptr;
}

// "%H:%M:%S" in local time; empty when the time cannot be converted.
std::string LocalTimeText(std::int64_t seconds)
{
    const std::time_t time = static_cast<std::time_t>(seconds);
    // localtime_r fills this local struct, so no static buffer is shared with other callers of the
    // time functions.
    std::tm parts{};
    if (!localtime_r(&time, &parts))
        return {};
    // The format yields eight characters, such as 09:05:07, plus the terminator, which fits.
    // strftime returns 0 when it cannot fit its output, and that becomes the empty string too.
    char text[16];
    return std::strftime(text, sizeof text, "%H:%M:%S", &parts) ? std::string(text) : std::string();
}

// Sets just the type, value and text of a new line and moves it into the history. Without a
// history the line is dropped silently, so the calling commands still succeed.
void FileLine(ScriptState& state, std::int32_t type, std::int32_t value, std::string text)
{
    if (game::ChatHistory* history = History(state)) {
        game::ChatLine line;
        line.type = type;
        line.value = value;
        line.text = std::move(text);
        history->Add(std::move(line));
    }
}

const ScriptError& LocalPlayerName(Client&, ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    return PushStringResult(state, sides && sides->localPlayerName ? sides->localPlayerName() : std::string());
}

// Files the text with type 0 and value 0, the plain form of AddTypedMessage.
const ScriptError& AddMessage(Client&, ScriptState& state)
{
    std::string text;
    if (!PopString(state, text))
        return StackFault();
    FileLine(state, 0, 0, std::move(text));
    return game::kScriptContinue;
}

// The console input takes a script's text only outside the live environment; nothing runs it.
const ScriptError& AddTypedMessage(Client&, ScriptState& state)
{
    std::int32_t value = 0;
    std::int32_t type = 0;
    std::string text;
    // The two ints are checked before the text is popped, so a short int stack faults with the
    // string still in place. It is also why the result of PopInts below needs no test.
    if (!HasInts(state, 2) || !PopString(state, text))
        return StackFault();
    PopInts(state, value, type);
    CommandSides* sides = GetCommandSides(state);
    // The type picks the destination: 99 prints as console kind 1, 96 as kind 5, 98 goes to
    // console input, and the rest is filed in the history. The value is used just in that last
    // case.
    if (type == kConsoleLineType || type == kConsoleNoticeType) {
        if (sides && sides->consolePrint)
            sides->consolePrint(type == kConsoleLineType ? 1 : 5, text);
    } else if (type == kConsoleInputType) {
        // In the live environment the text has already been popped and is simply discarded; the
        // script gets no error.
        if (sides && !sides->liveEnvironment && sides->consoleInput)
            sides->consoleInput(text);
    } else {
        FileLine(state, type, value, std::move(text));
    }
    return game::kScriptContinue;
}

const ScriptError& GetFilter1(Client&, ScriptState& state)
{
    game::ChatHistory* history = History(state);
    return PushIntResult(state, history ? history->firstChatMode : 0);
}

// The second mode is kept on the social list, not on the history like the first and third, so it
// can be missing or present independently of them.
const ScriptError& GetFilter2(Client&, ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    return PushIntResult(state, sides && sides->socialList ? sides->socialList->secondChatMode : 0);
}

const ScriptError& GetFilter3(Client&, ScriptState& state)
{
    game::ChatHistory* history = History(state);
    return PushIntResult(state, history ? history->thirdChatMode : 0);
}

// Stores the modes locally, then reports them in one message. The message is built from the popped
// values rather than the stored fields, so it carries all three even if the history or the social
// list is absent.
const ScriptError& SetFilters(Client&, ScriptState& state)
{
    std::int32_t third = 0;
    std::int32_t second = 0;
    std::int32_t first = 0;
    if (!PopInts(state, third, second, first))
        return StackFault();
    CommandSides* sides = GetCommandSides(state);
    if (game::ChatHistory* history = History(state)) {
        history->firstChatMode = first;
        history->thirdChatMode = third;
    }
    if (sides && sides->socialList)
        sides->socialList->secondChatMode = second;
    ClientMessageBody body;
    // The body is positional: first, second, third, whatever order the values were popped in.
    body.Byte(first);
    body.Byte(second);
    body.Byte(third);
    body.Send(sides, kFiltersMessage, 0);
    return game::kScriptContinue;
}

// The record's fields; the empty answer for none. withType: the by-uid form (type first, the
// channel byte last).
const ScriptError& PushRecord(ScriptState& state, const game::ChatMessage* record, bool byUid)
{
    // Room on both stacks is checked before the first push, so a record is not left half pushed
    // for lack of slots. The by-uid form pushes five ints and the by-type form four; both push six
    // strings. A push added below must be counted here.
    if (state.m_intCount + (byUid ? 5u : 4u) > ScriptState::kStackSize ||
        state.m_stringCount + 6 > ScriptState::kStackSize)
        return StackFault();
    // Stands in for a missing record so that the pushes below run the same way in both cases and
    // the script always finds the same number of results.
    const game::ChatMessage none;
    const game::ChatMessage& r = record ? *record : none;
    // The first int doubles as the found marker: -1 means no record, otherwise it is the type when
    // looked up by uid and the id when looked up by type.
    PushInt(state, record ? (byUid ? r.type : r.id) : -1);
    // The time is converted just for a real record; a missing one gets empty text instead of the
    // clock reading of a default time.
    const std::string strings[] = {record ? LocalTimeText(r.time) : std::string(), r.shownName, r.shownSecondName,
                                   r.plainName, r.channelName};
    // Ints and strings land on separate stacks, so what matters to the script is the order within
    // each kind. A push can still fail here despite the slot check, and that ends the command with
    // the results pushed so far left behind.
    if (!PushString(state, strings[0]))
        return StringsOverBudget();
    PushInt(state, r.value);
    for (std::size_t i = 1; i < 5; ++i)
        if (!PushString(state, strings[i]))
            return StringsOverBudget();
    PushInt(state, record ? r.phraseId : 0);
    if (!PushString(state, r.text))
        return StringsOverBudget();
    PushInt(state, r.rankImage);
    if (byUid)
        PushInt(state, r.channelByte);
    return game::kScriptContinue;
}

// Index 0 is the oldest record kept of the type; the history lists its types newest first.
const ScriptError& EntryByType(Client&, ScriptState& state)
{
    std::int32_t index = 0;
    std::int32_t type = 0;
    if (!PopInts(state, index, type))
        return StackFault();
    game::ChatHistory* history = History(state);
    const game::ChatMessage* record = nullptr;
    if (history && index >= 0) {
        // The script's oldest-first index is turned into the history's newest-first one. With five
        // records of the type, index 0 reads position 4 and index 4 reads position 0. A negative
        // index, or one at or past the count, leaves the record null and gives the empty answer.
        const std::int32_t count = history->CountOf(type);
        if (index < count)
            record = history->At(type, count - 1 - index);
    }
    return PushRecord(state, record, false);
}

// An unknown history or uid is not an error: the null pointer makes PushRecord give its empty
// answer, with -1 as the first int.
const ScriptError& EntryByUid(Client&, ScriptState& state)
{
    std::int32_t uid = 0;
    if (!PopInt(state, uid))
        return StackFault();
    game::ChatHistory* history = History(state);
    return PushRecord(state, history ? history->ById(uid) : nullptr, true);
}

const ScriptError& LastUid(Client&, ScriptState& state)
{
    game::ChatHistory* history = History(state);
    return PushIntResult(state, history ? history->LatestId() : -1);
}

const ScriptError& ClearHistory(Client&, ScriptState& state)
{
    if (game::ChatHistory* history = History(state))
        history->Clear();
    return game::kScriptContinue;
}

const ScriptError& CountByType(Client&, ScriptState& state)
{
    std::int32_t type = 0;
    if (!PopInt(state, type))
        return StackFault();
    game::ChatHistory* history = History(state);
    return PushIntResult(state, history ? history->CountOf(type) : 0);
}

// With PreviousUid, lets a script step through the history from a uid it already holds, for
// example the one LastUid gave. Without a history the answer is -1.
const ScriptError& NextUid(Client&, ScriptState& state)
{
    std::int32_t uid = 0;
    if (!PopInt(state, uid))
        return StackFault();
    game::ChatHistory* history = History(state);
    return PushIntResult(state, history ? history->NextIdOf(uid) : -1);
}

const ScriptError& PreviousUid(Client&, ScriptState& state)
{
    std::int32_t uid = 0;
    if (!PopInt(state, uid))
        return StackFault();
    game::ChatHistory* history = History(state);
    return PushIntResult(state, history ? history->PreviousIdOf(uid) : -1);
}

// Writes both bytes for all modes, so the message has one shape; SetMode fills the second with 0.
void SendMode(ScriptState& state, std::int32_t mode, std::int32_t value)
{
    ClientMessageBody body;
    body.Byte(mode);
    body.Byte(value);
    body.Send(GetCommandSides(state), kChatModeMessage, 0);
}

const ScriptError& SetMode(Client&, ScriptState& state)
{
    std::int32_t mode = 0;
    if (!PopInt(state, mode))
        return StackFault();
    // This mode needs a value that the command has no argument for, so it stops with an error
    // before anything is sent.
    if (mode == kClanAffinedMode)
        return game::MakeScriptError(
            "Invalid mode: [%d - CHAT_MODE_CLAN_AFFINED] is not supported. Please use chat_setmode_affined_clan "
            "instead.",
            mode);
    SendMode(state, mode, 0);
    return game::kScriptContinue;
}

const ScriptError& SetModeAffinedClan(Client&, ScriptState& state)
{
    std::int32_t value = 0;
    if (!PopInt(state, value))
        return StackFault();
    SendMode(state, kClanAffinedMode, value);
    return game::kScriptContinue;
}

// The text compressed by the chat codec after what the body holds; false when the codec refuses it.
bool AppendCompressed(CommandSides& sides, ClientMessageBody& body, std::string_view utf8)
{
    // The codec is fed Windows-1252, one byte per character: an é that takes two bytes in UTF-8
    // becomes the single byte 0xE9.
    std::string bytes;
    text::Utf8ToCp1252(utf8, bytes);
    // Output goes straight into the body's raw bytes, so fields that precede the text must be
    // written before this call. On a zero result the callers skip Send and the whole body is
    // discarded.
    return sides.chatCodec->Compress(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                                     body.Raw()) != 0;
}

// The two chat sends wait (their texts left on the stack) until the codec's table has loaded; a
// gated message is taken and dropped. Null when the command goes on with sides.
const ScriptError* ChatSendPreamble(ScriptState& state, std::uint32_t strings, CommandSides*& sides)
{
    sides = GetCommandSides(state);
    // The strings are inspected but not popped. That lets the callers ignore the results of their
    // own PopString calls, and it keeps the arguments in place for the suspended case below.
    if (!sides || !sides->chatCodec || !TopStringsAreStrings(state, strings))
        return &StackFault();
    if (!sides->chatCodec->EnsureLoaded())
        return &game::kScriptSuspend;
    return nullptr;
}

// With no chatAllowed callback set the gate counts as open.
bool ChatGateOpen(const CommandSides& sides) { return !sides.chatAllowed || sides.chatAllowed(); }

// chat_sendopen (string text): the colour and effect words the line starts with, then the rest
// compressed.
const ScriptError& SendOpenChat(Client&, ScriptState& state)
{
    CommandSides* sides = nullptr;
    if (const ScriptError* early = ChatSendPreamble(state, 1, sides))
        return *early;
    std::string text;
    PopString(state, text);
    if (!ChatGateOpen(*sides))
        return game::kScriptContinue;
    // The prefixes are read in the client's language, or language 0 when no callback supplies one.
    // From here on parsed.text, not the original line, is the message.
    const text::ChatEffects parsed = text::ParseChatEffectPrefixes(text, sides->language ? sides->language() : 0);
    ClientMessageBody body;
    body.Byte(parsed.colour);
    body.Byte(parsed.effect);
    if (AppendCompressed(*sides, body, parsed.text))
        body.Send(sides, kOpenChatMessage, 1);
    return game::kScriptContinue;
}

// The text lies above the recipient on the string stack, so it is popped first. The recipient is
// written uncompressed ahead of the compressed text.
const ScriptError& SendPrivateChat(Client&, ScriptState& state)
{
    CommandSides* sides = nullptr;
    if (const ScriptError* early = ChatSendPreamble(state, 2, sides))
        return *early;
    std::string text;
    std::string recipient;
    PopString(state, text);
    PopString(state, recipient);
    if (!ChatGateOpen(*sides))
        return game::kScriptContinue;
    ClientMessageBody body;
    body.Text(recipient);
    if (AppendCompressed(*sides, body, text))
        body.Send(sides, kPrivateChatMessage, 2);
    return game::kScriptContinue;
}

// Neither waits for the codec nor asks the chat gate, since its text is sent uncompressed through
// the body's own Text call.
const ScriptError& SendNameCodeText(Client&, ScriptState& state)
{
    std::int32_t flag = 0;
    std::int32_t code = 0;
    std::string text;
    std::string name;
    if (!HasInts(state, 2) || !TopStringsAreStrings(state, 2))
        return StackFault();
    PopInts(state, flag, code);
    PopString(state, text);
    PopString(state, name);
    ClientMessageBody body;
    body.Text(name);
    // The script's code is sent one lower: code 1 goes out as 0, code 5 as 4.
    body.Byte(code - 1);
    // A flag of exactly 1 counts as set; 2 or -1 is sent as 0.
    body.Byte(flag == 1 ? 1 : 0);
    body.Text(text, kNameCodeTextBytes);
    body.Send(GetCommandSides(state), kNameCodeMessage, 1);
    return game::kScriptContinue;
}

const ScriptError& SendTwoTexts(Client&, ScriptState& state)
{
    std::int32_t value = 0;
    std::string second;
    std::string first;
    // Both stacks are checked before the first pop, so the three pops that follow need no tests.
    if (!HasInts(state, 1) || !TopStringsAreStrings(state, 2))
        return StackFault();
    PopInt(state, value);
    PopString(state, second);
    PopString(state, first);
    // An overlong text drops the message quietly, with no error for the script. The arguments are
    // already popped by now, so the stacks stay balanced.
    if (text::Utf8Length(first) > kTwoTextsMaxCharacters || text::Utf8Length(second) > kTwoTextsMaxCharacters)
        return game::kScriptContinue;
    ClientMessageBody body;
    // The value is sent subtracted from 128, so 1 is written as 127 and 28 as 100.
    body.Byte(128 - value);
    body.Byte(0);
    // The texts go out in popping order, second before first, with a zero byte ahead of each.
    body.Text(second);
    body.Byte(0);
    body.Text(first);
    body.Send(GetCommandSides(state), kTwoTextsMessage, 2);
    return game::kScriptContinue;
}

}  // namespace

// The handlers have internal linkage, so this is how code outside the file reaches them. The
// numbers follow no order; what counts is that each stays paired with the handler whose arguments
// and results its scripts expect.
void RegisterChatHistoryFiltersSending(CommandTable& table)
{
    Register(table, 1120, &LocalPlayerName);
    Register(table, 1521, &AddMessage);
    Register(table, 1801, &AddTypedMessage);
    Register(table, 2131, &GetFilter1);
    Register(table, 46, &GetFilter2);
    Register(table, 1869, &GetFilter3);
    Register(table, 2134, &SetFilters);
    Register(table, 1500, &EntryByType);
    Register(table, 849, &EntryByUid);
    Register(table, 1490, &LastUid);
    Register(table, 1828, &ClearHistory);
    Register(table, 1130, &CountByType);
    Register(table, 1486, &NextUid);
    Register(table, 685, &PreviousUid);
    Register(table, 1878, &SetMode);
    Register(table, 1287, &SetModeAffinedClan);
    Register(table, 863, &SendOpenChat);
    Register(table, 545, &SendPrivateChat);
    Register(table, 801, &SendNameCodeText);
    Register(table, 162, &SendTwoTexts);
}

}  // namespace kor::opcode
