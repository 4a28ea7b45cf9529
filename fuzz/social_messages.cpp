// The social list and player group handlers on arbitrary payloads: byte 0 picks the handler, the
// rest is its payload, cut to the limit of its length field or its fixed size. The lists, clan
// slots and group persist across inputs of one run, so updates meet the records earlier inputs
// made (until every 512th input starts afresh). Checks that nothing reads outside the payload, the
// cursor ends inside it, the lists keep their caps and the owners point into their member lists.
#include "game/forgeline5/config/ValueTypeHandler.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/testing/NullConnectionHost.h"
#include "game/forgeline5/social/ChatChannel.h"
#include "game/forgeline5/social/ClanLists.h"
#include "game/forgeline5/social/PlayerGroup.h"
#include "game/forgeline5/social/SocialList.h"
#include "game/forgeline5/social/SocialMessages.h"
#include "HandlerHarness.h"

#include <memory>

namespace {

class FuzzSocialSink final : public kor::game::SocialMessageSink, public kor::game::PlayerGroupSink {
public:
    FuzzSocialSink()
    {
        kor::config::MakeValueTypeHandlers();
        for (auto& entry : entries) {
            entry.levelCap = 99;
            entry.table = &kor::config::LevelTables::BuiltInTable();
        }
        auto types = [](std::int32_t id) { return kor::config::GetValueTypeHandler(id == 2 ? 2 : id == 1 ? 0 : 99); };
        definitions.stats = entries;
        definitions.groupTypes = types;
        definitions.memberTypes = types;
    }
    kor::game::SocialList* GetSocialList() override { return &list; }
    kor::game::ChatChannel* GetChatChannel() override { return &channel; }
    kor::game::ClanLists* GetClanLists() override { return &clans; }
    kor::game::RecordSlotTable* GetStatusRecords() override { return &records; }
    kor::game::ChangeTracker* GetTracker() override { return nullptr; }
    std::int64_t NowSeconds() override { return ++now; }
    std::int32_t GetCurrentWorld() override { return 1; }
    std::string GetLocalName() override { return "x"; }
    void RefreshFriendFlags() override {}
    kor::game::PlayerGroup* GetGroup() override { return group.get(); }
    void SetGroup(std::unique_ptr<kor::game::PlayerGroup> next) override { group = std::move(next); }
    const kor::game::PlayerGroupDefinitions& GetDefinitions() override { return definitions; }

    kor::config::LevelTables::Entry entries[3];
    kor::game::PlayerGroupDefinitions definitions;
    kor::game::SocialList list;
    kor::game::ChatChannel channel;
    kor::game::ClanLists clans;
    kor::game::RecordSlotTable records;
    std::unique_ptr<kor::game::PlayerGroup> group;
    std::int64_t now = 0;
};

template <class Owned>
void CheckOwner(const Owned& owned)
{
    kor::fuzz::Check(owned.owner >= -1 && owned.owner < static_cast<std::int32_t>(owned.members.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static kor::net::testing::NullConnectionHost host;
    static kor::net::ServerConnection server(host);
    static auto sink = [] {
        auto made = std::make_shared<FuzzSocialSink>();
        kor::game::AttachSocialHandlers(server, made);
        kor::game::AttachPlayerGroupHandlers(server, made);
        return made;
    }();
    // Batches may grow the group without end: every 512 inputs the client starts afresh.
    static int runs = 0;
    if (++runs % 512 == 0) {
        sink->list = {};
        sink->channel.Clear();
        sink->clans.Reset();
        sink->group.reset();
    }
    kor::fuzz::RunPickedHandler(server, data, size);
    kor::fuzz::Check(sink->list.friends.size() <= kor::game::SocialList::kMaxEntries);
    kor::fuzz::Check(sink->list.ignores.size() <= kor::game::SocialList::kMaxEntries);
    for (const auto& settings : {sink->clans.settings[0], sink->clans.settings[1], sink->clans.separateSettings}) {
        if (settings) {
            CheckOwner(*settings);
            kor::fuzz::Check(settings->deputy >= -1 && settings->deputy < static_cast<std::int32_t>(settings->members.size()));
        }
    }
    if (sink->group)
        CheckOwner(*sink->group);
    return 0;
}
