#include "sk2client/services/ScriptGameServices.h"

#include "sk2client/services/ShellSides.h"

#include "game/forgeline5/net/ChangeTracker.h"

#include <gtest/gtest.h>

#include <vector>

namespace kor {
namespace {

class CountingScriptFallback final : public GameServices {
public:
    SubsystemHandle Create(ClientPart) override
    {
        ++made;
        return std::make_unique<GameSubsystem>();
    }
    int made = 0;
};

TEST(ScriptGameServicesTest, MakesTheVariableStorePartAndLeavesTheRestToTheFallback)
{
    CountingScriptFallback fallback;
    const std::unique_ptr<GameServices> made = MakeScriptGameServices(fallback);
    GameServices& services = *made;
    SubsystemHandle part = services.Create(ClientPart::ChangeRings);
    auto* vars = dynamic_cast<ClientVarStorePart*>(part.get());
    ASSERT_NE(vars, nullptr);
    EXPECT_EQ(fallback.made, 0);
    services.Create(ClientPart::ScriptRunner);
    EXPECT_EQ(fallback.made, 1);

    // Nothing sent yet: nothing changed, every variable reads 0; the tick's calls are safe.
    EXPECT_EQ(vars->NextChanged(), -1);
    EXPECT_EQ(vars->GetIntValue(5), 0);
    vars->LogChange(5);
    vars->StampChangeLog(3);
    vars->StepCountdown();
    vars->ClearForStateChange();
    vars->OnMainStateChange(0, 10);
}

// The server-set countdown goes down once a tick while above zero, stamping marker 2 each time.
TEST(ScriptGameServicesTest, TheCountdownRunsDownAndMarksTheLog)
{
    CountingScriptFallback fallback;
    const std::unique_ptr<GameServices> made = MakeScriptGameServices(fallback);
    SubsystemHandle part = made->Create(ClientPart::ChangeRings);
    auto& vars = dynamic_cast<ClientVarStorePart&>(*part);
    game::ChangeTracker& log = *vars.GetSharedChangeLog();
    vars.SetCountdown(2);
    std::vector<std::uint32_t> stamps;
    for (std::uint32_t tick = 1; tick <= 4; ++tick) {
        vars.StampChangeLog(tick);
        vars.StepCountdown();
        stamps.push_back(log.GetMarker(2));
    }
    // Ticks 1 and 2 count down; at zero the marker keeps its last stamp.
    EXPECT_EQ(stamps, (std::vector<std::uint32_t>{1, 2, 2, 2}));
}

}  // namespace
}  // namespace kor
