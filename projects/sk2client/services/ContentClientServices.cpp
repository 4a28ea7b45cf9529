/*
 * Makes the content client and its preload progress, and publishes the live ones through
 * file-level pointers that the accessors at the end return. The services object builds these parts
 * and the transport worker itself and passes other requests to the fallback. Order matters: the
 * archive registry is set before the client is made, and the client must live before the progress
 * part is requested, or that request goes to the fallback. Disk cache queries go through the same
 * client pointer and answer false or 0 without it.
 */
#include "sk2client/services/ContentClientServices.h"

#include "content/kx5/Kx5ContentClient.h"
#include "content/kx5/Kx5HttpRequestClient.h"
#include "content/kx5/Kx5PreloadProgress.h"
#include "content/kx5/Kx5Worker.h"
#include "core/log/Logger.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace kor {
namespace {

// None of these own their target. The last two are set and cleared by the parts' constructors and
// destructors.
config::ArchiveRegistry* g_contentRegistry = nullptr;
Kx5ContentClient* g_contentClient = nullptr;
Kx5PreloadProgress* g_preloadProgress = nullptr;

// Never dangles for want of a registry: the empty table is static and lives until the program
// ends. The choice is made at the call, so a registry set later does not reach a client already
// made.
config::ArchiveRegistry& ContentArchiveRegistry()
{
    static config::ArchiveRegistry empty;
    return g_contentRegistry ? *g_contentRegistry : empty;
}

// The content client as the controller drives it. Worker replies reach it through the process's
// worker manager, which the controller's first tick step dispatches.
class ProgramContentClientPart final : public ContentClientPart {
public:
    explicit ProgramContentClientPart(Kx5ContentClient::Setup setup)
        : m_languageCode(setup.languageCode), m_client(std::move(setup))
    {
        g_contentClient = &m_client;
    }
    // Clears the pointer whichever part set it, so an old part must be destroyed before its
    // successor is made; otherwise the new client would be unreachable here.
    ~ProgramContentClientPart() override { g_contentClient = nullptr; }

    void Update() override { m_client.Update(); }
    std::int32_t GetFailureCount() const override { return static_cast<std::int32_t>(m_client.GetConnectionAttempts()); }
    std::int32_t GetLastReplyCode() const override { return m_client.GetConnectionCode(); }
    void StopRetrying() override { m_client.StopRetrying(); }
    std::string GetGiveUpReason() const override { return m_client.GetGiveUpReason(); }
    void SetMaintenanceAllowed(bool allowed) override { m_client.SetMaintenanceAllowed(allowed); }
    Kx5Client* GetLoaderClient() override { return &m_client; }
    void DropStreamConnection() override { m_client.PostCloseConnection(); }
    void ReleaseWebFetcher() override { m_client.PostReleaseHttpFetcher(); }
    void RequestReconnect() override { m_client.PostReconnect(); }
    // Only the login block is new; the language code is the one kept from construction. The bytes
    // are copied, so the caller's span need not outlive the call.
    void ResetSession(std::span<const std::uint8_t> loginBlock) override
    {
        Kx5ContentClient::SessionReset reset;
        reset.languageCode = m_languageCode;
        reset.handshake.assign(loginBlock.begin(), loginBlock.end());
        m_client.ResetSession(reset);
    }

private:
    // Must stay declared before m_client: members are initialised in this order, and the code has
    // to be copied out of setup before setup is moved into the client.
    std::string m_languageCode;
    Kx5ContentClient m_client;
};

class ProgramPreloadProgressPart final : public PreloadProgressPart {
public:
    explicit ProgramPreloadProgressPart(Kx5ContentClient& client) : m_progress(client, ContentArchiveRegistry())
    {
        g_preloadProgress = &m_progress;
    }
    ~ProgramPreloadProgressPart() override { g_preloadProgress = nullptr; }

    void Update() override { m_progress.Update(); }
    void Reset() override { m_progress.Reset(); }
    void SetRequestBudget(std::int32_t budget) override
    {
        // Zero and negative budgets both become 0; a plain cast would turn -1 into a limit of
        // 4294967295.
        m_progress.SetOutstandingLimit(budget > 0 ? static_cast<std::uint32_t>(budget) : 0);
    }

private:
    Kx5PreloadProgress m_progress;
};

// Read anew for each content client. A missing or malformed key only logs a warning: the client is
// still made, with a key that is not configured.
Kx5SignatureKey ReadContentKey()
{
    const char* exponent = std::getenv(kContentKeyExponentVariable);
    const char* modulus = std::getenv(kContentKeyModulusVariable);
    if (!exponent || !modulus) {
        core::Logger::Get().Write(std::string("no content signing key (") + kContentKeyExponentVariable + ", " +
                                      kContentKeyModulusVariable + "): every master index is refused",
                                  kLogWarning);
        return {};
    }
    Kx5SignatureKey key = Kx5SignatureKey::RsaFromHex(exponent, modulus);
    if (!key.IsConfigured())
        core::Logger::Get().Write("the content signing key is not hexadecimal: every master index is refused",
                                  kLogWarning);
    return key;
}

class SystemContentServices final : public ContentStoreServices {
public:
    explicit SystemContentServices(ContentStoreServices& fallback) : m_fallback(fallback) {}

    SubsystemHandle Create(ClientPart part) override
    {
        // The progress part needs a client to watch, so without a live one the request falls
        // through to the fallback.
        if (part == ClientPart::PreloadProgress && g_contentClient)
            return std::make_unique<ProgramPreloadProgressPart>(*g_contentClient);
        return m_fallback.Create(part);
    }

    shared_ptr<core::Worker> CreateTransportWorker() override
    {
        // Each worker gets a request client of its own, separate from the one the content client
        // is made with.
        return MakeShared<Kx5Worker>(std::make_shared<Kx5HttpRequestClient>());
    }

    // Tests the client before its cache; the cache methods below rely on this check before they
    // dereference either.
    bool HasDiskCache() override { return g_contentClient && g_contentClient->GetDiskCache(); }
    std::uint64_t GetDiskCacheBytes() override { return HasDiskCache() ? g_contentClient->GetDiskCache()->GetTotalBytes() : 0; }
    // A stop waits while the disk cache moves its files.
    bool IsMovingCacheFolder() override { return HasDiskCache() && g_contentClient->GetDiskCache()->IsMoving(); }
    std::uint64_t GetCacheScopeStoreBytes() override { return m_fallback.GetCacheScopeStoreBytes(); }
    std::uint64_t GetUserScopeStoreBytes() override { return m_fallback.GetUserScopeStoreBytes(); }

    SubsystemHandle CreateContentClient(const ContentClientSetup& setup) override
    {
        Kx5ContentClient::Setup made;
        made.build = setup.build;
        made.cacheName = setup.name;
        made.primaryAddress = setup.primaryAddress;
        made.secondaryAddress = setup.secondaryAddress;
        made.httpBase = setup.httpUrl;
        made.handshake = setup.loginBlock;
        // Points at the registered table or the static empty one, so it is never null.
        made.archives = &ContentArchiveRegistry();
        made.key = ReadContentKey();
        made.http = std::make_shared<Kx5HttpRequestClient>();
        // Constructing the part also publishes the client, and from then on Create can make the
        // progress part.
        return std::make_unique<ProgramContentClientPart>(std::move(made));
    }

    void StopDiskCache() override
    {
        if (HasDiskCache())
            g_contentClient->GetDiskCache()->Stop();
    }

    SubsystemHandle CreateAssetWorkerPool(std::uint32_t workers) override
    {
        return m_fallback.CreateAssetWorkerPool(workers);
    }

    std::unique_ptr<SettingsCategory> OpenSettings(const SettingsLocation& location,
                                                   SettingsCategory::LoadedCallback onLoaded) override
    {
        return m_fallback.OpenSettings(location, std::move(onLoaded));
    }

private:
    ContentStoreServices& m_fallback;
};

}  // namespace

// The first call binds its fallback for the rest of the run and later arguments are ignored, so
// that first object must stay alive as long as the services are used.
ContentStoreServices& ContentClientServices(ContentStoreServices& fallback)
{
    static SystemContentServices services(fallback);
    return services;
}

// The registry is borrowed and must outlive its use; null returns to the empty table.
void SetContentArchiveRegistry(config::ArchiveRegistry* registry)
{
    g_contentRegistry = registry;
}

// Ask again at each use instead of keeping the pointer, since it ends with its part.
Kx5ContentClient* GetContentClient()
{
    return g_contentClient;
}

Kx5PreloadProgress* GetPreloadProgress()
{
    return g_preloadProgress;
}

}  // namespace kor
