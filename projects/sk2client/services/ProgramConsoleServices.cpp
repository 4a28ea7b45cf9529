#include "sk2client/services/ProgramConsoleServices.h"

#include "console/PersistentConsole.h"
#include "core/log/Logger.h"
#include "sk2client/app/GraphicsApp.h"
#include "ui/components/Visuals.h"

#include <variant>

namespace kor {
namespace {

// A switch variable is on when it holds a non-zero number or true.
bool IsSwitchOn(const ConsoleValue* value)
{
    if (!value)
        return false;
    return std::visit(
        [](const auto& held) {
            using Held = std::decay_t<decltype(held)>;
            if constexpr (std::is_arithmetic_v<Held>)
                return held != Held{};
            else
                return false;
        },
        *value);
}

}  // namespace

class ProgramConsoleServices::ConsoleGamePart final : public ConsolePart {
public:
    ConsoleGamePart(ProgramConsoleServices& owner, std::unique_ptr<PersistentConsole> console)
        : m_owner(owner), m_console(std::move(console))
    {
        m_owner.m_console = m_console.get();
    }
    ~ConsoleGamePart() override { m_owner.m_console = nullptr; }

    void Update(float seconds) override
    {
        m_console->Update(seconds);
        ui::SetSliceOutlines(IsSwitchOn(m_console->FindVariableValue(kSliceOutlinesVariable)));
    }
    // No console window exists yet: the key, the window step and the notices have nothing to do.
    void Toggle() override {}
    void StepWindows(std::uint64_t) override {}
    void StepNotices() override {}
    DevConsole* GetDevConsole() override { return m_console.get(); }

private:
    ProgramConsoleServices& m_owner;
    std::unique_ptr<PersistentConsole> m_console;
};

ProgramConsoleServices::ProgramConsoleServices(std::function<ConsoleSetup()> makeSetup, std::string subFolder)
    : m_makeSetup(std::move(makeSetup)), m_subFolder(std::move(subFolder))
{
}

SubsystemHandle ProgramConsoleServices::Create(ClientPart part)
{
    if (part != ClientPart::Console)
        return std::make_unique<GameSubsystem>();
    auto console = std::make_unique<PersistentConsole>(m_makeSetup ? m_makeSetup() : ConsoleSetup{}, m_subFolder, "console");
    return std::make_unique<ConsoleGamePart>(*this, std::move(console));
}

SubsystemHandle ProgramConsoleServices::CreateDebugUI(bool) { return std::make_unique<GameSubsystem>(); }

void ProgramConsoleServices::Print(std::int32_t level, const std::string& line)
{
    if (m_console) {
        m_console->Print(level, line);
        return;
    }
    core::Logger::Get().Write("[Console] " + line, level == DevConsole::kLevelWarning ? kLogWarning : 8);
}

ConsoleServices& DefaultConsoleServices()
{
    static ProgramConsoleServices services([] {
        ConsoleSetup setup;
        setup.inputSource = StdinInputSource();
        setup.postToMainThread = [](std::function<void()> task) { PostToMainThread(std::move(task)); };
        return setup;
    });
    return services;
}

}  // namespace kor
