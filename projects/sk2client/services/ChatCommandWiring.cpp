/*
 * Fills in the chat and social entries of the script commands' sides from the host's parts. Parts
 * come to exist at different times, so BindChatSocialSides is meant to be called repeatedly: each
 * group of entries has one pointer that marks it as bound, and a group whose part is missing is
 * tried again on the next call. The bound functions look up the login and the definitions when
 * they run, while the histories and lists are bound as plain pointers into their parts.
 */
#include "sk2client/services/ChatCommandWiring.h"

#include "console/DevConsole.h"
#include "core/log/Logger.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "sk2client/login/LoginReplyData.h"
#include "sk2client/services/ChatSide.h"
#include "sk2client/services/GameSubsystem.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/services/SocialSide.h"

#include <string>

namespace kor {
namespace {

// Null both without the login part and before it has a session; callers treat the two alike.
const game::AccountSession* SignedInSession(ShellHost& host)
{
    auto* login = host.PartAs<LoginManagerPart>(ClientPart::LoginManager);
    return login ? login->GetAccountSession() : nullptr;
}

// The quick-chat stores once the definitions have loaded; null before.
config::DefinitionManager* LoadedQuickChat(ShellHost& host)
{
    auto* part = host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
    // Readiness is checked before the manager is asked for, and both quick-chat stores must exist,
    // so callers may use either without a check of their own.
    config::DefinitionManager* manager = part && part->IsReady() ? part->GetManager() : nullptr;
    return manager && manager->GetQuickChatPhrases() && manager->GetQuickChatCategories() ? manager : nullptr;
}

}  // namespace

bool ChatSendAllowed(ShellHost& host)
{
    const game::AccountSession* session = SignedInSession(host);
    // No session, or an account value other than 0, opens the gate before the flags or the world
    // are looked at.
    if (!session || session->accountValue1 != 0)
        return true;
    auto* login = host.PartAs<LoginManagerPart>(ClientPart::LoginManager);
    const game::WorldFlags* world = login ? login->GetWorldFlags() : nullptr;
    // For account value 0, accountFlag1 set with accountFlag3 clear closes the gate; with both set
    // it stays open, unless the world's flag is set, which closes it whatever the account flags
    // are.
    return !((session->accountFlag1 && !session->accountFlag3) || (world && world->worldFlag));
}

void BindChatSocialSides(opcode::CommandSides& sides, ShellHost& host, text::EmojiTable& emoji)
{
    // The emoji pointer marks this whole group as bound. An entry added to the group belongs
    // inside this block; a caller that had set the pointer itself would get none of these
    // functions.
    if (!sides.emoji) {
        sides.emoji = &emoji;
        sides.chatAllowed = [&host] { return ChatSendAllowed(host); };
        sides.localPlayerName = [&host] { return LocalPlayerName(host); };
        // Without a session the answer is false, so the extended limits need a signed-in member.
        sides.extendedLimits = [&host] {
            const game::AccountSession* session = SignedInSession(host);
            return session && session->memberFlag;
        };
        sides.socialListChanged = [&host] { RefreshFriendMarks(host); };
        // The console window takes no script input in the live environment; its lines go to the log.
        sides.enableConsoleSnow = [&host] {
            if (auto* part = host.PartAs<ConsolePart>(ClientPart::Console); part && part->GetConsole())
                part->GetConsole()->SetSnow(true);
        };
        sides.consolePrint = [](std::int32_t kind, std::string_view text) {
            core::Logger::Get().Write("console line (" + std::to_string(kind) + "): " + std::string(text), kLogInfo);
        };
        // Gives an empty pointer until the definitions have loaded; chatCategory does the same.
        sides.chatPhrase = [&host](std::int32_t id) {
            config::DefinitionManager* manager = LoadedQuickChat(host);
            return manager ? manager->GetQuickChatPhrases()->Get(id) : shared_ptr<config::QuickChatPhraseType>();
        };
        sides.chatCategory = [&host](std::int32_t id) {
            config::DefinitionManager* manager = LoadedQuickChat(host);
            return manager ? manager->GetQuickChatCategories()->Get(id) : shared_ptr<config::QuickChatCategoryType>();
        };
    }
    // chatHistory marks the history, the search and the search function together, so all three
    // must be set in this block.
    if (!sides.chatHistory)
        if (auto* part = host.PartAs<ChatHistoryPart>(ClientPart::ChatHistory)) {
            sides.chatHistory = &part->GetHistory();
            sides.phraseSearch = &part->GetQuickChatSearch();
            // The search pointer is copied into the function, while the phrases are fetched anew
            // on each call. A query before the definitions have loaded finds 0.
            sides.searchPhrases = [&host, search = sides.phraseSearch](std::string_view query) {
                config::DefinitionManager* manager = LoadedQuickChat(host);
                return manager ? search->Search(query, *manager->GetQuickChatPhrases()) : 0;
            };
        }
    // A plain pointer into the part, never cleared here, so the part must live as long as sides is
    // in use; the same goes for the history and the relation lists.
    if (!sides.socialList)
        if (auto* part = host.PartAs<SocialListsPart>(ClientPart::SocialLists))
            sides.socialList = &part->GetList();
    // chatChannel also stands for clanLists, which is bound along with it.
    if (!sides.chatChannel)
        if (auto* part = host.PartAs<PlayerRelationListsPart>(ClientPart::PlayerRelationLists)) {
            sides.chatChannel = &part->GetChannel();
            sides.clanLists = &part->GetClans();
        }
}

}  // namespace kor
