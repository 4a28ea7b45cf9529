/*
 * Keeps the friend and ignore lists and the delayed notices about friends logging in and out.
 * ApplyFriend and ApplyIgnore update, rename or add entries; a friend's change of world also
 * queues a notice, which TickNotices later turns into a chat line and removes. Names are mostly
 * compared through a canonical key, and an empty key matches nothing. The notices depend on
 * regular TickNotices calls with the same clock in seconds that ApplyFriend was given.
 */
#include "game/forgeline5/social/SocialList.h"

#include "core/text/NameKey.h"
#include "game/forgeline5/net/Readers.h"
#include "game/forgeline5/net/social/ChatHistory.h"

#include <algorithm>
#include <array>

namespace kor::game {
namespace {

constexpr std::int32_t kNameKeyMode = 1;
constexpr std::int64_t kNoticeDelaySeconds = 5;
constexpr std::int32_t kNoticeChatType = 5;
constexpr std::int32_t kListsLoginScreen = 10;

struct NoticeTexts {
    std::string_view loggedIn;
    std::string_view loggedOut;
};
// Indexed by language number. Languages 4 and 5 have no text, so their notice shows the name
// alone.
constexpr std::array<NoticeTexts, 7> kNoticeTexts{{
    {" has logged in.", " has logged out."},
    {" loggt sich ein.", " loggt sich aus."},
    {" s'est connect\u00e9.", " s'est d\u00e9connect\u00e9."},
    {" entrou no jogo.", " saiu do jogo."},
    {"", ""},
    {"", ""},
    {" se ha conectado.", " se ha desconectado."},
}};

// The entry's current name, failing that its previous name, equals the name.
template <class Entry>
bool ListHolds(const std::vector<Entry>& entries, std::string_view name)
{
    // NamesEqual would reject such a name for every entry anyway; this saves the scan.
    if (CanonicaliseName(name, kNameKeyMode).empty())
        return false;
    return std::any_of(entries.begin(), entries.end(), [name](const Entry& entry) {
        return NamesEqual(name, entry.name) || NamesEqual(name, entry.previousName);
    });
}

}  // namespace

// Compares two names by canonical key. Two names without a key are not equal, not even to each
// other.
bool NamesEqual(std::string_view a, std::string_view b)
{
    const std::string keyA = CanonicaliseName(a, kNameKeyMode);
    const std::string keyB = CanonicaliseName(b, kNameKeyMode);
    if (keyA.empty() || keyB.empty())
        return false;
    // A name starting with # is matched character for character, so two that share a key but are
    // written differently stay distinct.
    if ((!a.empty() && a.front() == '#') || (!b.empty() && b.front() == '#'))
        return a == b;
    return keyA == keyB;
}

// Tells whether later belongs ahead of earlier: friends on the current world first, then others
// online, then those with firstFlag, then secondFlag. On world 301, friends on 0, 302 and 301 come
// out as 301, 302, 0. Equal keys answer false both ways, as a sort's comparison requires.
bool FriendSortsBefore(const FriendSortKey& later, const FriendSortKey& earlier, std::int32_t currentWorld)
{
    // An offline friend is on no world, also while the client itself is on none (the lobby).
    const bool laterHere = later.world != 0 && later.world == currentWorld;
    const bool earlierHere = earlier.world != 0 && earlier.world == currentWorld;
    if (laterHere != earlierHere)
        return laterHere;
    const bool laterOnline = later.world != 0;
    const bool earlierOnline = earlier.world != 0;
    if (laterOnline != earlierOnline)
        return laterOnline;
    if (later.firstFlag != earlier.firstFlag)
        return later.firstFlag;
    return later.secondFlag && !earlier.secondFlag;
}

std::string_view FriendNoticeText(std::int32_t language, bool loggedIn)
{
    if (language < 0 || static_cast<std::size_t>(language) >= kNoticeTexts.size())
        return {};
    const NoticeTexts& texts = kNoticeTexts[static_cast<std::size_t>(language)];
    return loggedIn ? texts.loggedIn : texts.loggedOut;
}

// Answers true when the notice is finished and can be removed, whether or not a line was written.
bool TickFriendNotice(const FriendNotice& notice, std::int64_t nowSeconds, std::int32_t language,
                      ChatHistory* history)
{
    // The notice waits until more than five seconds have passed: one made at 100 is still held at
    // 105 and goes out at 106.
    if (notice.time >= nowSeconds - kNoticeDelaySeconds)
        return false;
    // A negative world, or no history to write to, ends the notice silently.
    if (notice.world >= 0 && history) {
        ChatLine line;
        line.type = kNoticeChatType;
        // The name is the server's text: escaped, it cannot bring tags of its own into the line.
        text::EscapeMarkup(line.text, notice.name);
        line.text += FriendNoticeText(language, notice.world > 0);
        history->Add(std::move(line));
    }
    return true;
}

// Looks in the ignore list, where HasFriend looks in the friends.
bool SocialList::Contains(std::string_view name) const { return ListHolds(ignores, name); }

bool SocialList::HasFriend(std::string_view name) const { return ListHolds(friends, name); }

// Updates the friend of the same name, or renames the one known by the record's previous name, or
// else appends the record while there is room. With renameOnly the match by current name is
// skipped.
void SocialList::ApplyFriend(FriendRecord record, bool renameOnly, std::int64_t nowSeconds)
{
    const std::string previousKey = CanonicaliseName(record.previousName, kNameKeyMode);
    for (FriendRecord& entry : friends) {
        if (!renameOnly && entry.name == record.name) {
            if (entry.world != record.world) {
                const bool online = record.world != 0;
                // A waiting notice of the opposite kind is removed instead of a second one being
                // added. A friend who drops from world 301 to 0 and returns before the notice is
                // shown thus causes no chat line.
                const auto opposite = [&](const FriendNotice& notice) {
                    return notice.name == record.name && (online ? notice.world == 0 : notice.world != 0);
                };
                if (std::erase_if(notices, opposite) == 0)
                    notices.push_back({nowSeconds, record.name, record.world});
            }
            // Must come after the notice code, which still needs the record's name and the entry's
            // old world.
            entry = std::move(record);
            return;
        }
        // An empty key is no name: an empty previous name renames nobody.
        if (!previousKey.empty() && previousKey == CanonicaliseName(entry.name, kNameKeyMode)) {
            // A rename replaces the two names only; the world and flags of the entry stay.
            entry.name = std::move(record.name);
            entry.previousName = std::move(record.previousName);
            return;
        }
    }
    if (friends.size() < kMaxEntries)
        friends.push_back(std::move(record));
}

// Overwrites the first entry that matches by name or, when renames is set, by the previous name.
// Otherwise the record is appended; a full list drops new records but still takes updates.
void SocialList::ApplyIgnore(IgnoreRecord record, bool renames)
{
    for (IgnoreRecord& entry : ignores) {
        if ((renames && NamesEqual(record.previousName, entry.name)) || NamesEqual(record.name, entry.name)) {
            entry.name = std::move(record.name);
            entry.previousName = std::move(record.previousName);
            entry.thirdText = std::move(record.thirdText);
            return;
        }
    }
    if (ignores.size() < kMaxEntries)
        ignores.push_back(std::move(record));
}

void SocialList::SortFriends(std::int32_t currentWorld)
{
    SortFriendsStable(friends, currentWorld, [](const FriendRecord& entry) {
        return FriendSortKey{entry.world, entry.flagA, entry.flagB};
    });
}

void SocialList::TickNotices(std::int64_t nowSeconds, std::int32_t language, ChatHistory* history)
{
    // The test also writes the chat line. That works because erase_if runs it exactly once for
    // each notice.
    std::erase_if(notices, [&](const FriendNotice& notice) {
        return TickFriendNotice(notice, nowSeconds, language, history);
    });
}

void SocialList::OnMainStateChanged(std::int32_t oldState, std::int32_t)
{
    // The lists are emptied on leaving this state, not on entering it; the new state does not
    // matter.
    if (oldState != kListsLoginScreen)
        return;
    friends.clear();
    ignores.clear();
}

// The player's own name counts as a match too. Without a session, or for a name with no key, the
// answer is false.
bool NameMatchesFriend(const SocialList& list, std::string_view name, bool hasSession, std::string_view ownName)
{
    if (!hasSession || CanonicaliseName(name, kNameKeyMode).empty())
        return false;
    if (NamesEqual(name, ownName))
        return true;
    return list.HasFriend(name);
}

}  // namespace kor::game
