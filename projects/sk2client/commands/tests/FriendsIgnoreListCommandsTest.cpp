/*
 * Exercises the script commands that read, add to and remove from the friends and ignore lists.
 * Each test runs opcodes against the lists in m_social, then checks the stacks, the chat history
 * for refusal texts and m_sent for outgoing requests. An add either shows a refusal or sends a
 * request, or does neither when the name is unusable, while a removal also edits the list itself.
 */
#include "sk2client/commands/tests/ChatSocialWorld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kor::opcode::testing {
namespace {

using game::ScriptError;

class FriendsIgnoreCommandsTest : public ChatSocialWorld {
protected:
    void SetUp() override
    {
        m_social.state = game::SocialList::kLoaded;
        // The two friends differ in every field, and their two flags are opposite, so a read of
        // the wrong entry or the wrong flag shows up. Bo's -1 also tells a stored value from the 0
        // answered for an index outside the list.
        m_social.friends = {{"Anna", "Old Anna", 5, "World 5", 3, 7, true, false, 9, "note"}, {"Bo", "", 0, "", 0, -1, false, true, 0, ""}};
        m_social.ignores = {{"Pest", "Old Pest", "third", true}};
    }
    // The text of the newest chat line, which must be of the refusal type.
    std::string LastRefusal()
    {
        const game::ChatMessage* line = m_history.ById(m_history.LatestId());
        // The marker differs from the empty refusal text that languages 4 and 5 expect, so an
        // empty history can't pass for a blank line.
        if (!line)
            return "<none>";
        EXPECT_EQ(line->type, 4);
        return line->text;
    }
};

TEST_F(FriendsIgnoreCommandsTest, ListReads)
{
    // Index 2 is one past the last friend and answers 0 or blanks instead of failing. Lookups by
    // name ignore a leading image tag, so "<img=0>Bo" finds index 1. Case matters to 944 but not
    // to 1901 or 595, and a name that isn't found, or can't be used, gives -1 as an index.
    const CommandRow rows[] = {
        {446, 0, {}, 0, {{2}}},
        {2062, 0, {{0}}, 0, {{}, {"Anna", "Old Anna"}}},
        {2062, 0, {{2}}, 0, {{}, {"", ""}}},
        {1401, 0, {{0}}, 0, {{5}}},
        {962, 0, {{0}}, 0, {{}, {"World 5"}}},
        {962, 0, {{2}}, 0, {{}, {""}}},
        {1498, 0, {{0}}, 0, {{}, {"note"}}},
        {529, 0, {{0}}, 0, {{3}}},
        {409, 0, {{1}}, 0, {{-1}}},
        {409, 0, {{2}}, 0, {{0}}},
        {1298, 0, {{0}}, 0, {{9}}},
        {166, 0, {{0}}, 0, {{1}}},
        {1072, 0, {{1}}, 0, {{1}}},
        {1505, 0, {{}, {"<img=1>Old Anna"}}, 0, {{1}}},
        {1505, 0, {{}, {"<img=2>Anna"}}, 0, {{0}}},
        {944, 0, {{}, {"<img=0>Bo"}}, 0, {{1}}},
        {944, 0, {{}, {"bo"}}, 0, {{-1}}},  // byte for byte
        {764, 0, {}, 0, {{1}}},
        {1558, 0, {{0}}, 0, {{}, {"Pest", "Old Pest"}}},
        {1166, 0, {{0}}, 0, {{}, {"Pest"}}},
        {893, 0, {{0}}, 0, {{}, {"third"}}},
        {158, 0, {{0}}, 0, {{1}}},
        {158, 0, {{-1}}, 0, {{0}}},
        {1901, 0, {{}, {"<img=1>PEST"}}, 0, {{0}}},
        {595, 0, {{}, {"pest"}}, 0, {{1}}},
        {595, 0, {{}, {"Old Pest"}}, 0, {{0}}},
        {1901, 0, {{}, {"bad\xff"}}, 0, {{-1}}},
    };
    for (const CommandRow& row : rows)
        RunRow(row);
    // Before the list arrives, and while it loads.
    for (const auto& [state, count] : {std::pair{game::SocialList::kNotLoaded, -2}, std::pair{game::SocialList::kLoading, -1}}) {
        // The entries stay in m_social, so the state alone decides these answers. Both counts turn
        // into the negative code, and reads of index 0 behave as if the entry were absent, still
        // pushing as many values as usual.
        m_social.state = state;
        RunRow({446, 0, {}, 0, {{count}}});
        RunRow({764, 0, {}, 0, {{count}}});
        RunRow({409, 0, {{0}}, 0, {{0}}});
        RunRow({2062, 0, {{0}}, 0, {{}, {"", ""}}});
    }
}

// Every refusal in every language, at 399 and 400 entries, with the limit flag clear and set: only
// a full list refuses for its size; the request carries the name as the script gave it.
TEST_F(FriendsIgnoreCommandsTest, AddRefusals)
{
    // The expected texts of one language. The two "full" pairs are indexed by the limit flag,
    // clear then set; the other pairs by the list being added to, friends then ignore.
    struct Language {
        std::int32_t id;
        const char* friendsFull[2];
        const char* ignoreFull[2];
        const char* self[2];
        const char* already[2];
        const char* removeFirst[2];
    };
    // Accented letters are written as UTF-8 bytes. Some literals are split after an escape because
    // a hex escape would otherwise swallow a following letter such as "a" as another digit.
    // Languages 4 and 5 have no texts, so their refusals are blank lines.
    const Language languages[] = {
        {0, {"Your friends list is full (200 names maximum)", "Your friends list is full (400 names maximum)"},
         {"Your ignore list is full. Max of 100 users.", "Your ignore list is full. Max of 400 users."},
         {"You can't add yourself to your own friends list.", "You can't add yourself to your own ignore list."},
         {"Anna is already on your friends list.", "Pest is already on your ignore list."},
         {"Please remove Pest from your ignore list first.", "Please remove Anna from your friends list first."}},
        {1, {"Deine Freunde-Liste ist voll, du hast das Maximum von 200 erreicht.",
             "Deine Freunde-Liste ist voll, du hast das Maximum von 400 erreicht."},
         {"Deine Ignorieren-Liste ist voll, du hast das Maximum von 100 erreicht.",
          "Deine Ignorieren-Liste ist voll, du hast das Maximum von 400 erreicht."},
         {"Du kannst dich nicht selbst zu deiner Freunde-Liste hinzuf\xc3\xbcgen.",
          "Du kannst dich nicht selbst zu deiner Ignorieren-Liste hinzuf\xc3\xbcgen."},
         {"Anna steht bereits auf deiner Freunde-Liste.", "Pest steht bereits auf deiner Ignorieren-Liste."},
         {"Bitte entferne Pest zuerst von deiner Ignorieren-Liste.", "Bitte entferne Anna zuerst von deiner Freunde-Liste."}},
        {2, {"Votre liste d'amis est pleine (200 noms maximum).", "Votre liste d'amis est pleine (400 noms maximum)."},
         {"Votre liste noire est pleine (100 noms maximum).", "Votre liste noire est pleine (400 noms maximum)."},
         {"Vous ne pouvez pas vous ajouter \xc3\xa0 votre propre liste d'amis.",
          "Vous ne pouvez pas vous ajouter \xc3\xa0 votre propre liste noire."},
         {"Anna est d\xc3\xa9j\xc3\xa0 dans votre liste d'amis.", "Pest est d\xc3\xa9j\xc3\xa0 dans votre liste noire."},
         {"Veuillez d'abord retirer Pest de votre liste noire.", "Veuillez d'abord retirer Anna de votre liste d'amis."}},
        {3, {"Sua lista de amigos est\xc3\xa1 cheia (m\xc3\xa1ximo de 200 nomes).",
             "Sua lista de amigos est\xc3\xa1 cheia (m\xc3\xa1ximo de 400 nomes)."},
         {"Sua lista de ignorados est\xc3\xa1 cheia (m\xc3\xa1ximo de 100 nomes).",
          "Sua lista de ignorados est\xc3\xa1 cheia (m\xc3\xa1ximo de 400 nomes)."},
         {"Voc\xc3\xaa n\xc3\xa3o pode adicionar a si mesmo \xc3\xa0 sua lista de amigos.",
          "Voc\xc3\xaa n\xc3\xa3o pode adicionar a si mesmo \xc3\xa0 sua lista de ignorados."},
         {"Anna j\xc3\xa1 est\xc3\xa1 na sua lista de amigos.", "Pest j\xc3\xa1 est\xc3\xa1 na sua lista de ignorados."},
         {"Remova Pest da sua lista de ignorados primeiro.", "Remova Anna da sua lista de amigos primeiro."}},
        {4, {"", ""}, {"", ""}, {"", ""}, {"", ""}, {"", ""}},
        {5, {"", ""}, {"", ""}, {"", ""}, {"", ""}, {"", ""}},
        {6, {"Tu lista de amigos est\xc3\xa1 llena (m\xc3\xa1ximo de 200 nombres).",
             "Tu lista de amigos est\xc3\xa1 llena (m\xc3\xa1ximo de 400 nombres)."},
         {"Tu lista de ignorados est\xc3\xa1 llena (m\xc3\xa1ximo de 100 nombres).",
          "Tu lista de ignorados est\xc3\xa1 llena (m\xc3\xa1ximo de 400 nombres)."},
         {"No puedes a\xc3\xb1" "adirte a tu propia lista de amigos.", "No puedes a\xc3\xb1" "adirte a tu propia lista de ignorados."},
         {"Anna ya est\xc3\xa1 en tu lista de amigos.", "Pest ya est\xc3\xa1 en tu lista de ignorados."},
         {"Primero elimina a Pest de tu lista de ignorados.", "Primero elimina a Anna de tu lista de amigos."}},
    };
    // Runs an add that must be turned down and answers the text shown. The command still pops the
    // name and pushes nothing, and clearing m_sent first ties the emptiness check to this one
    // call.
    const auto refused = [this](std::uint16_t opcode, const std::string& name) {
        m_sent.clear();
        RunRow({opcode, 0, {{}, {name}}, 0, {}});
        EXPECT_TRUE(m_sent.empty());
        return LastRefusal();
    };
    game::FriendRecord filler;
    // A name that none of the adds use, so the padding can't cause an "already listed" refusal.
    filler.name = "Filler";
    game::IgnoreRecord ignoredFiller;
    ignoredFiller.name = "Filler";
    // Copies for undoing the padding after each language.
    const std::vector<game::FriendRecord> friends = m_social.friends;
    const std::vector<game::IgnoreRecord> ignores = m_social.ignores;
    for (const Language& l : languages) {
        SCOPED_TRACE(l.id);
        m_language = l.id;
        for (const bool extended : {false, true}) {
            m_extended = extended;
            // Resizing pads after the existing entries, so Anna, Bo and Pest stay on their lists.
            // "New" is on neither list, which leaves size as the only ground for refusal.
            m_social.friends.resize(400, filler);
            m_social.ignores.resize(400, ignoredFiller);
            EXPECT_EQ(refused(134, "New"), l.friendsFull[extended]);
            EXPECT_EQ(refused(306, "New"), l.ignoreFull[extended]);
            EXPECT_EQ(refused(2172, "New"), l.ignoreFull[extended]);
        }
        // One entry below the limit, so the checks on the name itself decide. The flag is clear
        // here, yet 399 entries don't count as full: it changes the number in the text, not the
        // size that refuses.
        m_social.friends.resize(399, filler);
        m_social.ignores.resize(399, ignoredFiller);
        m_extended = false;
        // Both spellings are taken as the player's own name, so case and an underscore in place of
        // a space make no difference.
        EXPECT_EQ(refused(134, "self name"), l.self[0]);
        EXPECT_EQ(refused(306, "Self_Name"), l.self[1]);
        EXPECT_EQ(refused(134, "Anna"), l.already[0]);
        EXPECT_EQ(refused(2172, "Pest"), l.already[1]);
        // A name can't be on both lists: Pest is ignored and can't become a friend until removed
        // there, and the next line checks the reverse.
        EXPECT_EQ(refused(134, "Pest"), l.removeFirst[0]);
        EXPECT_EQ(refused(2172, "Anna"), l.removeFirst[1]);
        m_social.friends = friends;
        m_social.ignores = ignores;
    }
    // Room left: the request goes with the name as given, nothing is shown.
    m_social.friends.resize(399, filler);
    // Drops the refusals shown so far, so that a latest id of -1 afterwards proves that these adds
    // showed nothing.
    m_history.Clear();
    RunRow({134, 0, {{}, {" New-One"}}, 0, {}});
    RunRow({306, 0, {{}, {"Newer"}}, 0, {}});
    RunRow({2172, 0, {{}, {"Newer"}}, 0, {}});
    RunRow({134, 0, {{}, {""}}, 0, {}});
    RunRow({134, 0, {{}, {"far too long a name"}}, 0, {}});  // no name key: nothing at all
    EXPECT_EQ(m_history.LatestId(), -1);
    // The first byte counts what follows: " New-One" is eight characters plus the closing zero,
    // hence 9. The ignore request has one more byte, 0 from opcode 306 and 1 from 2172, so "Newer"
    // gives 5 + 1 + 1 = 7. The empty and overlong names add no message.
    EXPECT_EQ(m_sent, (std::vector<SentMessage>{{12, {9, ' ', 'N', 'e', 'w', '-', 'O', 'n', 'e', 0}},
                                                {63, {7, 'N', 'e', 'w', 'e', 'r', 0, 0}},
                                                {63, {7, 'N', 'e', 'w', 'e', 'r', 0, 1}}}));
}

// A removal drops the entry at once, refreshes the friend marks and sends the name as given.
TEST_F(FriendsIgnoreCommandsTest, Removals)
{
    // A name that isn't on the list, or is empty, must cause neither a request nor a refresh.
    RunRow({1322, 0, {{}, {"nobody"}}, 0, {}});
    RunRow({1322, 0, {{}, {""}}, 0, {}});
    EXPECT_TRUE(m_sent.empty());
    EXPECT_EQ(m_markRefreshes, 0);
    // The match ignores case, but the request below carries "ANNA" as typed, not the stored
    // "Anna".
    RunRow({1322, 0, {{}, {"ANNA"}}, 0, {}});
    ASSERT_EQ(m_social.friends.size(), 1u);
    EXPECT_EQ(m_social.friends[0].name, "Bo");
    EXPECT_EQ(m_markRefreshes, 1);
    RunRow({1216, 0, {{}, {"pest"}}, 0, {}});
    EXPECT_TRUE(m_social.ignores.empty());
    // Each length is four letters plus the closing zero. The two misses at the start left nothing
    // here.
    EXPECT_EQ(m_sent, (std::vector<SentMessage>{{99, {5, 'A', 'N', 'N', 'A', 0}}, {79, {5, 'p', 'e', 's', 't', 0}}}));
}

}  // namespace
}  // namespace kor::opcode::testing
