/*
 * Reads, resets and configures the frame rate histories of the main and render threads from the
 * console, and edits the set of render capability overrides that applies after a restart. Numeric
 * arguments go through ReadFpsDecimal, which saturates instead of wrapping, so that each command
 * can test its range afterwards. The main history is reached through a pointer that may be null,
 * the render history only through calls on the host. Override changes are written to the stored
 * mask alone, and the list command compares that mask with the active one to tell what a restart
 * will change.
 */
#include "sk2client/console/FpsCommands.h"

#include "console/ConsoleArgReader.h"
#include "console/DevConsole.h"
#include "hal/render/DeviceCaps.h"
#include "sk2client/app/FrameTimeHistory.h"
#include "sk2client/console/ClientConsoleHost.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <string_view>

namespace kor {
namespace {

constexpr const char* kPositiveIntegerError = "Unable to parse argument, expected a positive integer";
constexpr const char* kRollingMeanError = "Error - Expected rolling mean sample length in ms";
constexpr const char* kWillTakeEffect = "take effect";
constexpr const char* kWillBeRemoved = "be removed";

// An unsigned decimal read the way strtoul reads one: white space skipped, a sign, then at least
// one digit; the digits after it do not matter. Values past 64 bits stay at the largest value.
struct FpsDecimalRead {
    std::uint64_t value = 0;
    bool negative = false;
};

// Takes the longest decimal prefix and ignores what follows: "  -12ab" gives 12 with the negative
// flag set, while "+" or "abc" gives nothing. The sign is kept apart from the value, so callers
// must look at both.
std::optional<FpsDecimalRead> ReadFpsDecimal(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    FpsDecimalRead read;
    // The index moves past the sign in the same step that compares it, so the first digit position
    // below lies after the sign.
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        read.negative = text[i++] == '-';
    const std::size_t firstDigit = i;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const std::uint64_t digit = static_cast<std::uint64_t>(text[i] - '0');
        // Tests before multiplying, so the product cannot wrap. With 1844674407370955161 read so
        // far, a digit 5 still fits and gives exactly the 64-bit maximum, whereas a digit 6 lowers
        // the limit by one and saturates. Once at the maximum, the value stays there for any
        // further digit.
        read.value = read.value > (kMax - digit) / 10 ? kMax : read.value * 10 + digit;
    }
    // No digit was consumed, which is different from reading a zero.
    if (i == firstDigit)
        return std::nullopt;
    return read;
}

// A signed decimal prefix read the way strtol reads one; nothing when no digit is consumed. Values
// outside 32 bits are kept outside every valid range.
std::optional<std::int64_t> ReadOverrideInteger(std::string_view text)
{
    const std::optional<FpsDecimalRead> read = ReadFpsDecimal(text);
    if (!read)
        return std::nullopt;
    // Capping at 2 to the power 40 before the cast keeps the value inside the signed range, so
    // negating it cannot overflow. The cap is still far above any 32-bit number, so a huge id
    // fails the range test and a huge status still counts as nonzero.
    const std::int64_t magnitude =
        static_cast<std::int64_t>(std::min<std::uint64_t>(read->value, std::uint64_t{1} << 40));
    return read->negative ? -magnitude : magnitude;
}

void RegisterPlainFpsCommand(DevConsole& console, const char* name, std::function<void(ConsoleArgs&)> handler)
{
    ConsoleCommand& command = console.RegisterCommand(name);
    command.clearArgCount = -1;
    command.params = {ConsoleParam{"", false}};
    command.handler = std::move(handler);
}

// Picks a history by the first word and, if there is a second, one figure of it. "fps_info main"
// prints all four figures on one line; "fps_info main worst" prints only that figure and keeps it
// as $last. $last is cleared at the start, so every early return leaves it without a value.
void RunFpsInfo(DevConsole& console, ClientConsoleHost& host, ConsoleArgs& args)
{
    console.ClearLast();
    ConsoleArgReader reader(console, "fps_info", args);
    const std::string mode = reader.String(0);
    std::string value;
    const bool hasValue = args.size() >= 2;
    if (hasValue)
        value = reader.String(1);
    // Both arguments are read before this single check, and neither is used until it has passed.
    if (!reader.Check())
        return;
    // The four figures, read at once (the render thread's under its history's lock).
    struct Figures {
        std::int32_t rolling = 0, lifetime = 0, worst = 0, best = 0;
    } figures;
    const auto read = [&figures](const FrameTimeHistory& history) {
        // The initialisers follow the order in which the fields are declared: rolling, lifetime,
        // worst, best. Worst is therefore the minimum rate and best the maximum. Copying the
        // numbers out means that nothing refers to the history once the lambda returns.
        figures = {history.GetWindowFps(), history.GetMeanFps(), history.GetMinFps(), history.GetMaxFps()};
    };
    if (mode == "main") {
        // Without a main history the command ends silently.
        const FrameTimeHistory* history = host.GetMainFrameHistory();
        if (!history)
            return;
        read(*history);
    } else if (mode == "render") {
        if (!host.HasRenderThread()) {
            console.Print(DevConsole::kLevelError,
                          "Render Thread is disabled - no dedicated render thread fps data to show");
            return;
        }
        // The lambda runs inside this call, and a false result means that there are no figures to
        // print.
        if (!host.WithRenderFrameHistory(read))
            return;
    } else {
        console.Print(DevConsole::kLevelError, "Unrecognized FPS Counter Mode, expected 'main' or 'render'");
        return;
    }
    // The "%.*s" format takes its length as an int, while size() gives a wider unsigned type.
    const int modeLength = static_cast<int>(mode.size());
    if (!hasValue) {
        console.PrintF(DevConsole::kLevelInfo, "%.*s FPS, Rolling Mean: %i, LifeTime Mean: %i, Worst: %i, Best: %i",
                       modeLength, mode.data(), figures.rolling, figures.lifetime, figures.worst, figures.best);
        return;
    }
    std::int32_t number = 0;
    if (value == "rollingmean") {
        number = figures.rolling;
    } else if (value == "lifetimemean") {
        number = figures.lifetime;
    } else if (value == "worst") {
        number = figures.worst;
    } else if (value == "best") {
        number = figures.best;
    } else {
        console.Print(DevConsole::kLevelError,
                      "Unrecognized FPS Counter Value, expected 'rollingmean', 'lifetimemean', 'worst', 'best'");
        return;
    }
    console.PrintF(DevConsole::kLevelInfo, "%.*s %.*s:%i", modeLength, mode.data(), static_cast<int>(value.size()),
                   value.data(), number);
    // This is the only path that leaves a number in $last; the four-figure line above does not.
    console.SetLast(number);
}

// Accepts 1 to 10000, taken from the first argument alone; "120x" counts as 120 because the number
// reader stops at the first non-digit. The new count goes to the main thread's history only.
void RunFpsSetSamples(DevConsole& console, ClientConsoleHost& host, const ConsoleArgs& args)
{
    console.ClearLast();
    const std::optional<FpsDecimalRead> read = args.empty() ? std::nullopt : ReadFpsDecimal(args[0]);
    if (!read || read->negative || read->value == 0) {
        console.Print(DevConsole::kLevelError, kPositiveIntegerError);
        return;
    }
    // The bound is tested on the full 64-bit value, before the narrowing below, so a number past
    // 32 bits is refused rather than cut down to a small one.
    if (read->value > kMaxFpsSampleCount) {
        console.PrintF(DevConsole::kLevelError, "The sample count can be at most %u",
                       static_cast<unsigned>(kMaxFpsSampleCount));
        return;
    }
    if (FrameTimeHistory* history = host.GetMainFrameHistory())
        history->SetSampleCount(static_cast<std::uint32_t>(read->value));
}

// Needs exactly one argument and sets the same window on both histories. Zero is accepted here,
// unlike in fps_setsamples.
void RunFpsSetRollingMean(DevConsole& console, ClientConsoleHost& host, const ConsoleArgs& args)
{
    console.ClearLast();
    const std::optional<FpsDecimalRead> read = args.size() == 1 ? ReadFpsDecimal(args[0]) : std::nullopt;
    if (!read) {
        console.Print(DevConsole::kLevelError, kRollingMeanError);
        return;
    }
    // A negative length reads as a wrapped, very large one: the bound refuses it.
    if (read->negative || read->value > kMaxFpsRollingMeanMs) {
        console.PrintF(DevConsole::kLevelError, "The rolling mean sample length can be at most %u ms",
                       static_cast<unsigned>(kMaxFpsRollingMeanMs));
        return;
    }
    // The bound of 600000 has been enforced, so the value fits a signed 32-bit integer.
    const auto ms = static_cast<std::int32_t>(read->value);
    if (FrameTimeHistory* history = host.GetMainFrameHistory())
        history->SetWindowMs(ms);
    // The main history is changed directly through its pointer, but the render history goes
    // through the host's callback, and only when a render thread exists.
    if (host.HasRenderThread())
        host.WithRenderFrameHistory([ms](FrameTimeHistory& history) { history.SetWindowMs(ms); });
    console.PrintF(DevConsole::kLevelInfo, "FPS rolling mean sample duration set to %i", ms);
}

void PrintRenderCapOverrideUsage(DevConsole& console)
{
    console.Print(DevConsole::kLevelInfo, "Usage: 'rendercapoverride_set <ID> <STATUS>' where STATUS is 0 (off) or 1 "
                                          "(on) and ID is any of the following:");
    // An override's id is simply its index in the table, so reordering the table renumbers the ids
    // that users type.
    for (std::size_t id = 0; id < std::size(render::kDeviceCapOverrides); ++id)
        console.PrintF(DevConsole::kLevelInfo, "\tID %d - %s", static_cast<int>(id), render::kDeviceCapOverrides[id].text);
}

// Changes one bit of the stored mask and leaves the active one alone, hence the restart named in
// the message. A wrong number of arguments or an id outside the table prints the usage text and
// stores nothing.
void RunRenderCapOverrideSet(DevConsole& console, ClientConsoleHost& host, const ConsoleArgs& args)
{
    console.ClearLast();
    // Demanding exactly two arguments here also guards the uses of args[1] further down, since any
    // other count leaves the id empty.
    const std::optional<std::int64_t> id = args.size() == 2 ? ReadOverrideInteger(args[0]) : std::nullopt;
    if (!id || *id < 0 || *id >= static_cast<std::int64_t>(std::size(render::kDeviceCapOverrides))) {
        PrintRenderCapOverrideUsage(console);
        return;
    }
    // The status is "true", "false" or a number, where any nonzero number means on: "2" switches
    // on, "0" switches off. Text without a leading number also leaves it off.
    bool on = false;
    if (args[1] == "true") {
        on = true;
    } else if (args[1] != "false") {
        const std::optional<std::int64_t> status = ReadOverrideInteger(args[1]);
        on = status && *status != 0;
    }
    const render::DeviceCapOverride& entry = render::kDeviceCapOverrides[*id];
    // Starts from the stored mask, not the active one, so several changes made before a restart
    // add up. With a stored mask of binary 01 and an entry of 10, on gives 11, and switching the
    // same entry off again gives 01. Bits outside the known overrides are dropped on the way.
    std::uint8_t mask = host.GetStoredCapOverrides().value_or(0) & render::kDeviceCapOverrideMask;
    mask = on ? static_cast<std::uint8_t>(mask | entry.mask) : static_cast<std::uint8_t>(mask & ~entry.mask);
    host.StoreCapOverrides(mask);
    console.PrintF(DevConsole::kLevelInfo, "Render capability override '%s' - will %s after restarting the game",
                   entry.text, on ? kWillTakeEffect : kWillBeRemoved);
}

}  // namespace

// Cuts the fixed six decimals down to what is needed: 62.5 becomes "62.500000" and then "62.5",
// and 60 becomes "60.000000", "60." and finally "60".
std::string FormatFpsValue(float fps)
{
    // The largest finite float has 39 digits before the point; with a sign, the point, six
    // decimals and the terminator it needs 48 characters.
    char text[64];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(fps));
    std::string out(text);
    // Text without a point, such as "inf" or "nan", is returned as it is. Trimming zeros is only
    // correct behind a decimal point, or a whole number would lose its own.
    if (out.find('.') == std::string::npos)
        return out;
    while (!out.empty() && out.back() == '0')
        out.pop_back();
    if (!out.empty() && out.back() == '.')
        out.pop_back();
    return out;
}

void PrintRenderCapOverrideLine(DevConsole& console, std::int32_t level, std::uint32_t id, const char* name)
{
    console.PrintF(level, "\tID %u - %s", id, name);
}

void RegisterRenderCapOverrideList(DevConsole& console, ClientConsoleHost& host)
{
    ConsoleCommand& command = console.RegisterCommand("rendercapoverride_list");
    command.clearArgCount = -1;
    command.handler = [&console, &host](ConsoleArgs&) {
        console.ClearLast();
        const std::uint8_t active = host.GetCapOverrides() & render::kDeviceCapOverrideMask;
        const std::uint8_t stored = host.GetStoredCapOverrides().value_or(0) & render::kDeviceCapOverrideMask;
        // With nothing active and nothing stored the command prints nothing at all, not even the
        // heading.
        if (active == 0 && stored == 0)
            return;
        console.Print(DevConsole::kLevelInfo, "Active render capability overrides:");
        for (std::uint32_t id = 0; id < std::size(render::kDeviceCapOverrides); ++id) {
            const render::DeviceCapOverride& entry = render::kDeviceCapOverrides[id];
            // The pair of flags selects the wording. An override in both masks stays as it is and
            // gets the plain line; one that is only active will be removed by the restart, and one
            // that is only stored will take effect.
            const bool isActive = (active & entry.mask) != 0;
            const bool isStored = (stored & entry.mask) != 0;
            if (isActive && isStored)
                PrintRenderCapOverrideLine(console, DevConsole::kLevelInfo, id, entry.text);
            else if (isActive || isStored)
                console.PrintF(DevConsole::kLevelInfo, "\tID %u - %s (will %s after restarting the game)", id,
                               entry.text, isActive ? kWillBeRemoved : kWillTakeEffect);
        }
    };
}

void RegisterRenderCapOverrideClear(DevConsole& console, ClientConsoleHost& host)
{
    ConsoleCommand& command = console.RegisterCommand("rendercapoverride_clear");
    command.clearArgCount = -1;
    command.handler = [&console, &host](ConsoleArgs&) {
        console.ClearLast();
        // Only the stored mask is emptied. Until the restart the list command goes on showing the
        // active overrides, each marked as about to be removed.
        host.StoreCapOverrides(0);
        console.Print(DevConsole::kLevelInfo, "Render capability overrides will be reset after restarting the game");
    };
}

void RegisterFpsCommands(DevConsole& console, ClientConsoleHost& host)
{
    RegisterPlainFpsCommand(console, "fps_reset", [&console, &host](ConsoleArgs&) {
        // The main history may be missing and is tested here; resetting the render one is left to
        // the host.
        if (FrameTimeHistory* history = host.GetMainFrameHistory())
            history->Reset();
        host.ResetRenderFrameHistory();
        console.Print(DevConsole::kLevelInfo, "FPS tracking has been reset");
        console.ClearLast();
    });
    RegisterPlainFpsCommand(console, "fps_setsamples",
                            [&console, &host](ConsoleArgs& args) { RunFpsSetSamples(console, host, args); });
    RegisterPlainFpsCommand(console, "printfps", [&console, &host](ConsoleArgs&) {
        const FrameTimeHistory* history = host.GetMainFrameHistory();
        // A missing history prints as a rate of zero, which the formatter reduces to "0".
        console.Print(DevConsole::kLevelInfo, FormatFpsValue(history ? history->GetFps() : 0.0f));
        console.ClearLast();
    });
    {
        ConsoleCommand& command = console.RegisterCommand("fps_info");
        command.clearArgCount = -1;
        // The second parameter is optional, which matches the two forms that RunFpsInfo handles.
        command.params = {ConsoleParam{"string", false}, ConsoleParam{"string", true}};
        command.handler = [&console, &host](ConsoleArgs& args) { RunFpsInfo(console, host, args); };
    }
    RegisterPlainFpsCommand(console, "fps_setrollingmeanlengthms",
                            [&console, &host](ConsoleArgs& args) { RunFpsSetRollingMean(console, host, args); });
    RegisterRenderCapOverrideList(console, host);
    {
        ConsoleCommand& command = console.RegisterCommand("rendercapoverride_set");
        command.clearArgCount = -1;
        command.params = {ConsoleParam{"", false}};
        command.handler = [&console, &host](ConsoleArgs& args) { RunRenderCapOverrideSet(console, host, args); };
    }
    RegisterRenderCapOverrideClear(console, host);
}

}  // namespace kor
