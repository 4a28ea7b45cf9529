// What kind of machine the client runs on and how far the content preload has got.
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"
#include "sk2client/commands/opcodes/SettingsSide.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace kor::opcode {
namespace {

using game::ScriptError;
using game::ScriptState;

// Script commands that report facts about the machine and the state of the content preload. They
// read through the settings side, and each preload reader fetches its own view, so figures from
// two commands may come from different moments. Without settings or a preload the commands fall
// back to fixed answers. One command changes state: it switches preload tracking on or off.
constexpr std::int64_t kOldDriverSeconds = 15552000;  // 180 days
constexpr double kMiB = 1048576.0;

// Empty both when there is no settings side and when that side has no preload to show, so callers
// test one thing.
std::optional<PreloadView> PreloadOf(ScriptState& state)
{
    SettingsSide* settings = GetSettingsSide(state);
    return settings ? settings->GetPreload() : std::nullopt;
}

template <std::int32_t Kind>
const ScriptError& IsPlatform(Client&, ScriptState& state)
{
    SettingsSide* settings = GetSettingsSide(state);
    // Without settings the kind counts as 1, so the command for kind 1 answers yes and the others
    // no.
    const std::int32_t kind = settings ? settings->GetClientFacts().platformKind : 1;
    return PushIntResult(state, kind == Kind ? 1 : 0);
}

const ScriptError& MemoryMiB(Client&, ScriptState& state)
{
    SettingsSide* settings = GetSettingsSide(state);
    return PushIntResult(state, settings ? settings->GetClientFacts().memoryMiB : 0);
}

const ScriptError& GpuDriverOld(Client&, ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    const std::int64_t date = sides && sides->settings ? sides->settings->GetClientFacts().driverDate : 0;
    // A date of 0 or less counts as unknown and is never called old, and neither is a driver when
    // there is no clock. The comparison is strict: exactly 180 days is not yet old.
    const bool old = date > 0 && sides->clockSeconds && sides->clockSeconds() - date > kOldDriverSeconds;
    return PushIntResult(state, old ? 1 : 0);
}

// Another running client does the preload: this one shows it done.
const ScriptError& PreloadPercent(Client&, ScriptState& state)
{
    SettingsSide* settings = GetSettingsSide(state);
    if (settings && settings->GetInstanceNumber() > 0)
        return PushIntResult(state, 100);
    const std::optional<PreloadView> preload = PreloadOf(state);
    std::int32_t percent = 0;
    // Skips the division when nothing was requested, leaving 0. The count is widened to 64 bits
    // before it is multiplied by 100, and the result rounds down: 2 of 3 gives 66.
    if (preload && preload->requests > 0)
        percent = static_cast<std::int32_t>(std::uint64_t{preload->finishedRequests} * 100 / preload->requests);
    return PushIntResult(state, percent);
}

// Reports the view's own percent, not the request count, and does not look at the instance number.
// It can therefore differ from PreloadPercent.
const ScriptError& PreloadProgress(Client&, ScriptState& state)
{
    const std::optional<PreloadView> preload = PreloadOf(state);
    return PushIntResult(state, preload ? static_cast<std::int32_t>(preload->percent) : 0);
}

const ScriptError& PreloadIsStarting(Client&, ScriptState& state)
{
    const std::optional<PreloadView> preload = PreloadOf(state);
    // No preload at all counts as starting, as do phases below 2.
    return PushIntResult(state, !preload || preload->phase < 2 ? 1 : 0);
}

// The share of an archive's groups asked for, and the share of those present.
double RequestedShare(const PreloadArchive& archive)
{
    // An archive without groups counts as 0, which also avoids dividing by zero; the cap keeps the
    // share at 1 or below.
    return archive.groups ? std::min(double(archive.requested) / archive.groups, 1.0) : 0.0;
}
double DoneShare(const PreloadArchive& archive)
{
    // With nothing requested the share is 1, so such an archive has nothing outstanding.
    return archive.requested ? std::min(double(archive.present) / archive.requested, 1.0) : 1.0;
}

const ScriptError& PreloadPresentMiB(Client&, ScriptState& state)
{
    const std::optional<PreloadView> preload = PreloadOf(state);
    return PushIntResult(state, preload ? preload->presentMiB : 0);
}

const ScriptError& PreloadRemainingMiB(Client&, ScriptState& state)
{
    const std::optional<PreloadView> preload = PreloadOf(state);
    // Sums the outstanding bytes of tracked archives. For 10 MiB with 200 groups, 50 requested and
    // 20 present, the shares are 0.25 and 0.4, so 0.6 * 0.25 * 10 = 1.5 MiB remains. The total is
    // truncated once at the end, so that archive alone gives 1.
    double bytes = 0.0;
    if (preload)
        for (const PreloadArchive& archive : preload->archives)
            if (archive.tracked)
                bytes += (1.0 - DoneShare(archive)) * RequestedShare(archive) * double(archive.size);
    return PushIntResult(state, static_cast<std::int32_t>(bytes / kMiB));
}

const ScriptError& PreloadTotalMiB(Client&, ScriptState& state)
{
    const std::optional<PreloadView> preload = PreloadOf(state);
    // Takes the full size of tracked archives, not scaled by the requested share as the remaining
    // figure is. Adding up fractions before the final cast keeps small archives from vanishing.
    double total = 0.0;
    if (preload)
        for (const PreloadArchive& archive : preload->archives)
            if (archive.tracked)
                total += double(archive.size) / kMiB;
    return PushIntResult(state, static_cast<std::int32_t>(total));
}

const ScriptError& PreloadSpeedKiB(Client&, ScriptState& state)
{
    const std::optional<PreloadView> preload = PreloadOf(state);
    // Converts before truncating: 1.5 MiB becomes 1536, and a speed below 1 MiB does not collapse
    // to 0.
    return PushIntResult(state, preload ? static_cast<std::int32_t>(preload->speedMiB * 1024.0f) : 0);
}

// Only 1 turns tracking on.
const ScriptError& PreloadSetTracking(Client&, ScriptState& state)
{
    std::int32_t value = 0;
    if (!PopInt(state, value))
        return StackFault();
    if (SettingsSide* settings = GetSettingsSide(state))
        settings->SetPreloadTracking(value == 1);
    return game::kScriptContinue;
}

}  // namespace

// Kinds 1, 2, 3, 5 and 6 each get their own instance of IsPlatform, so a script asks about a kind
// by choosing the command and passes no argument.
void RegisterClientInformationPreloadProgressCommands(CommandTable& table)
{
    Register(table, 546, &IsPlatform<1>);
    Register(table, 1256, &IsPlatform<2>);
    Register(table, 90, &IsPlatform<3>);
    Register(table, 2044, &IsPlatform<5>);
    Register(table, 1965, &IsPlatform<6>);
    Register(table, 1827, &MemoryMiB);
    Register(table, 450, &GpuDriverOld);
    Register(table, 421, &PreloadPercent);
    Register(table, 2201, &PreloadProgress);
    Register(table, 2163, &PreloadIsStarting);
    Register(table, 1957, &PreloadPresentMiB);
    Register(table, 647, &PreloadRemainingMiB);
    Register(table, 1812, &PreloadTotalMiB);
    Register(table, 1479, &PreloadSpeedKiB);
    Register(table, 276, &PreloadSetTracking);
}

}  // namespace kor::opcode
