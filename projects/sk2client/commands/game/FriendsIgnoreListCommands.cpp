// Friends and ignore list commands: the two lists as the server sent them, the requests that change
// them, and the refusals shown as chat lines in the client's language.
#include "core/text/NameKey.h"
#include "game/forgeline5/social/SocialList.h"
#include "sk2client/commands/opcodes/ChatNotices.h"
#include "sk2client/commands/opcodes/ClientMessageBody.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kor::opcode {
namespace {

using game::ScriptError;
using game::ScriptState;

// Script commands that read the friends and ignore lists and ask the server to change them. Reads
// pop an index or a name, look it up in the SocialList held by the state's CommandSides, and push
// a neutral answer when there is no such entry. Add requests first pass MayRequestAdd, which shows
// a refusal as a chat line, and leave the local list alone; removals change it at once. Changes go
// out as a ClientMessageBody whose fields are written in the order the message needs, under one of
// the message numbers below.
constexpr std::int32_t kIgnoreTextMessage = 7;
constexpr std::int32_t kFriendAddMessage = 12;
constexpr std::int32_t kIgnoreAddMessage = 63;
constexpr std::int32_t kFriendRankMessage = 74;
constexpr std::int32_t kIgnoreRemoveMessage = 79;
constexpr std::int32_t kFriendTextMessage = 89;
constexpr std::int32_t kFriendRemoveMessage = 99;
// The chat line type that Refuse files its texts under.
constexpr std::int32_t kRefusalType = 4;
// Passed with the notes only; names are written without a limit.
constexpr std::size_t kNoteBytes = 30;
// Every name put into canonical form here uses this same mode, so that the results can be
// compared.
constexpr std::int32_t kNameKeyMode = 1;

// A refusal: the text before the name and, for the texts that name the player, the text after it.
struct Refusal {
    // Empty strings, not null ones, where the line starts with the player's name.
    LanguageTexts before;
    // Left out, its entries are null, and that is how Refuse tells that the text does not name the
    // player.
    LanguageTexts after{};
};

// The position is the language: English, German, French, Portuguese, two without a text, then
// Spanish. Letters outside ASCII are written as UTF-8 bytes. This text is shown for accounts
// without the extended limits.
const Refusal kFriendsFull200 = {{"Your friends list is full (200 names maximum)",
                                  "Deine Freunde-Liste ist voll, du hast das Maximum von 200 erreicht.",
                                  "Votre liste d'amis est pleine (200 noms maximum).",
                                  "Sua lista de amigos est\xc3\xa1 cheia (m\xc3\xa1ximo de 200 nomes).", "", "",
                                  "Tu lista de amigos est\xc3\xa1 llena (m\xc3\xa1ximo de 200 nombres)."}};
// The text for accounts with the extended limits.
const Refusal kFriendsFull400 = {{"Your friends list is full (400 names maximum)",
                                  "Deine Freunde-Liste ist voll, du hast das Maximum von 400 erreicht.",
                                  "Votre liste d'amis est pleine (400 noms maximum).",
                                  "Sua lista de amigos est\xc3\xa1 cheia (m\xc3\xa1ximo de 400 nomes).", "", "",
                                  "Tu lista de amigos est\xc3\xa1 llena (m\xc3\xa1ximo de 400 nombres)."}};
// The Spanish literal is split after \xb1 because a hex escape takes in every hex digit that
// follows, and the next letter is an a.
const Refusal kFriendsSelf = {{"You can't add yourself to your own friends list.",
                               "Du kannst dich nicht selbst zu deiner Freunde-Liste hinzuf\xc3\xbcgen.",
                               "Vous ne pouvez pas vous ajouter \xc3\xa0 votre propre liste d'amis.",
                               "Voc\xc3\xaa n\xc3\xa3o pode adicionar a si mesmo \xc3\xa0 sua lista de amigos.", "", "",
                               "No puedes a\xc3\xb1" "adirte a tu propia lista de amigos."}};
// The name comes first, so the texts after it begin with a space; without it the name and the
// sentence would run together.
const Refusal kFriendsAlready = {{"", "", "", "", "", "", ""},
                                 {" is already on your friends list.", " steht bereits auf deiner Freunde-Liste.",
                                  " est d\xc3\xa9j\xc3\xa0 dans votre liste d'amis.",
                                  " j\xc3\xa1 est\xc3\xa1 na sua lista de amigos.", "", "",
                                  " ya est\xc3\xa1 en tu lista de amigos."}};
// The name stands in the middle, so the first part ends with a space and the second begins with
// one.
const Refusal kFriendsIgnoredFirst = {{"Please remove ", "Bitte entferne ", "Veuillez d'abord retirer ", "Remova ", "",
                                       "", "Primero elimina a "},
                                      {" from your ignore list first.", " zuerst von deiner Ignorieren-Liste.",
                                       " de votre liste noire.", " da sua lista de ignorados primeiro.", "", "",
                                       " de tu lista de ignorados."}};
// The pair of ignore list texts works like that of the friends list: the account's limit picks
// between them.
const Refusal kIgnoreFull100 = {{"Your ignore list is full. Max of 100 users.",
                                 "Deine Ignorieren-Liste ist voll, du hast das Maximum von 100 erreicht.",
                                 "Votre liste noire est pleine (100 noms maximum).",
                                 "Sua lista de ignorados est\xc3\xa1 cheia (m\xc3\xa1ximo de 100 nomes).", "", "",
                                 "Tu lista de ignorados est\xc3\xa1 llena (m\xc3\xa1ximo de 100 nombres)."}};
const Refusal kIgnoreFull400 = {{"Your ignore list is full. Max of 400 users.",
                                 "Deine Ignorieren-Liste ist voll, du hast das Maximum von 400 erreicht.",
                                 "Votre liste noire est pleine (400 noms maximum).",
                                 "Sua lista de ignorados est\xc3\xa1 cheia (m\xc3\xa1ximo de 400 nomes).", "", "",
                                 "Tu lista de ignorados est\xc3\xa1 llena (m\xc3\xa1ximo de 400 nombres)."}};
// Split in the Spanish text for the same reason as in kFriendsSelf.
const Refusal kIgnoreSelf = {{"You can't add yourself to your own ignore list.",
                              "Du kannst dich nicht selbst zu deiner Ignorieren-Liste hinzuf\xc3\xbcgen.",
                              "Vous ne pouvez pas vous ajouter \xc3\xa0 votre propre liste noire.",
                              "Voc\xc3\xaa n\xc3\xa3o pode adicionar a si mesmo \xc3\xa0 sua lista de ignorados.", "", "",
                              "No puedes a\xc3\xb1" "adirte a tu propia lista de ignorados."}};
// Shown when the name is already on the ignore list; the line starts with the name.
const Refusal kIgnoreAlready = {{"", "", "", "", "", "", ""},
                                {" is already on your ignore list.", " steht bereits auf deiner Ignorieren-Liste.",
                                 " est d\xc3\xa9j\xc3\xa0 dans votre liste noire.",
                                 " j\xc3\xa1 est\xc3\xa1 na sua lista de ignorados.", "", "",
                                 " ya est\xc3\xa1 en tu lista de ignorados."}};
// The mirror of kFriendsIgnoredFirst: a friend has to leave the friends list before being ignored.
const Refusal kIgnoreFriendFirst = {{"Please remove ", "Bitte entferne ", "Veuillez d'abord retirer ", "Remova ", "", "",
                                     "Primero elimina a "},
                                    {" from your friends list first.", " zuerst von deiner Freunde-Liste.",
                                     " de votre liste d'amis.", " da sua lista de amigos primeiro.", "", "",
                                     " de tu lista de amigos."}};

// Null both without sides and without a list, so the callers have one case to test.
game::SocialList* Lists(ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    return sides ? sides->socialList : nullptr;
}

// A language without texts shows an empty line, the name left out with them.
void Refuse(CommandSides* sides, const Refusal& refusal, std::string_view name)
{
    std::string text = TextIn(sides, refusal.before);
    // Tests the pointer of the first language, not its text: null means a refusal without a name.
    if (refusal.after[0]) {
        const std::string after = TextIn(sides, refusal.after);
        // Both parts have to be empty before the name is dropped. In kFriendsAlready the first
        // part is empty in every language, so testing it alone would lose the name there.
        if (!text.empty() || !after.empty())
            text.append(name).append(after);
    }
    FileChatNotice(sides, kRefusalType, std::move(text));
}

// -2 before the list arrives, -1 while it loads.
std::int32_t ListCountOf(const game::SocialList* lists, std::size_t size)
{
    // A client without a list object answers the same as one whose list has not arrived.
    if (!lists || lists->state == game::SocialList::kNotLoaded)
        return -2;
    return lists->state == game::SocialList::kLoading ? -1 : static_cast<std::int32_t>(size);
}

// The pointer goes into the vector itself, so it must be used before the list changes. Entries are
// handed out only in the loaded state, even if the vector already holds some.
template <class Entry>
const Entry* EntryAt(const game::SocialList* lists, const std::vector<Entry>& entries, std::int32_t index)
{
    // The sign is tested before the cast, since a negative index would become a huge size.
    if (!lists || lists->state != game::SocialList::kLoaded || index < 0 ||
        static_cast<std::size_t>(index) >= entries.size())
        return nullptr;
    return &entries[static_cast<std::size_t>(index)];
}

// The friend or ignored entry at a popped index; null when invalid. False on a stack fault.
bool PopFriend(ScriptState& state, const game::FriendRecord*& entry)
{
    std::int32_t index = 0;
    if (!PopInt(state, index))
        return false;
    const game::SocialList* lists = Lists(state);
    // EntryAt also tests for null, but the test is needed here as well, because naming
    // lists->friends already dereferences the pointer.
    entry = lists ? EntryAt(lists, lists->friends, index) : nullptr;
    return true;
}

// The same steps as PopFriend, on the ignore list: false means that no int was there, while a bad
// index returns true with a null entry.
bool PopIgnored(ScriptState& state, const game::IgnoreRecord*& entry)
{
    std::int32_t index = 0;
    if (!PopInt(state, index))
        return false;
    const game::SocialList* lists = Lists(state);
    entry = lists ? EntryAt(lists, lists->ignores, index) : nullptr;
    return true;
}

// A name as the lists hold it: without the icon tag of image 0 or 1 in front.
std::string_view WithoutIcon(std::string_view name)
{
    // Each tag is seven characters long. One is removed at most, and any other image number stays
    // part of the name.
    return name.starts_with("<img=0>") || name.starts_with("<img=1>") ? name.substr(7) : name;
}

// Pops nothing; the answer is the size once loaded, or one of the negative codes of ListCountOf.
const ScriptError& FriendCount(Client&, ScriptState& state)
{
    const game::SocialList* lists = Lists(state);
    return PushIntResult(state, ListCountOf(lists, lists ? lists->friends.size() : 0));
}

const ScriptError& PushNames(ScriptState& state, const std::string* name, const std::string* previous)
{
    // Two strings are pushed, so room for both is checked first; otherwise the first could go in
    // and the second fail.
    if (state.m_stringCount + 2 > game::ScriptState::kStackSize)
        return StackFault();
    // A slot is known to be free at this point, so a failed push is reported as the string budget,
    // not as a stack fault.
    if (!PushString(state, name ? *name : std::string()))
        return StringsOverBudget();
    return PushStringResult(state, previous ? *previous : std::string());
}

// Pushes the name and then the previous name, which ends on top. An invalid index still pushes two
// empty strings, so the script always finds both unless the command fails.
const ScriptError& FriendNames(Client&, ScriptState& state)
{
    const game::FriendRecord* entry = nullptr;
    if (!PopFriend(state, entry))
        return StackFault();
    return PushNames(state, entry ? &entry->name : nullptr, entry ? &entry->previousName : nullptr);
}

// The member pointer picks the field, so each int field gets its own handler from one body. An
// invalid index answers 0, which a script cannot tell from a stored 0.
template <std::int32_t game::FriendRecord::*Field>
const ScriptError& FriendValue(Client&, ScriptState& state)
{
    const game::FriendRecord* entry = nullptr;
    if (!PopFriend(state, entry))
        return StackFault();
    return PushIntResult(state, entry ? entry->*Field : 0);
}

// The same pattern for the bool fields, pushed as 1 or 0; an invalid index reads as 0.
template <bool game::FriendRecord::*Field>
const ScriptError& FriendFlag(Client&, ScriptState& state)
{
    const game::FriendRecord* entry = nullptr;
    if (!PopFriend(state, entry))
        return StackFault();
    return PushIntResult(state, entry && entry->*Field ? 1 : 0);
}

// The same pattern for the string fields; an invalid index gives an empty string.
template <std::string game::FriendRecord::*Field>
const ScriptError& FriendText(Client&, ScriptState& state)
{
    const game::FriendRecord* entry = nullptr;
    if (!PopFriend(state, entry))
        return StackFault();
    return PushStringResult(state, entry ? entry->*Field : std::string());
}

const ScriptError& FriendContains(Client&, ScriptState& state)
{
    std::string name;
    if (!PopString(state, name))
        return StackFault();
    const game::SocialList* lists = Lists(state);
    // Only the icon tag is taken off here; how names are compared is left to HasFriend.
    return PushIntResult(state, lists && lists->HasFriend(WithoutIcon(name)) ? 1 : 0);
}

const ScriptError& FriendIndexOf(Client&, ScriptState& state)
{
    std::string name;
    if (!PopString(state, name))
        return StackFault();
    const game::SocialList* lists = Lists(state);
    std::int32_t found = -1;
    const std::string_view wanted = WithoutIcon(name);
    // Stops at the first match, since found is then no longer negative. Names are compared byte
    // for byte, so a different case gives -1, unlike in the ignore list search, which goes through
    // the canonical form.
    for (std::size_t i = 0; lists && i < lists->friends.size() && found < 0; ++i)
        if (lists->friends[i].name == wanted)
            found = static_cast<std::int32_t>(i);
    return PushIntResult(state, found);
}

// The first ignored entry whose name equals the canonical form of the name; -1 when none or when
// the name has no canonical form.
std::int32_t IgnoredIndexOf(const game::SocialList* lists, std::string_view name)
{
    // The icon tag comes off first, so that it does not become part of the canonical form.
    const std::string key = CanonicaliseName(WithoutIcon(name), kNameKeyMode);
    if (!lists || key.empty())
        return -1;
    for (std::size_t i = 0; i < lists->ignores.size(); ++i)
        if (game::NamesEqual(lists->ignores[i].name, key))
            return static_cast<std::int32_t>(i);
    return -1;
}

// The refusals that stop an add request, in their order; false when one was shown. Full lists
// refuse only at 400 entries, whichever text the account's limit picks.
bool MayRequestAdd(ScriptState& state, const std::string& name, bool friends)
{
    CommandSides* sides = GetCommandSides(state);
    const game::SocialList* lists = Lists(state);
    // Without a list the size counts as 0, so the request is not refused as full.
    const std::size_t size = !lists ? 0 : friends ? lists->friends.size() : lists->ignores.size();
    if (size >= game::SocialList::kMaxEntries) {
        // The limit only chooses the wording: an account without the extended limits is refused at
        // the same size, but reads the text with the smaller number.
        const bool extended = sides && sides->extendedLimits && sides->extendedLimits();
        Refuse(sides, friends ? (extended ? kFriendsFull400 : kFriendsFull200) : (extended ? kIgnoreFull400 : kIgnoreFull100),
               name);
        return false;
    }
    // A name without a canonical form is turned down without a chat line.
    if (CanonicaliseName(name, kNameKeyMode).empty())
        return false;
    // Without a way to ask for the player's name, the comparison runs against an empty string.
    const std::string own = sides && sides->localPlayerName ? sides->localPlayerName() : std::string();
    if (game::NamesEqual(name, own)) {
        Refuse(sides, friends ? kFriendsSelf : kIgnoreSelf, name);
        return false;
    }
    // HasFriend searches the friends and Contains the ignored names. Both results are needed
    // whichever list is meant: one for the entry that is already there, the other for the conflict
    // between the lists.
    const bool onFriends = lists && lists->HasFriend(name);
    const bool onIgnore = lists && lists->Contains(name);
    if (friends ? onFriends : onIgnore) {
        Refuse(sides, friends ? kFriendsAlready : kIgnoreAlready, name);
        return false;
    }
    // Reached only when the name is not yet on the wanted list, so a name on both lists gets the
    // "already" text above.
    if (friends ? onIgnore : onFriends) {
        Refuse(sides, friends ? kFriendsIgnoredFirst : kIgnoreFriendFirst, name);
        return false;
    }
    return true;
}

// The request carries the name as the script gave it, not its canonical form.
const ScriptError& AddFriend(Client&, ScriptState& state)
{
    std::string name;
    if (!PopString(state, name))
        return StackFault();
    // An empty name is dropped without a chat line. The friend is not added here; the local list
    // stays as it is until something else updates it.
    if (!name.empty() && MayRequestAdd(state, name, true)) {
        ClientMessageBody body;
        body.Text(name);
        body.Send(GetCommandSides(state), kFriendAddMessage, 1);
    }
    return game::kScriptContinue;
}

// Both forms send the same message and differ in the byte after the name, 1 or 0.
template <bool Flagged>
const ScriptError& AddIgnored(Client&, ScriptState& state)
{
    std::string name;
    if (!PopString(state, name))
        return StackFault();
    if (!name.empty() && MayRequestAdd(state, name, false)) {
        ClientMessageBody body;
        body.Text(name);
        body.Byte(Flagged ? 1 : 0);
        body.Send(GetCommandSides(state), kIgnoreAddMessage, 1);
    }
    return game::kScriptContinue;
}

// Drops the first entry the name matches at once (the server's list follows), refreshes the friend
// marks, and sends the name as the script passed it.
template <class Entry>
const ScriptError& RemoveEntry(ScriptState& state, std::vector<Entry> game::SocialList::*list, std::int32_t opcode)
{
    std::string name;
    if (!PopString(state, name))
        return StackFault();
    game::SocialList* lists = Lists(state);
    // The name is popped by now, so these cases end quietly with the stack as the script expects
    // it.
    if (!lists || name.empty() || CanonicaliseName(name, kNameKeyMode).empty())
        return game::kScriptContinue;
    std::vector<Entry>& entries = lists->*list;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        // Compares through NamesEqual, so the spelling in the list may differ from the script's.
        // If no entry matches, nothing is sent.
        if (!game::NamesEqual(it->name, name))
            continue;
        // Erasing invalidates the iterator, so the loop has to end with the break below and must
        // not go on to the next entry.
        entries.erase(it);
        // Needs no null test: the list was reached through these same sides.
        CommandSides* sides = GetCommandSides(state);
        // Called after the erase, so that whoever listens sees the list without the entry.
        if (sides->socialListChanged)
            sides->socialListChanged();
        ClientMessageBody body;
        body.Text(name);
        body.Send(sides, opcode, 1);
        break;
    }
    return game::kScriptContinue;
}

// RemoveEntry deduces the entry type from the member pointer, so list and message number are all
// that differ between the two removals.
const ScriptError& RemoveFriend(Client&, ScriptState& state)
{
    return RemoveEntry(state, &game::SocialList::friends, kFriendRemoveMessage);
}

const ScriptError& RemoveIgnored(Client&, ScriptState& state)
{
    return RemoveEntry(state, &game::SocialList::ignores, kIgnoreRemoveMessage);
}

const ScriptError& SetFriendRank(Client&, ScriptState& state)
{
    std::int32_t rank = 0;
    std::string name;
    // The rank is only counted here, so a missing rank or name faults before anything is popped.
    if (!HasInts(state, 1) || !PopString(state, name))
        return StackFault();
    PopInt(state, rank);
    ClientMessageBody body;
    // Name first, then the rank as one byte. The rank held in the local list is not touched here.
    body.Text(name);
    body.Byte(rank);
    body.Send(GetCommandSides(state), kFriendRankMessage, 1);
    return game::kScriptContinue;
}

// The friend's note goes after the name, the ignored entry's before it.
template <bool Friend>
const ScriptError& SetNote(Client&, ScriptState& state)
{
    std::string note;
    std::string name;
    // Both strings are checked first, so the two pops below cannot fail halfway. The note is on
    // top, the name under it.
    if (!TopStringsAreStrings(state, 2))
        return StackFault();
    PopString(state, note);
    PopString(state, name);
    ClientMessageBody body;
    if (Friend) {
        body.Text(name);
        body.Text(note, kNoteBytes);
    } else {
        // The order of the fields belongs to the message: swapping them would make the receiver
        // read the note as the name.
        body.Text(note, kNoteBytes);
        body.Text(name);
    }
    body.Send(GetCommandSides(state), Friend ? kFriendTextMessage : kIgnoreTextMessage, 1);
    return game::kScriptContinue;
}

// Answers with the same codes as FriendCount, -2 and -1, while the list is not there yet.
const ScriptError& IgnoreCount(Client&, ScriptState& state)
{
    const game::SocialList* lists = Lists(state);
    return PushIntResult(state, ListCountOf(lists, lists ? lists->ignores.size() : 0));
}

// Works as FriendNames does and shares PushNames, so the previous name is on top here too.
const ScriptError& IgnoredNames(Client&, ScriptState& state)
{
    const game::IgnoreRecord* entry = nullptr;
    if (!PopIgnored(state, entry))
        return StackFault();
    return PushNames(state, entry ? &entry->name : nullptr, entry ? &entry->previousName : nullptr);
}

// Pushes the name alone, one string where IgnoredNames pushes two.
const ScriptError& IgnoredName(Client&, ScriptState& state)
{
    const game::IgnoreRecord* entry = nullptr;
    if (!PopIgnored(state, entry))
        return StackFault();
    return PushStringResult(state, entry ? entry->name : std::string());
}

const ScriptError& IgnoredText(Client&, ScriptState& state)
{
    const game::IgnoreRecord* entry = nullptr;
    if (!PopIgnored(state, entry))
        return StackFault();
    // An invalid index and an entry whose text is empty give the same answer.
    return PushStringResult(state, entry ? entry->thirdText : std::string());
}

// An invalid index reads as a flag that is not set.
const ScriptError& IgnoredFlag(Client&, ScriptState& state)
{
    const game::IgnoreRecord* entry = nullptr;
    if (!PopIgnored(state, entry))
        return StackFault();
    return PushIntResult(state, entry && entry->flag ? 1 : 0);
}

// Goes through the same search as IgnoreIndexOf, so the two commands agree on every name.
const ScriptError& IgnoreContains(Client&, ScriptState& state)
{
    std::string name;
    if (!PopString(state, name))
        return StackFault();
    return PushIntResult(state, IgnoredIndexOf(Lists(state), name) != -1 ? 1 : 0);
}

const ScriptError& IgnoreIndexOf(Client&, ScriptState& state)
{
    std::string name;
    if (!PopString(state, name))
        return StackFault();
    // Pushes -1 when there is no list, no match or no canonical form; the script cannot tell these
    // apart.
    return PushIntResult(state, IgnoredIndexOf(Lists(state), name));
}

}  // namespace

// Binds each handler to its opcode. The field templates appear once per record field, so a new
// field needs only another line here. SetNote is bound as true for friends and false for ignored
// names, AddIgnored as the value of its extra byte.
void RegisterFriendsIgnoreListCommands(CommandTable& table)
{
    Register(table, 446, &FriendCount);
    Register(table, 2062, &FriendNames);
    Register(table, 1401, &FriendValue<&game::FriendRecord::world>);
    Register(table, 1498, &FriendText<&game::FriendRecord::lastText>);
    Register(table, 962, &FriendText<&game::FriendRecord::worldText>);
    Register(table, 529, &FriendValue<&game::FriendRecord::rank>);
    Register(table, 409, &FriendValue<&game::FriendRecord::extra>);
    Register(table, 1298, &FriendValue<&game::FriendRecord::value>);
    Register(table, 166, &FriendFlag<&game::FriendRecord::flagA>);
    Register(table, 1072, &FriendFlag<&game::FriendRecord::flagB>);
    Register(table, 1505, &FriendContains);
    Register(table, 944, &FriendIndexOf);
    Register(table, 134, &AddFriend);
    Register(table, 1322, &RemoveFriend);
    Register(table, 959, &SetFriendRank);
    Register(table, 1601, &SetNote<true>);
    Register(table, 764, &IgnoreCount);
    Register(table, 1558, &IgnoredNames);
    Register(table, 1166, &IgnoredName);
    Register(table, 893, &IgnoredText);
    Register(table, 158, &IgnoredFlag);
    Register(table, 595, &IgnoreContains);
    Register(table, 1901, &IgnoreIndexOf);
    Register(table, 306, &AddIgnored<false>);
    Register(table, 2172, &AddIgnored<true>);
    Register(table, 1216, &RemoveIgnored);
    Register(table, 814, &SetNote<false>);
}

}  // namespace kor::opcode
