// Quick-chat phrases and emoji: the categories' menus, the phrases' parts and auto-responses, the
// phrase search, the script's active phrase with its values and its sending, and the emoji table.
#include "core/text/String.h"
#include "game/forgeline5/config/QuickChat.h"
#include "game/forgeline5/net/social/QuickChatSearch.h"
#include "graphics/ui/text/EmojiTable.h"
#include "sk2client/commands/opcodes/ClientMessageBody.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kor::opcode {
namespace {

using game::ScriptError;
using game::ScriptState;
using Entries = std::vector<config::QuickChatCategoryType::Entry>;

// The two message numbers differ in what precedes the phrase: with this one the body opens with
// the recipient's name, with the next it opens with the phrase id.
constexpr std::int32_t kPrivatePhraseMessage = 39;
constexpr std::int32_t kOpenPhraseMessage = 105;
// The largest number a single length byte can hold. SendPhrase compares the whole body with it, so
// the phrase id and a recipient's name use up part of it.
constexpr std::size_t kMaxPhrasePayload = 255;
// Compared with std::string::size, so it counts bytes; a character encoded in several bytes uses
// up several of the ten.
constexpr std::size_t kMaxEmojiBytes = 10;

// Gives null both when the state has no sides and when no phrase lookup is set, so callers handle
// either case like an unknown id.
shared_ptr<config::QuickChatPhraseType> Phrase(ScriptState& state, std::int32_t id)
{
    CommandSides* sides = GetCommandSides(state);
    return sides && sides->chatPhrase ? sides->chatPhrase(id) : shared_ptr<config::QuickChatPhraseType>();
}

// Null has the same meaning here as in Phrase; ListOf then turns it into an empty list, which
// spares the templates below a test of their own.
shared_ptr<config::QuickChatCategoryType> PhraseCategory(ScriptState& state, std::int32_t id)
{
    CommandSides* sides = GetCommandSides(state);
    return sides && sides->chatCategory ? sides->chatCategory(id) : shared_ptr<config::QuickChatCategoryType>();
}

// The table is borrowed, not owned. Without one the emoji commands still take their arguments
// where they have any, and then do nothing.
text::EmojiTable* Emoji(ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    return sides ? sides->emoji : nullptr;
}

// The active phrase while it holds its definition; null otherwise (send and set do nothing).
game::ScriptChatPhrase* ActivePhrase(ScriptState& state)
{
    // The pointer is borrowed from the state's unique_ptr and dangles once SetActivePhrase stores
    // another phrase, so it must not be kept beyond the command.
    game::ScriptChatPhrase* phrase = state.m_activeChatPhrase.get();
    return phrase && phrase->definition ? phrase : nullptr;
}

const ScriptError& SetActivePhrase(Client&, ScriptState& state)
{
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    // Replaces the previous phrase together with the values set on it, even when the id is
    // unknown. In that case an object without a definition is stored, which ActivePhrase reports
    // as no phrase at all.
    state.m_activeChatPhrase = std::make_unique<game::ScriptChatPhrase>(id, Phrase(state, id));
    return game::kScriptContinue;
}

// The phrase id and the values of the parts that send bytes, big-endian in the kind's width; a
// payload its length byte cannot hold is refused with the error.
const ScriptError& SendPhrase(ScriptState& state, const game::ScriptChatPhrase& phrase, ClientMessageBody& body,
                              std::int32_t opcode)
{
    const std::vector<std::int32_t>& kinds = phrase.definition->commands;
    body.Short(phrase.phraseId);
    // Stops at the shorter of the two lists, so a part without a value is not read past the end.
    for (std::size_t i = 0; i < kinds.size() && i < phrase.values.size(); ++i) {
        // A kind that is not found sends zero bytes; its part is skipped and the following ones
        // close up.
        const config::QuickChatDynamicCommand* kind = config::QuickChatDynamicCommand::Find(kinds[i]);
        // Held in 64 bits so that a shift for a width above four bytes stays defined; on a 32-bit
        // value, shifting by 32 would not be.
        const std::int64_t value = phrase.values[i];
        for (std::int32_t b = kind ? kind->bytesSent : 0; b > 0; --b)
            body.Byte(static_cast<std::int32_t>(value >> (8 * (b - 1))));
    }
    // Tested before Send, so nothing goes out when the limit is passed. The private form reaches
    // it sooner, because the recipient's name is already in the same body.
    if (body.Raw().size() > kMaxPhrasePayload)
        return game::MakeScriptError("%s: Phrase %d too long to send (%d <= 255)", "activechatphrase_send",
                                     phrase.phraseId, body.Raw().size());
    body.Send(GetCommandSides(state), opcode, 1);
    return game::kScriptContinue;
}

// Sending leaves the phrase and its values in place, so a script may send again or change one
// value first. Without an active phrase the command ends quietly instead of failing.
const ScriptError& SendActivePhrase(Client&, ScriptState& state)
{
    game::ScriptChatPhrase* phrase = ActivePhrase(state);
    if (!phrase)
        return game::kScriptContinue;
    ClientMessageBody body;
    return SendPhrase(state, *phrase, body, kOpenPhraseMessage);
}

const ScriptError& SendActivePhrasePrivately(Client&, ScriptState& state)
{
    std::string recipient;
    // The name is popped before the phrase is looked at, so the stack is left the same whether or
    // not anything is sent.
    if (!PopString(state, recipient))
        return StackFault();
    game::ScriptChatPhrase* phrase = ActivePhrase(state);
    if (!phrase)
        return game::kScriptContinue;
    ClientMessageBody body;
    // Must come before SendPhrase, which appends the phrase id and the values behind the name.
    body.Text(recipient);
    return SendPhrase(state, *phrase, body, kPrivatePhraseMessage);
}

const ScriptError& SetPhraseValue(Client&, ScriptState& state)
{
    std::int32_t value = 0;
    std::int32_t part = 0;
    if (!PopInts(state, value, part))
        return StackFault();
    game::ScriptChatPhrase* phrase = ActivePhrase(state);
    // A part outside the list is ignored without an error, and the list never grows here; its
    // length was fixed when the phrase was made active.
    if (phrase && part >= 0 && static_cast<std::size_t>(part) < phrase->values.size())
        phrase->values[static_cast<std::size_t>(part)] = value;
    return game::kScriptContinue;
}

// Picks the phrases when second is true and the subcategories otherwise. The result refers into
// the category, so the caller must hold its shared pointer while reading; the empty list is static
// so that it too outlives the call.
const Entries& ListOf(const config::QuickChatCategoryType* category, bool second)
{
    static const Entries none;
    return !category ? none : second ? category->phrases : category->subCategories;
}

// Scans the chosen list in order and gives the id of the first entry with the key, so of two
// entries sharing a key the earlier one wins. No match and a missing category both give -1.
template <bool Second>
const ScriptError& IdByKey(Client&, ScriptState& state)
{
    std::int32_t key = 0;
    std::int32_t id = 0;
    if (!PopInts(state, key, id))
        return StackFault();
    std::int32_t found = -1;
    // A key of -1 stands for no key. Without this test the cast below would turn it into 255 and
    // could match an entry.
    if (key != -1) {
        const shared_ptr<config::QuickChatCategoryType> category = PhraseCategory(state, id);
        // Only the low eight bits of the popped key count: -56 becomes 200, which undoes the sign
        // that CategoryEntryKey gives to a key of 200.
        for (const config::QuickChatCategoryType::Entry& entry : ListOf(category.Get(), Second))
            if (entry.key == static_cast<std::uint8_t>(key)) {
                found = entry.id;
                break;
            }
    }
    return PushIntResult(state, found);
}

// The entry at a popped index of a popped category's list; null outside it.
template <bool Second>
const config::QuickChatCategoryType::Entry* PopCategoryEntry(ScriptState& state, bool& popped,
                                                      shared_ptr<config::QuickChatCategoryType>& holder)
{
    // Null alone is ambiguous, so popped tells a stack fault from an entry that does not exist.
    // The returned pointer leads into the category's list, and holder keeps that category alive
    // for the caller.
    std::int32_t index = 0;
    std::int32_t id = 0;
    popped = PopInts(state, index, id);
    if (!popped)
        return nullptr;
    holder = PhraseCategory(state, id);
    const Entries& entries = ListOf(holder.Get(), Second);
    return index >= 0 && static_cast<std::size_t>(index) < entries.size() ? &entries[static_cast<std::size_t>(index)]
                                                                           : nullptr;
}

template <bool Second>
const ScriptError& CategoryEntryId(Client&, ScriptState& state)
{
    bool popped = false;
    shared_ptr<config::QuickChatCategoryType> holder;
    const config::QuickChatCategoryType::Entry* entry = PopCategoryEntry<Second>(state, popped, holder);
    // A missing category and an index outside the list both read as -1; only a failed pop is a
    // fault.
    return popped ? PushIntResult(state, entry ? entry->id : -1) : StackFault();
}

template <bool Second>
const ScriptError& CategoryEntryKey(Client&, ScriptState& state)
{
    bool popped = false;
    shared_ptr<config::QuickChatCategoryType> holder;
    const config::QuickChatCategoryType::Entry* entry = PopCategoryEntry<Second>(state, popped, holder);
    // The key is pushed as a signed byte: 100 stays 100, while 200 reads as -56. A stored 255
    // reads as -1, the same as no entry.
    return popped ? PushIntResult(state, entry ? static_cast<std::int8_t>(entry->key) : -1) : StackFault();
}

template <bool Second>
const ScriptError& CategoryEntryCount(Client&, ScriptState& state)
{
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    const shared_ptr<config::QuickChatCategoryType> category = PhraseCategory(state, id);
    // An unknown category counts as empty, so a script looping up to this count simply does
    // nothing.
    return PushIntResult(state, static_cast<std::int32_t>(ListOf(category.Get(), Second).size()));
}

const ScriptError& CategoryName(Client&, ScriptState& state)
{
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    const shared_ptr<config::QuickChatCategoryType> category = PhraseCategory(state, id);
    return PushStringResult(state, category ? category->name : std::string());
}

const ScriptError& SearchPhrases(Client&, ScriptState& state)
{
    std::string query;
    if (!PopString(state, query))
        return StackFault();
    CommandSides* sides = GetCommandSides(state);
    // The callback's number is passed on unchanged, and 0 stands in when no search is set. The
    // query is popped in either case.
    return PushIntResult(state, sides && sides->searchPhrases ? sides->searchPhrases(query) : 0);
}

const ScriptError& NextSearchResult(Client&, ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    // Each call moves the search on through Next, so reading results changes shared state;
    // RestartSearch starts the walk again. Without a search the answer is -1.
    return PushIntResult(state, sides && sides->phraseSearch ? sides->phraseSearch->Next() : -1);
}

const ScriptError& RestartSearch(Client&, ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    if (sides && sides->phraseSearch)
        sides->phraseSearch->Restart();
    return game::kScriptContinue;
}

// The indexes below are checked against the upper bound only by the command's contract; a
// negative one fails the same way rather than reading before the list.
bool WithinSize(std::int32_t index, std::size_t size) { return index >= 0 && static_cast<std::size_t>(index) < size; }

const ScriptError& AutoResponse(Client&, ScriptState& state)
{
    std::int32_t index = 0;
    std::int32_t id = 0;
    if (!PopInts(state, index, id))
        return StackFault();
    const shared_ptr<config::QuickChatPhraseType> phrase = Phrase(state, id);
    // A missing phrase and an index outside the list both become -1 and join a negative stored id
    // in the error below, which therefore prints -1 for the first two.
    const std::int32_t response =
        phrase && WithinSize(index, phrase->responses.size()) ? phrase->responses[static_cast<std::size_t>(index)] : -1;
    if (response < 0)
        return game::MakeScriptError("%s: response ID (%d) is invalid, but the command expects to find a valid one",
                                     "chatphrase_getautoresponse", response);
    return PushIntResult(state, response);
}

const ScriptError& AutoResponseCount(Client&, ScriptState& state)
{
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    const shared_ptr<config::QuickChatPhraseType> phrase = Phrase(state, id);
    // A missing phrase gives 0 here, whereas AutoResponse answers it with an error; a script that
    // counts first avoids that error.
    return PushIntResult(state, phrase ? static_cast<std::int32_t>(phrase->responses.size()) : 0);
}

// Shared by DynamicCommand and DynamicCommandParameter, so an error from either carries the same
// command name.
const ScriptError& CommandNotFound(std::int32_t index)
{
    return game::MakeScriptError("%s: command not found at index %d", "chatphrase_getdynamiccommand", index);
}

// Phrases store kinds, while scripts see the id of the command found for the kind. A kind that is
// not found gives -1, which DynamicCommand pushes as its result and DynamicCommandParameter
// refuses.
std::int32_t CommandIdOf(std::int32_t kind)
{
    const config::QuickChatDynamicCommand* command = config::QuickChatDynamicCommand::Find(kind);
    return command ? command->id : -1;
}

const ScriptError& DynamicCommand(Client&, ScriptState& state)
{
    std::int32_t index = 0;
    std::int32_t id = 0;
    if (!PopInts(state, index, id))
        return StackFault();
    const shared_ptr<config::QuickChatPhraseType> phrase = Phrase(state, id);
    // A missing phrase is reported like a bad index, with the index the script asked for.
    if (!phrase || !WithinSize(index, phrase->commands.size()))
        return CommandNotFound(index);
    return PushIntResult(state, CommandIdOf(phrase->commands[static_cast<std::size_t>(index)]));
}

const ScriptError& DynamicCount(Client&, ScriptState& state)
{
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    const shared_ptr<config::QuickChatPhraseType> phrase = Phrase(state, id);
    return PushIntResult(state, phrase ? static_cast<std::int32_t>(phrase->commands.size()) : 0);
}

const ScriptError& DynamicCommandParameter(Client&, ScriptState& state)
{
    std::int32_t parameter = 0;
    std::int32_t part = 0;
    std::int32_t id = 0;
    if (!PopInts(state, parameter, part, id))
        return StackFault();
    const shared_ptr<config::QuickChatPhraseType> phrase = Phrase(state, id);
    if (!phrase || !WithinSize(part, phrase->commands.size()))
        return CommandNotFound(part);
    const std::size_t at = static_cast<std::size_t>(part);
    const std::int32_t command = CommandIdOf(phrase->commands[at]);
    // Parameters are readable only for parts whose command id is 0; the -1 of an unknown kind is
    // refused here as well.
    if (command != 0)
        return game::MakeScriptError("%s: bad command: %d", "chatphrase_getdynamiccommandparam", command);
    // A named local, not a temporary, because the reference below may bind to it and is read until
    // the push. It is needed since the parameter lists can be fewer than the commands.
    const std::vector<std::int32_t> none;
    const std::vector<std::int32_t>& parameters = at < phrase->parameters.size() ? phrase->parameters[at] : none;
    // A parameter outside the list gives -1, unlike a part outside the phrase, which is an error.
    return PushIntResult(state, WithinSize(parameter, parameters.size()) ? parameters[static_cast<std::size_t>(parameter)]
                                                                     : -1);
}

const ScriptError& PhraseText(Client&, ScriptState& state)
{
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    const shared_ptr<config::QuickChatPhraseType> phrase = Phrase(state, id);
    std::string text;
    if (phrase)
        for (std::size_t i = 0; i < phrase->pieces.size(); ++i)
            text += (i ? "..." : "") + phrase->pieces[i];
    return PushStringResult(state, text);
}

// The punctuation an emoji may start with, other than '<' (it opens markup) and '`'; 127 too.
bool IsEmojiStart(std::uint8_t b)
{
    // The gaps between the ranges leave out digits (48 to 57), letters (65 to 90 and 97 to 122),
    // '<' (60) and '`' (96). Space, control codes and bytes from 128 up fail too.
    return (b >= 33 && b <= 47) || b == 58 || b == 59 || (b >= 61 && b <= 64) || (b >= 91 && b <= 95) ||
           (b >= 123 && b <= 127);
}

const ScriptError& AddEmoji(Client&, ScriptState& state)
{
    std::int32_t argument = 0;
    std::int32_t sprite = 0;
    std::string text;
    // The two integers are checked for before the text is popped, which is why the result of
    // PopInts below can be ignored.
    if (!HasInts(state, 2) || !PopString(state, text))
        return StackFault();
    PopInts(state, argument, sprite);
    // An empty text skips this test, as it has no first byte to judge, and is caught by the length
    // check instead. The cast keeps bytes above 127 from turning negative where char is signed.
    if (!text.empty() && !IsEmojiStart(static_cast<std::uint8_t>(text[0])))
        return game::MakeScriptError("%s: Invalid starting character for emoji '%s'. Must be one of: "
                                     "!\"#$%&'()*+,-./:;=>?@[\\]^_{|}~",
                                     "emoji_add", text);
    if (text.empty() || text.size() > kMaxEmojiBytes)
        return game::MakeScriptError("%s: Emoji must be 1 to 10 characters but '%s' was given", "emoji_add", text);
    // Without a table the command succeeds and adds nothing; an error arises only when a table
    // exists and its Add refuses the emoji.
    if (text::EmojiTable* table = Emoji(state); table && !table->Add(text, sprite, argument))
        return game::MakeScriptError("%s: Invalid Emoji '%s'", "emoji_add", text);
    return game::kScriptContinue;
}

const ScriptError& RemoveEmoji(Client&, ScriptState& state)
{
    std::string text;
    if (!PopString(state, text))
        return StackFault();
    if (text::EmojiTable* table = Emoji(state))
        table->Remove(text);
    return game::kScriptContinue;
}

const ScriptError& ClearEmoji(Client&, ScriptState& state)
{
    if (text::EmojiTable* table = Emoji(state))
        table->Clear();
    return game::kScriptContinue;
}

// With an empty table the text stays on the stack as it is: nothing is popped.
const ScriptError& ReplaceEmoji(Client&, ScriptState& state)
{
    text::EmojiTable* table = Emoji(state);
    // Either way the script finds one string on top afterwards: its own text here, or the replaced
    // one pushed below.
    if (!table || table->Entries().empty())
        return game::kScriptContinue;
    std::string text;
    if (!PopString(state, text))
        return StackFault();
    kor::String replaced;
    table->ReplaceShortcuts(replaced, text);
    return PushStringResult(state, std::string_view(replaced));
}

const ScriptError& SetEmojiFlag(Client&, ScriptState& state)
{
    std::int32_t value = 0;
    if (!PopInt(state, value))
        return StackFault();
    // Any value other than zero enables, negative ones included. ReplaceEmoji itself tests only
    // whether the table is empty, not this flag.
    if (text::EmojiTable* table = Emoji(state))
        table->SetEnabled(value != 0);
    return game::kScriptContinue;
}

}  // namespace

// Binds each opcode to its handler. A template handler appears twice, with true for a category's
// phrases and false for its subcategories, so swapping the flag swaps the list a script reads.
void RegisterQuickChatPhrasesEmoji(CommandTable& table)
{
    Register(table, 65, &SetActivePhrase);
    Register(table, 2060, &SendActivePhrase);
    Register(table, 97, &SendActivePhrasePrivately);
    // Two opcodes share this handler and so behave identically.
    Register(table, 1884, &SetPhraseValue);
    Register(table, 2136, &SetPhraseValue);
    Register(table, 683, &IdByKey<true>);
    Register(table, 1267, &IdByKey<false>);
    Register(table, 1305, &CategoryName);
    Register(table, 1717, &CategoryEntryId<true>);
    Register(table, 1052, &CategoryEntryCount<true>);
    Register(table, 550, &CategoryEntryKey<true>);
    Register(table, 1332, &CategoryEntryId<false>);
    Register(table, 424, &CategoryEntryCount<false>);
    Register(table, 364, &CategoryEntryKey<false>);
    Register(table, 2000, &SearchPhrases);
    Register(table, 1834, &NextSearchResult);
    Register(table, 2031, &RestartSearch);
    Register(table, 1006, &AutoResponse);
    Register(table, 478, &AutoResponseCount);
    Register(table, 762, &DynamicCommand);
    Register(table, 641, &DynamicCount);
    Register(table, 2119, &DynamicCommandParameter);
    Register(table, 2152, &PhraseText);
    Register(table, 1317, &AddEmoji);
    Register(table, 1722, &RemoveEmoji);
    Register(table, 1917, &ClearEmoji);
    Register(table, 1295, &ReplaceEmoji);
    Register(table, 603, &SetEmojiFlag);
}

}  // namespace kor::opcode
