/*
 * Makes the client's login manager part and endpoint-set part, and wraps another LoginServices
 * that gets the requests not handled here. The login part owns the web, device and store sign-ins
 * and the login manager, and is also that manager's host, so the manager calls back into it for
 * connections, client information and state changes. Its sign-on step and main-state notices go
 * through Manager(), which first gives the manager the directory of the current endpoint set. The
 * services object and the lobby side find the live part through g_loginPart and must cope with
 * null, as the client may replace the part. The report base has a mutex because other threads read
 * it.
 */
#include "sk2client/services/LoginClientServices.h"

#include "sk2client/client/Client.h"
#include "sk2client/launcher/LaunchArguments.h"
#include "sk2client/login/ClientVarSync.h"
#include "sk2client/login/LobbySession.h"
#include "sk2client/login/LoginManager.h"
#include "sk2client/login/SecureRandom.h"
#include "sk2client/login/ServerDirectory.h"
#include "sk2client/prefs/Preferences.h"
#include "sk2client/services/AccountPageRequestsPart.h"
#include "sk2client/services/ChatSide.h"
#include "sk2client/services/ClientInfoMessage.h"
#include "sk2client/services/ClientServices.h"
#include "sk2client/services/ConsoleServices.h"
#include "sk2client/services/ContentClientServices.h"
#include "sk2client/services/ContentStoreServices.h"
#include "sk2client/services/EngineServices.h"
#include "sk2client/services/MessageCardService.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/services/SocialSide.h"
#include "sk2client/web/DeviceLogin.h"
#include "sk2client/web/LauncherTokens.h"
#include "sk2client/web/StoreSignIn.h"
#include "sk2client/web/WebAuthState.h"

#include "content/kx5/ArchiveDescriptor.h"
#include "content/kx5/Kx5ContentClient.h"
#include "core/log/Logger.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "core/text/UrlText.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/script/PendingUpdateQueue.h"
#include "hal/platform/StorePlatform.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <thread>

namespace kor {
namespace {

// Milliseconds of a clock that never runs backwards, so a change of the system time cannot distort
// a ping. Its zero point is arbitrary: only differences between two values mean anything.
std::uint64_t SteadyMs()
{
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

class DirectoryPart final : public EndpointSetPart {
public:
    explicit DirectoryPart(game::ServerDirectory directory) : m_directory(std::move(directory)) {}

    // Step 26 on the login screen and in the lobby.
    void StepTick(std::uint32_t) override { m_directory.UpdatePings(SteadyMs()); }
    void OnWorldListChunk(net::Buffer& payload, std::int32_t size) override
    {
        // Takes its time from the same clock as StepTick, so the times the directory gets from
        // both calls can be compared.
        m_directory.OnWorldListChunk(payload, size, SteadyMs());
    }
    // Points into this part, so it is valid only while the part lives; callers ask again rather
    // than keep it.
    game::ServerDirectory* GetDirectory() override { return &m_directory; }

private:
    game::ServerDirectory m_directory;
};

class ClientLoginManagerPart;
// The login part made last, or null. It has no lock, unlike the report base below, so code on
// other threads must not read it.
ClientLoginManagerPart* g_loginPart = nullptr;

// "scheme://host:port" of the current world endpoint, kept by the login part for readers on any
// thread (the error reporter).
std::mutex g_reportBaseMutex;
// Empty means that no world is known, and GetReportBase then asks the fallback services.
std::string g_reportBase;

// Replaces the base under the lock; an empty string withdraws it.
void PublishReportBase(std::string base)
{
    std::lock_guard lock(g_reportBaseMutex);
    if (g_reportBase != base)
        g_reportBase = std::move(base);
}

// Reads the modulus from the environment. An unset variable and an empty one count as the same
// case, and any failure gives nothing instead of stopping the client: the part is still made, only
// without a key.
std::optional<net::RsaPublicKey> ReadLoginKey()
{
    const char* modulus = std::getenv(kLoginKeyModulusVariable);
    if (!modulus || !*modulus) {
        core::Logger::Get().Write(std::string("no login key (") + kLoginKeyModulusVariable + "): every login ends with 22",
                                  kLogWarning);
        return std::nullopt;
    }
    std::optional<net::RsaPublicKey> key = game::LoginKeyFromHex(modulus);
    if (!key)
        core::Logger::Get().Write("the login key is not a hexadecimal modulus of at most 1,024 bits: every login ends with 22",
                                  kLogWarning);
    return key;
}

std::array<std::uint32_t, 6> DrawSeedWords()
{
    // Each word is drawn on its own, so one failed draw leaves just that word at zero and logs one
    // line; the others keep their random values.
    std::array<std::uint32_t, 6> words{};
    util::SecureRandom& random = util::SecureRandom::ForThread();
    for (std::uint32_t& word : words) {
        // A source that fails leaves no usable seed; the zero words then still make a working but
        // predictable generator, so say so.
        if (std::optional<std::uint32_t> next = random.Next())
            word = *next;
        else
            core::Logger::Get().Write("login: the system random source failed; key words are predictable", kLogError);
    }
    return words;
}

// The login manager as the client's part, and the client as its host.
class ClientLoginManagerPart final : public LoginManagerPart, private game::LoginHost, private CardIdentitySource {
public:
    // The order of the steps matters. The setup holds plain pointers to the sign-in objects, so
    // these are made before the manager. The manager in turn must exist before the part registers
    // itself and before SetupWebAuth, since both the card getters and the launcher tokens go to
    // m_login.
    explicit ClientLoginManagerPart(const LoginPartContext& context)
        : m_context(context), m_host(context.host), m_fallbackDirectory(Empty())
    {
        // One open store per category: a second one would keep its own copy of the values.
        SettingsCategory* loginStore = m_host.GetLoginSettings();
        if (!loginStore) {
            m_loginStore = m_host.OpenSettings("login", {});
            // m_loginStore owns the category only when it was opened here; if the host already had
            // one, the member stays null and the host remains the owner.
            loginStore = m_loginStore.get();
        }
        game::LoginManager::Setup setup;
        setup.host = this;
        // Only a starting value with four empty endpoints; Manager() puts the current directory in
        // its place.
        setup.directory = &m_fallbackDirectory;
        setup.loginStore = loginStore;
        setup.credentials = context.credentials;
        m_loginKey = ReadLoginKey();
        // The key is kept in the member as well, because GetLoginKey lends the lobby session a
        // pointer to it.
        setup.key = m_loginKey;
        setup.seedWords = DrawSeedWords();
        // Launch parameter 6 is the same one that FillClientInfo sends as the language index.
        m_device = std::make_unique<auth::DeviceLogin>(
            *m_transport, SignOnBase(), static_cast<std::int32_t>(Arguments().GetNumber(6)),
            [this](const std::string& url) { return OpenBrowser(url); });
        // Without a store platform m_storeSignIn stays null, and so does setup.store. The host
        // check runs when it is called, not now, so it judges by the directory in force at that
        // moment: a host passes if it belongs to a configured service base or if the directory
        // allows it.
        if (context.store)
            m_storeSignIn = std::make_unique<auth::StoreSignIn>(
                *m_transport, *context.store, Arguments().GetText(kSocialBaseParameter),
                static_cast<std::int32_t>(Arguments().GetNumber(6)),
                [this](const std::string& url) { return OpenBrowser(url); },
                [this](const std::string& host) { return IsServiceHost(host) || Directory().IsAllowedHost(host); });
        setup.web = &m_web;
        setup.device = m_device.get();
        setup.store = m_storeSignIn.get();
        setup.unixSeconds = UnixSeconds;
        m_login = std::make_unique<game::LoginManager>(setup);
        g_loginPart = this;
        MessageCardService::Get().SetSource(this);
        SetupWebAuth();
    }
    ~ClientLoginManagerPart() override
    {
        // The manager is shut down first, while everything it may call back into still exists. The
        // card session follows while this part is still its source, and only then is the source
        // taken away.
        m_login->Shutdown();
        // The card session's close gets a bounded wait here, the one place the client may block.
        MessageCardService::Get().GetSession().Shutdown(
            [](std::int32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
        MessageCardService::Get().SetSource(nullptr);
        PublishReportBase({});
        // A replacement may have been constructed before this part is destroyed. It has then
        // registered itself already, and clearing without the test would unregister the new part.
        if (g_loginPart == this)
            g_loginPart = nullptr;
    }

    // The manager with the current endpoint set's directory (the client may replace the part).
    game::LoginManager* GetManager() override { return &Manager(); }
    game::LoginManager& Manager()
    {
        // Set again on each call because the host may have replaced the endpoint set, and with it
        // the directory, since the last one. Calls made straight on m_login skip this, so use
        // Manager() for whatever may need an endpoint.
        m_login->SetDirectory(Directory());
        return *m_login;
    }

    // What the lobby session takes: the lobby endpoint of the same directory the login uses, with
    // its second-port flag, and the login key read at start.
    std::optional<game::LobbyEndpoint> GetLobbyEndpoint()
    {
        const game::ServiceEndpoint& lobby = Directory().GetLobbyEndpoint();
        const std::uint16_t port = lobby.GetPort();
        // An empty host or port 0 means there is no lobby to connect to; the empty fallback
        // directory ends here too.
        if (lobby.host.empty() || port == 0)
            return std::nullopt;
        return game::LobbyEndpoint{lobby.host, port};
    }
    void ToggleLobbySecondPort()
    {
        // A reference into the directory itself, so the flip outlasts this call and also holds for
        // the login manager, which works on the same directory.
        game::ServiceEndpoint& lobby = Directory().GetLobbyEndpoint();
        lobby.useSecondPort = !lobby.useSecondPort;
    }
    // Null when no key could be read at start. The pointer leads into this part and ends with it.
    const net::RsaPublicKey* GetLoginKey() const { return m_loginKey ? &*m_loginKey : nullptr; }
    // The client's record of the machine, empty without one.
    void WriteClientInfo(io::ByteWriter& writer) const
    {
        // Without a client record an empty message is still written, so the reader finds a message
        // in its place.
        static const ClientInfoMessage kEmpty;
        (m_context.clientInfo ? *m_context.clientInfo : kEmpty).Write(writer);
    }

    // LoginManagerPart.
    std::int32_t GetState() const override { return m_login->GetState(); }
    std::int32_t GetLastResult() const override { return m_login->GetLastResult(); }
    void SetConfigChanged() override {}
    void StepSignOn() override
    {
        // The sign-ins and the card session step before the manager, so the manager's tick can
        // already act on what they finished in this one.
        ++m_tick;
        m_web.Step(UnixSeconds());
        m_device->Step(static_cast<std::int64_t>(m_host.NowMs()));
        MessageCardService::Get().GetSession().Tick();
        Manager().Tick();
        // Reports carry the client's token: https only. Made again only when the world changes.
        const game::ServiceEndpoint& world = Directory().GetWorldEndpoint();
        if (!m_reportedWorld || !m_reportedWorld->IsSameServer(world)) {
            // Keeps a copy, since the directory's endpoint can change in place and a reference
            // would then compare equal to itself. The member starts empty, so the first step
            // always publishes.
            m_reportedWorld = world;
            // A world without a host publishes an empty base, which sends readers to the fallback
            // instead of leaving them with the previous world's address.
            PublishReportBase(world.host.empty() ? std::string() : world.FormatUrl(true, Environment()));
        }
    }
    bool HasWebToken() const { return m_web.HasToken(); }
    bool IsDesktopSignOn() const { return m_login->IsDesktopSignOn(); }
    void StepStoreSignIn() override
    {
        // The platform's callbacks run first, so a result they deliver is there for the sign-in
        // step below in the same call.
        if (m_context.store && m_context.store->IsActive())
            m_context.store->RunCallbacks();
        if (m_storeSignIn)
            m_storeSignIn->Step();
    }
    void OnMainStateChange(std::int32_t oldState, std::int32_t newState) override
    {
        // The manager hears of every change, while the card session is closed only on entering
        // state 10, whatever the state before it.
        Manager().OnMainStateChanged(oldState, newState);
        if (newState == 10)
            MessageCardService::Get().GetSession().Close();
    }

private:
    static game::ServerDirectory Empty() { return game::ServerDirectory({}, {}, {}, {}); }
    static std::int64_t UnixSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

    // The sign-on identity and the service bases (launch parameters 53 and 54), then the tokens a
    // launcher left at process entry. In environment 4 every service base must be configured, else
    // web sign-on stays unconfigured and no launcher token is taken.
    const LaunchArguments& Arguments() const
    {
        // Stands in for missing arguments so that callers need no null check.
        static const LaunchArguments kNoArguments;
        return m_context.arguments ? *m_context.arguments : kNoArguments;
    }
    const std::string& SignOnBase() const { return Arguments().GetText(kSignOnBaseParameter); }
    std::int32_t Environment() const { return Arguments().GetEnvironmentSetting(); }
    // The host of one of the configured web service bases.
    bool IsServiceHost(const std::string& host) const
    {
        // The whole host has to match: with a base on a.b, the host x.a.b is not accepted here. A
        // base that is empty or does not parse is passed over.
        for (std::int32_t parameter : {kSignOnBaseParameter, kGameSessionBaseParameter, kSocialBaseParameter, kAppealBaseParameter}) {
            const std::optional<HttpUrl> base = ParseHttpUrl(Arguments().GetText(parameter));
            if (base && base->host == host)
                return true;
        }
        return false;
    }

    void SetupWebAuth()
    {
        const LaunchArguments& arguments = Arguments();
        const std::string& signOnBase = SignOnBase();
        const std::string& gameSessionBase = arguments.GetText(kGameSessionBaseParameter);
        // Claimed before the environment check. On the early return below the tokens go away with
        // this local and never reach the manager.
        auth::LauncherTokens tokens = auth::ClaimLauncherTokens();
        // Outside environment 4 missing bases are let through, and Configure then gets the empty
        // texts.
        if (Environment() == 4 &&
            (signOnBase.empty() || gameSessionBase.empty() || arguments.GetText(kSocialBaseParameter).empty() ||
             arguments.GetText(kAppealBaseParameter).empty())) {
            core::Logger::Get().Write("web sign-on: a service base is missing in environment 4; not configured",
                                      kLogWarning);
            return;
        }
        m_web.Reset();
        m_web.Configure({auth::kClientId, auth::kScope, {}, signOnBase, gameSessionBase, auth::ClientSecretSetting()});
        // Comes after Configure because the manager's token exchanges are passed to m_web, which
        // needs its service bases by then.
        m_login->ReadLauncherTokens(tokens, m_context.store && m_context.store->IsActive(), m_host.GetLaunchMode());
    }

    // Looks the part up on each call and falls back to the empty directory if there is no endpoint
    // set or it has no directory, so callers always get a usable reference. Don't keep it beyond
    // the current step: a replaced part takes its directory along.
    game::ServerDirectory& Directory()
    {
        auto* endpoints = m_host.PartAs<EndpointSetPart>(ClientPart::EndpointSet);
        game::ServerDirectory* directory = endpoints ? endpoints->GetDirectory() : nullptr;
        return directory ? *directory : m_fallbackDirectory;
    }
    // Null without the update part or without a sync inside it; every caller has to test the
    // result.
    game::ClientVarSync* VarSync()
    {
        auto* updates = m_host.PartAs<PendingUpdateQueuePart>(ClientPart::PendingUpdateQueue);
        return updates ? updates->GetVarSync() : nullptr;
    }

    // CardIdentitySource.
    std::int64_t GetCardUserId() const override { return m_login->GetUserId(); }
    std::int64_t GetCardUserHash() const override { return m_login->GetUserHash(); }
    std::string GetCardDeviceId() const override
    {
        // The unassigned UID is a placeholder, so it is reported as no device at all. The context
        // holds a pointer to the client's UID, so one assigned later is picked up by the next
        // call.
        if (!m_context.storedUid || *m_context.storedUid == game::UnassignedUid())
            return {};
        return game::FormatUid(*m_context.storedUid);
    }
    std::vector<std::string> GetCardHosts() const override
    {
        // Service hosts come first, then the default world and lobby hosts. Duplicates stay in:
        // two bases on one host list it twice.
        std::vector<std::string> hosts;
        for (std::int32_t parameter : {kSignOnBaseParameter, kGameSessionBaseParameter, kSocialBaseParameter, kAppealBaseParameter})
            if (const std::optional<HttpUrl> base = ParseHttpUrl(Arguments().GetText(parameter)))
                hosts.push_back(base->host);
        // Asks the part directly instead of using Directory(), so without an endpoint set the list
        // simply ends with the service hosts.
        auto* endpoints = m_host.PartAs<EndpointSetPart>(ClientPart::EndpointSet);
        if (const game::ServerDirectory* directory = endpoints ? endpoints->GetDirectory() : nullptr)
            for (const game::ServiceEndpoint* endpoint : {&directory->GetDefaultWorldEndpoint(), &directory->GetDefaultLobbyEndpoint()})
                if (!endpoint->host.empty())
                    hosts.push_back(endpoint->host);
        return hosts;
    }
    bool OpenCardUrl(const std::string& url) override { return OpenBrowser(url); }
    ui::InterfaceList* GetCardInterfaces() override
    {
        auto* interfaces = m_host.PartAs<InterfaceManagerPart>(ClientPart::InterfaceManager);
        return interfaces ? interfaces->GetInterfaceList() : nullptr;
    }

    // LoginHost.
    std::int32_t GetMainState() const override { return m_host.GetMainState(); }
    void SetMainState(std::int32_t state) override
    {
        core::Logger::Get().Write("main state " + std::to_string(state), kLogInfo);
        m_host.SetMainState(state);
    }
    net::Connection* GetConnection(bool game) override
    {
        auto* part = m_host.PartAs<ServerConnectionPart>(ClientPart::ServerConnection);
        net::ServerConnection* server = part ? part->GetServer() : nullptr;
        if (!server)
            return nullptr;
        // Both connections belong to the server connection; the caller borrows the pointer and
        // must not keep it past that part.
        return game ? &server->GetGameConnection() : &server->GetLobbyConnection();
    }
    std::uint32_t GetTick() const override { return m_tick; }
    std::int64_t NowMs() const override { return static_cast<std::int64_t>(m_host.NowMs()); }
    std::int32_t GetEnvironment() const override { return Environment(); }
    // The table CRC of the archive's reference table as the content client has published it; 0
    // before it has. The login does not wait for tables: an archive the master index does not list
    // would never arrive, and the server takes 0 as unknown.
    std::optional<std::uint32_t> GetArchiveWord(std::int32_t archive) override
    {
        Kx5ContentClient* content = GetContentClient();
        // The sign is tested before the cast, since -1 would otherwise become archive
        // 4,294,967,295. GetArchiveName guards its lookup in the same way.
        const std::shared_ptr<const Kx5ArchiveIndex> table =
            content && archive >= 0 ? content->GetPublishedTable(static_cast<std::uint32_t>(archive)) : nullptr;
        return table ? table->GetTableCrc() : 0u;
    }
    std::string GetArchiveName(std::int32_t archive) override
    {
        Kx5ContentClient* content = GetContentClient();
        const config::ArchiveRegistry* archives = content ? content->GetArchives() : nullptr;
        const config::ArchiveDescriptor* descriptor =
            archives && archive >= 0 ? archives->Find(static_cast<std::uint32_t>(archive)) : nullptr;
        return descriptor ? descriptor->name : std::string();
    }
    // Fills the part from launch parameters, the host and the client's records. Fields whose
    // source is missing, such as the options message without preferences or the update counter
    // without a queue, keep the values the caller passed in.
    void FillClientInfo(game::ClientInfoPart& part, bool) override
    {
        const LaunchArguments& arguments = Arguments();
        // Converting to an unsigned 32-bit value first gives the narrower casts below a defined
        // result: they keep the low bits, so 300 sent as a byte arrives as 44.
        auto number = [&arguments](std::int32_t parameter) { return static_cast<std::uint32_t>(arguments.GetNumber(parameter)); };
        part.launchByteA = static_cast<std::uint8_t>(number(5));
        part.languageIndex = static_cast<std::uint8_t>(number(6));
        // Only mode 3 is sent as itself. An unknown mode counts as 2, and any other value, such as
        // 1, is sent as 2 as well.
        part.windowMode = static_cast<std::uint8_t>(m_host.GetWindowMode().value_or(2) == 3 ? 3 : 2);
        // Negative sizes are raised to 0 before the cast to 16 bits, where -1 would turn into
        // 65,535.
        part.width = static_cast<std::uint16_t>(std::max(0, m_host.GetBackBufferWidth()));
        part.height = static_cast<std::uint16_t>(std::max(0, m_host.GetBackBufferHeight()));
        part.launchTextA = arguments.GetText(10);
        part.launchNumberA = number(7);
        if (const Preferences* preferences = m_host.GetPreferences()) {
            const ByteBuffer options = preferences->WriteClientOptionsMessage();
            part.optionsMessage.assign(options.Data(), options.Data() + options.Size());
        }
        io::ByteWriter info = io::ByteWriter::Growable(128);
        // The same bytes that the lobby session gets through PartLobbyLoginSide, so both logins
        // describe the machine alike.
        WriteClientInfo(info);
        part.clientInfoMessage.assign(info.Written().begin(), info.Written().end());
        if (auto* updates = m_host.PartAs<PendingUpdateQueuePart>(ClientPart::PendingUpdateQueue);
            updates && updates->GetQueue())
            part.updateCounter = updates->GetQueue()->GetAcknowledgementCounter();
        // The first parameter fills the upper 32 bits and the second the lower. As number() is
        // unsigned, a negative lower half cannot spill into the upper one: 1 in parameter 34 and
        // -1 in parameter 18 give 0x00000001FFFFFFFF.
        part.launchPairA = static_cast<std::uint64_t>(number(34)) << 32 | number(18);
        part.launchPairB = static_cast<std::uint64_t>(number(52)) << 32 | number(51);
        part.launchTextB = arguments.GetText(32);
        part.launchTextC = arguments.GetText(19);
        part.launchFlag = arguments.GetFlag(23) ? 1 : 0;
        part.launchNumberB = number(28);
        part.launchTextD = arguments.GetText(29);
        const std::int32_t mode = m_host.GetLaunchMode();
        part.launchMode = static_cast<std::uint8_t>(mode);
        const bool store = m_context.store && m_context.store->IsActive();
        // An active store wins over the launch mode: mode 7 gives 1 with the store active and 2
        // without it. Mode 8 gives 3 without the store, and the remaining modes give 0.
        part.launchPlatform = store ? 1 : mode == 7 ? 2 : mode == 8 ? 3 : 0;
    }
    std::array<std::uint8_t, 24> GetStoredUid() override
    {
        return m_context.storedUid ? *m_context.storedUid : game::UnassignedUid();
    }
    bool IsLobbySessionIdle() const override
    {
        const game::LobbySession* session = m_host.GetLobbySession();
        // No session at all counts as idle, so a login that waits for the lobby to go quiet is not
        // held up by one that was never made.
        return !session || session->GetState() == game::LobbySession::kStateIdle;
    }
    void ResetVarSync() override
    {
        if (game::ClientVarSync* sync = VarSync())
            sync->Reset();
    }
    // The sync logs what it cannot read; the login goes on with the next chunk either way.
    void ApplyWorldDataChunk(std::span<const std::uint8_t> chunk) override
    {
        if (game::ClientVarSync* sync = VarSync())
            sync->ApplyWorldChunk(chunk);
    }
    void InitLocalPlayer(std::span<const std::uint8_t>) override {}
    // Takes over the result of a login. With flags, the world's launch text and members setting
    // are applied too; without them both stay as they were, and only the stored flags go back to
    // their defaults. The manager must have its new user id before this call, because the account
    // comparison reads it from there.
    void InstallSession(const game::AccountSession& session, const std::optional<game::WorldFlags>& flags,
                        const std::string& worldText) override
    {
        m_session = session;
        // The server's countdown belonged to the previous login's record.
        if (auto* rings = m_host.PartAs<ClientVarStorePart>(ClientPart::ChangeRings))
            rings->SetCountdown(0);
        // A world's own launch text replaces the launcher's (an empty one clears it).
        if (flags && m_context.arguments)
            m_context.arguments->SetText(kWorldLaunchTextParameter, worldText);
        // Another account's login: the cards and the card session were the previous account's.
        if (m_login->GetUserId() != m_cardUserId) {
            // The member starts at -1, so the first login normally clears the cards too. A later
            // login of the same account finds its id here and keeps its cards and card session.
            m_cardUserId = m_login->GetUserId();
            MessageCardService::Get().GetFeed().Reset();
            MessageCardService::Get().GetSession().Close();
        }
        // A new lobby or game session starts in no chat channel and with empty clan slots.
        if (auto* relations = m_host.PartAs<PlayerRelationListsPart>(ClientPart::PlayerRelationLists))
            relations->OnLoginEnded();
        // Filled in either way, so GetWorldFlags returns null only before the first login.
        m_worldFlags = flags.value_or(game::WorldFlags{});
        if (!flags)
            return;
        auto* definitions = m_host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
        config::DefinitionManager* manager = definitions ? definitions->GetManager() : nullptr;
        if (manager && manager->SetMembersContent(flags->membersContent))
            core::Logger::Get().Write(std::string("members content ") + (flags->membersContent ? "on" : "off"), kLogInfo);
    }
    void StopAllSound() override
    {
        if (auto* audio = m_host.PartAs<AudioManagerPart>(ClientPart::AudioManager))
            audio->StopAll();
    }
    void SetDisconnectReason(std::int32_t reason) override
    {
        auto* part = m_host.PartAs<ServerConnectionPart>(ClientPart::ServerConnection);
        if (net::ServerConnection* server = part ? part->GetServer() : nullptr)
            server->SetDisconnectReason(reason);
    }
    void PrintConsole(std::int32_t level, const std::string& line) override
    {
        if (m_context.console)
            m_context.console->Print(level, line);
    }
    bool OpenBrowser(const std::string& url) override
    {
        // The device and store sign-ins and the message cards open their pages through here too.
        // The result is false without an engine, so callers can tell that no page was opened.
        return m_context.engine && m_context.engine->OpenUrl(url);
    }
    void SetFullscreenMenu(bool hide) override { m_host.SetFullscreenMenu(hide); }
    void ExchangeToken(const std::string& grantType, const std::string& token, const std::string& redirect,
                       const std::string& signature) override
    {
        m_web.ExchangeToken(grantType, token, redirect, signature);
    }

    // A copy, but its pointers lead to objects owned elsewhere, and these have to outlive the
    // part.
    LoginPartContext m_context;
    ShellHost& m_host;
    // Must stay declared before m_web, whose initializer uses the transport; m_device and
    // m_storeSignIn are built on it as well.
    std::unique_ptr<auth::WebTransport> m_transport = auth::MakeHttpWebTransport();
    auth::WebAuthState m_web{*m_transport};
    std::unique_ptr<auth::DeviceLogin> m_device;
    std::unique_ptr<auth::StoreSignIn> m_storeSignIn;
    game::ServerDirectory m_fallbackDirectory;
    std::unique_ptr<SettingsCategory> m_loginStore;
    // The world endpoint the published report base was made from.
    std::optional<game::ServiceEndpoint> m_reportedWorld;
    // Declared after the sign-ins, the fallback directory and the login store, so it is destroyed
    // before them. The manager was given pointers to these, and moving it up would leave them
    // dangling during destruction.
    std::unique_ptr<game::LoginManager> m_login;
    std::optional<net::RsaPublicKey> m_loginKey;
    // Counts calls of StepSignOn, so the manager's tick stands still while the part is not being
    // stepped.
    std::uint32_t m_tick = 0;
    std::int64_t m_cardUserId = -1;
    std::optional<game::AccountSession> m_session;
    std::optional<game::WorldFlags> m_worldFlags;

public:
    const std::optional<game::AccountSession>& GetSession() const { return m_session; }
    // Null until the first InstallSession. Afterwards it points into m_session, which the next
    // login overwrites in place, so a kept pointer would then show the new account.
    game::AccountSession* GetAccountSession() override { return m_session ? &*m_session : nullptr; }
    const game::WorldFlags* GetWorldFlags() override { return m_worldFlags ? &*m_worldFlags : nullptr; }
};

game::ServiceEndpoint ToEndpoint(const EndpointDescription& description)
{
    // The values are passed by position, so their order has to follow that of ServiceEndpoint.
    return {static_cast<std::int32_t>(description.number), description.kind, description.host, description.firstPort,
            description.secondPort, description.useSecondPort};
}

// The lobby session's view of the login: the current login manager part's, nothing without one
// (the session then fails its attempts). The client makes its lobby session once, while its
// parts may be made again.
class PartLobbyLoginSide final : public game::LobbyLoginSide {
public:
    std::optional<game::LobbyEndpoint> GetLobbyEndpoint() override
    {
        return g_loginPart ? g_loginPart->GetLobbyEndpoint() : std::nullopt;
    }
    void ToggleLobbySecondPort() override
    {
        if (g_loginPart)
            g_loginPart->ToggleLobbySecondPort();
    }
    // The key belongs to the current part, so the pointer must be fetched again for each attempt
    // and not kept across a change of parts.
    const net::RsaPublicKey* GetLoginKey() override { return g_loginPart ? g_loginPart->GetLoginKey() : nullptr; }
    // The client information message, as the login block's client information part carries it.
    void WriteClientInfo(io::ByteWriter& writer) override
    {
        // Without a part an empty message is written, so the login block keeps its layout.
        if (g_loginPart)
            g_loginPart->WriteClientInfo(writer);
        else
            ClientInfoMessage{}.Write(writer);
    }
};

class LoginClientServicesImpl final : public LoginServices {
public:
    explicit LoginClientServicesImpl(LoginServices& fallback) : m_fallback(fallback) {}

    // The parts built here come only through CreateOwned; a plain Create goes to the fallback even
    // for the login manager.
    SubsystemHandle Create(ClientPart part) override { return m_fallback.Create(part); }
    SubsystemHandle CreateOwned(ClientPart part, const PartOwner& owner) override
    {
        if (part == ClientPart::ChatHistory)
            return std::make_unique<ChatHistoryPart>(owner);
        if (part == ClientPart::SocialLists)
            return std::make_unique<SocialListsPart>();
        if (part == ClientPart::PlayerRelationLists)
            return std::make_unique<PlayerRelationListsPart>(owner.host);
        if (part == ClientPart::AccountPageRequests)
            return MakeAccountPageRequestsPart(owner);
        // Everything past this test is the login manager, so a further part kind has to be handled
        // above it.
        if (part != ClientPart::LoginManager)
            return m_fallback.CreateOwned(part, owner);
        const ClientServices& services = owner.client.GetServices();
        // Passed by position. The UID goes in as a pointer, so the part sees later changes to it;
        // the client and this object must both outlive the part.
        return MakeLoginManagerPart({owner.host, &owner.client.GetLaunchArguments(),
                                     services.console, services.engine, services.credentials,
                                     &owner.client.GetPlayerUid(), m_store.get(), &owner.client.GetClientInfo()});
    }
    std::string GetReportBase() override
    {
        {
            // The copy for the caller is made under the lock. The inner block releases it before
            // the fallback is asked, so no outside code runs while the mutex is held.
            std::lock_guard lock(g_reportBaseMutex);
            if (!g_reportBase.empty())
                return g_reportBase;
        }
        return m_fallback.GetReportBase();
    }
    bool IsWebSignOnActive() override { return g_loginPart && g_loginPart->IsDesktopSignOn(); }
    std::optional<LocalPlayerRecord> GetLocalPlayerRecord() override
    {
        // There is no record without a part, nor before the first login has installed a session.
        if (!g_loginPart || !g_loginPart->GetSession())
            return std::nullopt;
        const game::AccountSession& session = *g_loginPart->GetSession();
        return LocalPlayerRecord{session.displayName, session.localPlayerIndex};
    }
    bool StartStorePlatform() override
    {
        if (m_store->Init())
            return true;
        core::Logger::Get().Write("the store platform is not present on this system", kLogWarning);
        return false;
    }
    bool IsStorePlatformActive() override { return m_store->IsActive(); }
    hal::StorePlatform* GetStorePlatform() override { return m_store.get(); }
    SubsystemHandle CreateEndpointSet(const LaunchArguments&, const std::vector<EndpointDescription>& endpoints) override
    {
        return MakeEndpointSetPart(endpoints);
    }
    bool HasToken() override { return g_loginPart && g_loginPart->HasWebToken(); }
    bool AllowsTokenLogin() override { return g_loginPart && g_loginPart->IsDesktopSignOn(); }
    void LoginToGame(const std::string& authenticator) override
    {
        // Going through Manager() makes the login use the endpoint set in force now, even if it
        // was replaced since the last tick.
        if (g_loginPart)
            g_loginPart->Manager().LoginToGame(authenticator, true);
    }
    void LoginToGameWithCredentials(const std::string& name, const std::string& password, const std::string& authenticator) override
    {
        if (g_loginPart)
            g_loginPart->Manager().LoginToGameWithCredentials(name, password, authenticator, true);
    }
    void EndLogin() override
    {
        // The part stays in place, and its destructor calls Shutdown again, so Shutdown has to
        // bear being called twice.
        if (g_loginPart)
            g_loginPart->Manager().Shutdown();
    }
    // Works without a login part, since the card service is not owned by one.
    void CloseMessageCards() override { MessageCardService::Get().GetSession().Close(); }
    void RemoveLoginMenu() override {}
    // The same object each time, so the lobby session can hold on to it while login parts come and
    // go behind it.
    game::LobbyLoginSide* GetLobbyLoginSide() override { return &m_lobbySide; }

private:
    LoginServices& m_fallback;
    PartLobbyLoginSide m_lobbySide;
    // Made once and never replaced, so the plain pointers handed to each login part stay valid for
    // as long as these services exist.
    const std::unique_ptr<hal::StorePlatform> m_store = hal::MakeNullStorePlatform();
};

}  // namespace

SubsystemHandle MakeLoginManagerPart(const LoginPartContext& context)
{
    return std::make_unique<ClientLoginManagerPart>(context);
}

SubsystemHandle MakeEndpointSetPart(const std::vector<EndpointDescription>& endpoints)
{
    // A list that is too short is filled up with empty endpoints, and entries past the fourth are
    // ignored: with two descriptions, at(2) and at(3) give an endpoint without a host.
    auto at = [&endpoints](std::size_t i) { return i < endpoints.size() ? ToEndpoint(endpoints[i]) : game::ServiceEndpoint{}; };
    return std::make_unique<DirectoryPart>(game::ServerDirectory(at(0), at(1), at(2), at(3)));
}

LoginServices& LoginClientServices(LoginServices& fallback)
{
    // Built on the first call and tied to that call's fallback, which must live as long as the
    // program uses these services. A different fallback passed later has no effect.
    static LoginClientServicesImpl services(fallback);
    return services;
}

}  // namespace kor
