#include "sk2client/services/ArchiveDefinitionServices.h"

#include "core/log/Logger.h"
#include "sk2client/services/ContentClientServices.h"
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

    SubsystemHandle CreateDefinitionManager(const DefinitionSetup&) override
    {
        return std::make_unique<GameSubsystem>();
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
