#include "sk2client/services/ArchiveDefinitionServices.h"

#include "content/kx5/Kx5ContentClient.h"
#include "core/log/Logger.h"
#include "sk2client/services/ContentClientServices.h"
#include "sk2client/services/DefinitionManagerSide.h"
#include "game/forgeline5/config/ArchiveRegistration.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace kor {
namespace {

// Part ArchiveDescriptors: the registered archives, kept until the client releases its parts. The
// content client, made after this part and released before it, is made with them.
class RegisteredArchivesPart final : public GameSubsystem {
public:
    explicit RegisteredArchivesPart(std::unique_ptr<config::RegisteredArchives> archives)
        : m_archives(std::move(archives))
    {
        SetContentArchiveRegistry(&m_archives->GetRegistry());
    }
    ~RegisteredArchivesPart() override { SetContentArchiveRegistry(nullptr); }

private:
    std::unique_ptr<config::RegisteredArchives> m_archives;
};

class ArchiveDefinitionServices final : public DefinitionServices {
public:
    SubsystemHandle Create(ClientPart) override { return std::make_unique<GameSubsystem>(); }

    // The client passes no settings record yet, so archives 52 and 55 take priority 3.
    SubsystemHandle RegisterArchives(std::span<const std::uint8_t> archiveFlags) override
    {
        auto archives = config::RegisterArchives(std::optional<std::span<const std::uint8_t>>(archiveFlags), nullptr);
        core::Logger::Get().Write("definitions: registered " + std::to_string(archives->GetCount()) + " archives",
                                  kLogInfo);
        return std::make_unique<RegisteredArchivesPart>(std::move(archives));
    }

    // Without the program's content client (the null content form) the part stays empty.
    SubsystemHandle CreateDefinitionManager(const DefinitionSetup& setup) override
    {
        Kx5ContentClient* content = GetContentClient();
        if (!content)
            return std::make_unique<GameSubsystem>();
        return MakeDefinitionManagerPart(*content, setup);
    }
    void RegisterFilterKinds() override {}
};

}  // namespace

DefinitionServices& GetArchiveDefinitionServices()
{
    static ArchiveDefinitionServices services;
    return services;
}

}  // namespace kor
