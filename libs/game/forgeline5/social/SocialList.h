#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kor::game {

class ChatHistory;

// The one comparison of two player names: names starting with '#' compare byte for byte, others by
// their name keys (CanonicaliseName, mode 1). A name whose key is empty equals nothing. Any thread.
bool NamesEqual(std::string_view a, std::string_view b);

// Where a friend sorts: on the client's world, on another world, offline; then the first flag, then
// the second flag.
struct FriendSortKey {
    std::int32_t world = 0;  // 0 offline
    bool firstFlag = false;
    bool secondFlag = false;
};
bool FriendSortsBefore(const FriendSortKey& later, const FriendSortKey& earlier, std::int32_t currentWorld);

// A stable insertion sort of friend entries by FriendSortsBefore; key gives an entry's FriendSortKey.
// A list already in order costs one comparison per entry.
template <class Entry, class Key>
void SortFriendsStable(std::vector<Entry>& entries, std::int32_t currentWorld, Key key)
{
    for (std::size_t i = 1; i < entries.size(); ++i) {
        if (!FriendSortsBefore(key(entries[i]), key(entries[i - 1]), currentWorld))
            continue;
        Entry moving = std::move(entries[i]);
        const FriendSortKey movingKey = key(moving);
        std::size_t at = i;
        while (at > 0 && FriendSortsBefore(movingKey, key(entries[at - 1]), currentWorld)) {
            entries[at] = std::move(entries[at - 1]);
            --at;
        }
        entries[at] = std::move(moving);
    }
}

// One friend as the friend records message fills it.
struct FriendRecord {
    std::string name;
    std::string previousName;
    std::int32_t world = 0;  // 0 offline
    std::string worldText;
    std::int32_t rank = 0;
    std::int32_t extra = -1;  // -1 while offline
    bool flagA = false;
    bool flagB = false;
    std::int32_t value = 0;
    std::string lastText;
};

struct IgnoreRecord {
    std::string name;
    std::string previousName;
    std::string thirdText;
    bool flag = false;
};

// A friend who came online (world above 0) or went offline (0); world below 0 shows nothing.
struct FriendNotice {
    std::int64_t time = 0;  // whole seconds of the monotonic clock when noted
    std::string name;
    std::int32_t world = 0;
};

// The text after the friend's name in a notice, by interface language 0 to 6 (4 and 5 have none,
// other languages none either).
std::string_view FriendNoticeText(std::int32_t language, bool loggedIn);

// Files a notice noted at least 5 seconds before now as a chat line of type 5 (the name escaped so
// that it shows as written, then the language's text) and answers true: the caller drops it.
// A newer notice stays (false). Without a history nothing is filed, but the notice still goes.
bool TickFriendNotice(const FriendNotice& notice, std::int64_t nowSeconds, std::int32_t language,
                      ChatHistory* history);

// The friends and ignore lists of the signed-in player, with the loading state, the pending friend
// notices and the second chat mode. Main thread.
class SocialList {
public:
    static constexpr std::size_t kMaxEntries = 400;
    static constexpr std::int32_t kNotLoaded = 0;
    static constexpr std::int32_t kLoading = 1;
    static constexpr std::int32_t kLoaded = 2;

    std::int32_t state = kNotLoaded;
    std::int32_t secondChatMode = 0;
    std::vector<FriendRecord> friends;
    std::vector<IgnoreRecord> ignores;
    std::vector<FriendNotice> notices;

    // The ignore list holds the name as a current or previous name.
    bool Contains(std::string_view name) const;
    // A friend's current or previous name.
    bool HasFriend(std::string_view name) const;

    // One record of the friend records message. A record that is not a rename and names a friend
    // exactly updates it, noting a log-in or log-out when the world changed (or cancelling the
    // opposite pending notice); a record whose previous name has the friend's key renames it; else
    // it is added while there is room.
    void ApplyFriend(FriendRecord record, bool renameOnly, std::int64_t nowSeconds);
    // One record of the ignore records message: a matching entry takes the names and third text
    // (renames also match on the previous name); else it is added while there is room.
    void ApplyIgnore(IgnoreRecord record, bool renames);
    void SortFriends(std::int32_t currentWorld);

    // Files the notices that came due and drops them.
    void TickNotices(std::int64_t nowSeconds, std::int32_t language, ChatHistory* history);

    // Leaving the login screen empties both lists; the state, notices and chat mode stay.
    void OnMainStateChanged(std::int32_t oldState, std::int32_t newState);
};

// Whether a name is the player's own or a friend's. False for a name without a key and without a
// session (hasSession). ownName is the session's display name, else the local player's name.
bool NameMatchesFriend(const SocialList& list, std::string_view name, bool hasSession, std::string_view ownName);

}  // namespace kor::game
