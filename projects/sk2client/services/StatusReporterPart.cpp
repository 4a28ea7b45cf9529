/*
 * Feeds the web status reporter with client data and runs it as a ticked part. Ticks, main state
 * changes and script commands enter through the part and go on to one reporter, which reads the
 * client back through a sources object. A snapshot is collected from the host's parts at the time
 * of the call: variables and varbits by way of the definition manager, then stat levels. A missing
 * part leaves its share of the snapshot empty or zero instead of failing the report.
 */
#include "sk2client/services/StatusReporterPart.h"

#include "sk2client/client/Client.h"
#include "sk2client/commands/opcodes/LoginSides.h"
#include "sk2client/services/ClientServices.h"
#include "sk2client/services/EntityServices.h"
#include "sk2client/services/LoginServices.h"
#include "sk2client/services/MessageCardService.h"
#include "sk2client/services/PlayerStatsPart.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/login/LoginManager.h"
#include "sk2client/web/StatusReporter.h"

#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/DefinitionLists.h"
#include "game/forgeline5/config/DefinitionSource.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/VarDomain.h"
#include "game/forgeline5/config/VarDomainStorage.h"
#include "game/forgeline5/script/ClientVarStore.h"
#include "sk2client/login/ClientVarSync.h"

#include <ctime>

namespace kor {
namespace {

// The reporting domains: the player variables (the server's variable messages write them) and the
// server-kept client variables; their lists gather the ids of the reported variables.
constexpr std::int32_t kPlayerVarDomain = 0;
constexpr std::int32_t kClientVarDomain = 2;
// Key of the list AddVarbits asks the manager for. The result is cast to VarBitList, so a number
// naming another kind of list yields no varbits rather than wrong ones.
constexpr std::int32_t kVarBitConfigType = 69;

// Null when the host has no definition part. The load state is not tested here; the functions
// below return early when the list they need is absent.
config::DefinitionManager* SnapshotDefinitions(ShellHost& host)
{
    auto* definitions = host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
    return definitions ? definitions->GetManager() : nullptr;
}

// The reported variables of a domain that have a definition, with their values in store.
void AddVars(config::DefinitionManager& manager, std::int32_t domainId, game::VarDomainStorage* store,
             std::vector<std::pair<std::int32_t, Variant>>& out)
{
    const config::VarDomain* domain = config::VarDomain::ById(domainId);
    // Without a store there is nothing to read, so out stays untouched instead of being filled
    // with defaults.
    if (!store || !domain)
        return;
    // The domain supplies its own config type, which lets one function serve both domains. The
    // cast passes null through, so an absent list and one of another type end in the same return.
    const auto* list = dynamic_cast<const config::VarTypeList*>(manager.GetList(domain->GetConfigType().typeId));
    if (!list)
        return;
    // An id without a definition is skipped, so out can hold fewer entries than the report list.
    for (const std::int32_t id : list->GetReportIds())
        if (const shared_ptr<config::VarType>& definition = manager.GetVarType(domain, id))
            out.emplace_back(id, store->GetValue(definition));
}

// The reported varbits with their values in the store of their base variable's domain.
void AddVarbits(config::DefinitionManager& manager, game::VarDomainStorage* playerVars,
                game::VarDomainStorage* clientVars, std::vector<std::pair<std::int32_t, std::int32_t>>& out)
{
    const auto* list = dynamic_cast<const config::VarBitList*>(manager.GetList(kVarBitConfigType));
    if (!list)
        return;
    config::ManagerDefinitionSource source(manager);
    for (const std::int32_t id : list->GetFlaggedIds()) {
        const shared_ptr<config::VarBitType> varbit = source.GetVarBit(id);
        if (!varbit)
            continue;
        const shared_ptr<config::VarType>& base = varbit->GetBaseVariable();
        const config::VarDomain* domain = base ? base->GetDomain() : nullptr;
        // Stays null when the base variable is missing, when it lies in another domain, or when
        // the matching store was not supplied; each case reports 0 below.
        game::VarDomainStorage* store = nullptr;
        if (domain && domain->GetId() == kPlayerVarDomain)
            store = playerVars;
        else if (domain && domain->GetId() == kClientVarDomain)
            store = clientVars;
        // Unlike AddVars, a missing store does not drop the entry. Varbit 500 on a player variable
        // is read from playerVars, but with playerVars null it is still sent, as the pair 500 and
        // 0.
        out.emplace_back(id, store ? store->GetVarbit(varbit) : 0);
    }
}

// Keeps no copies: each call asks the client or host again, so answers follow logins and part
// changes. Both are held by reference and must outlive this object.
class ClientStatusSources final : public net::StatusSources {
public:
    ClientStatusSources(Client& client, ShellHost& host) : m_client(client), m_host(host) {}

    std::int32_t GetMainState() const override { return m_host.GetMainState(); }
    // The record and the player entity of its slot.
    bool HasLocalPlayer() const override
    {
        const std::optional<LocalPlayerRecord> record = LocalPlayer();
        EntityServices* entities = m_client.GetServices().entities;
        // The record is tested before it is dereferenced, and a negative index is turned away
        // before the entity lookup. A record whose entity does not exist yet counts as no local
        // player.
        return record && record->playerIndex >= 0 && entities && entities->GetPlayerEntity(record->playerIndex);
    }
    net::StatusSnapshot TakeSnapshot() override { return TakeStatusSnapshot(m_host); }
    // Environment 0 is the live one; 1 and 2 the test and release-candidate ones.
    net::StatusEnvironment GetEnvironment() const override
    {
        switch (m_client.GetEnvironmentValue()) {
        case 0: return net::StatusEnvironment::Live;
        case 1: return net::StatusEnvironment::Qa;
        case 2: return net::StatusEnvironment::Rc;
        // Every other value, negative ones included, is reported as Local.
        default: return net::StatusEnvironment::Local;
        }
    }
    // The account's display name, else the local player entity's name.
    std::string GetDisplayName() const override { return m_client.GetLocalPlayerName(); }
    std::int64_t GetUserId() const override
    {
        auto* login = m_host.PartAs<LoginManagerPart>(ClientPart::LoginManager);
        const game::LoginManager* manager = login ? login->GetManager() : nullptr;
        // -1 stands for no user id and covers both a missing login part and a part without a
        // manager.
        return manager ? manager->GetUserId() : -1;
    }
    std::int64_t NowMs() const override { return static_cast<std::int64_t>(m_host.NowMs()); }
    // Calendar time from the system, which can jump when the clock is set; NowMs comes from the
    // host instead.
    std::time_t UnixTime() const override { return std::time(nullptr); }

private:
    std::optional<LocalPlayerRecord> LocalPlayer() const
    {
        LoginServices* login = m_client.GetServices().login;
        return login ? login->GetLocalPlayerRecord() : std::nullopt;
    }
    Client& m_client;
    ShellHost& m_host;
};

// Is both the part and its command side. The private base keeps the command methods off the
// class's public face; GetCommandSide can convert to it because it is a member.
class ClientStatusReporterPart final : public StatusReporterPart, private opcode::StatusReportSide {
public:
    // Members are built in declaration order, so m_transport already exists when it is
    // dereferenced for the reporter. The address check is a callback: MessageCardService is asked
    // when the reporter calls it, not at construction.
    explicit ClientStatusReporterPart(const PartOwner& owner)
        : m_sources(owner.client, owner.host),
          m_reporter(*m_transport, m_sources,
                     [](const std::string& url) { return MessageCardService::Get().IsAllowedAddress(url); })
    {
    }

    // The tick's argument is unused; the reporter has the clocks of m_sources.
    void StepTick(std::uint32_t) override { m_reporter.Tick(); }
    void OnMainStateChange(std::int32_t oldState, std::int32_t newState) override
    {
        m_reporter.OnMainStateChanged(oldState, newState);
    }
    net::StatusReporter& GetReporter() override { return m_reporter; }
    opcode::StatusReportSide& GetCommandSide() override { return *this; }

    // opcode::StatusReportSide.
    void Setup(const std::string& address, std::int32_t intervalMs, std::int32_t retryMs) override
    {
        m_reporter.Configure(address, intervalMs, retryMs);
    }
    void Enable(bool on) override { m_reporter.Start(on); }
    void RestartTimer(std::int32_t flag) override { m_reporter.Reset(flag); }
    Status GetStatus() const override
    {
        const net::StatusReporter::Status status = m_reporter.GetStatus();
        // Filled by position, so the order here must match the fields of the command side's
        // Status.
        return {status.state, status.sinceSuccessMs, status.progress};
    }
    void SetValue(const std::string& key, const Variant& value) override
    {
        // The value's type picks the destination, not the key: the string "5" becomes a profile
        // value, the integer 5 an extra value under the same key.
        if (value.GetType() == Variant::Type::String)
            m_reporter.SetProfileValue(key, value.GetString());
        else
            m_reporter.SetExtraValue(key, value);
    }
    bool RemoveValue(const std::string& key) override { return m_reporter.RemoveExtraValue(key); }

private:
    // Keep this order. The reporter is built from the two members above it, and as the last one it
    // is destroyed first, while they still exist.
    std::unique_ptr<auth::WebTransport> m_transport = auth::MakeHttpWebTransport();
    ClientStatusSources m_sources;
    net::StatusReporter m_reporter;
};

}  // namespace

net::StatusSnapshot TakeStatusSnapshot(ShellHost& host)
{
    net::StatusSnapshot snapshot;
    auto* updates = host.PartAs<PendingUpdateQueuePart>(ClientPart::PendingUpdateQueue);
    // The client variables live in the update queue's variable sync and the player variables in
    // the change rings part. Either pointer may be null, which the helpers below accept.
    game::VarDomainStorage* clientVars = updates ? updates->GetVarSync() : nullptr;
    auto* rings = host.PartAs<ClientVarStorePart>(ClientPart::ChangeRings);
    game::VarDomainStorage* playerVars = rings ? rings->GetPlayerVarStore() : nullptr;
    // Without a manager the three variable lists stay empty, but the levels below are still
    // collected, as they need no definitions.
    if (config::DefinitionManager* manager = SnapshotDefinitions(host)) {
        AddVars(*manager, kClientVarDomain, clientVars, snapshot.varc);
        AddVars(*manager, kPlayerVarDomain, playerVars, snapshot.varp);
        AddVarbits(*manager, playerVars, clientVars, snapshot.varbit);
    }
    if (auto* stats = host.PartAs<PlayerStatsPart>(ClientPart::PlayerStats)) {
        const game::PlayerStats& records = stats->GetStats();
        // The record's position serves as the stat's id, so three records give pairs numbered 0, 1
        // and 2.
        for (std::size_t i = 0; i < records.records.size(); ++i)
            snapshot.level.emplace_back(static_cast<std::int32_t>(i), records.GetLevel(static_cast<std::int32_t>(i)));
    }
    return snapshot;
}

// The caller owns the result and must drop it before the client or host goes away.
std::unique_ptr<net::StatusSources> MakeClientStatusSources(Client& client, ShellHost& host)
{
    return std::make_unique<ClientStatusSources>(client, host);
}

SubsystemHandle MakeStatusReporterPart(const PartOwner& owner) { return std::make_unique<ClientStatusReporterPart>(owner); }

}  // namespace kor
