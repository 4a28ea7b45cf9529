/*
 * Registers console commands that query the client host, switch the console's snow or repeat a
 * direct login, and print what they find. Each registration stores a handler that holds the
 * console, and the host where it needs one, by reference; values are read anew each time a command
 * runs, not when it is registered. Gathering is kept apart from printing: ReadRendererStrings
 * fills a plain record, PrintRendererReading splits its extension names, and LayoutCapabilityLines
 * turns those into column text. A handler ends by settling $last: the camera command stores its
 * position there, the others clear it.
 */
#include "sk2client/console/DiagnosticCommands.h"

#include "console/DevConsole.h"
#include "game/forgeline5/net/ScheduledReader.h"
#include "hal/render/GLDriver.h"
#include "sk2client/console/ClientConsoleHost.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <utility>

namespace kor {
namespace {

constexpr char kCapabilityColumn = '\x08';
constexpr std::size_t kCapabilityColumns = 4;
// The type name of the camera position kept in $last, as the console's type-name facility spells
// the fine coordinate record.
constexpr const char* kFinePointTypeName = "<struct kor::game::CoordFine>(void)";

// Wraps a body that takes no arguments. $last is cleared after the body has run, so a body
// registered here cannot leave a value behind; a command that keeps one, as getcamerapos does, has
// to register its own handler.
void RegisterDiagnosticCommand(DevConsole& console, const char* name, std::function<void()> body)
{
    ConsoleCommand& command = console.RegisterCommand(name);
    command.clearArgCount = -1;
    command.params = {ConsoleParam{"", false}};
    command.handler = [&console, body = std::move(body)](ConsoleArgs&) {
        body();
        console.ClearLast();
    };
}

void PrintCpuReading(DevConsole& console, const ConsoleCpuReading& cpu)
{
    console.PrintF(DevConsole::kLevelInfo, "CPU BrandName: %s", cpu.brand.c_str());
    console.PrintF(DevConsole::kLevelInfo, "CPU VendorName: %s", cpu.vendor.c_str());
    console.PrintF(DevConsole::kLevelInfo, "CPU Signature: %i", cpu.signature);
    console.PrintF(DevConsole::kLevelInfo, "PhysicalProcessors Count: %i", cpu.physicalProcessors);
    console.PrintF(DevConsole::kLevelInfo, "LogicalProcessors Count: %i", cpu.logicalProcessors);
    console.PrintF(DevConsole::kLevelInfo, "Physical MemorySize: %i", cpu.memorySize);
}

void PrintRendererReading(DevConsole& console, const ConsoleRendererReading& reading)
{
    // The binding between GL and the window system on this platform.
    console.PrintF(DevConsole::kLevelInfo, "Backend: %s %s", "OpenGL", " (GLX)");
    // Each of the three strings is optional, and an absent one drops its whole line instead of
    // printing an empty value.
    if (reading.version)
        console.PrintF(DevConsole::kLevelInfo, "Name: %s", reading.version->c_str());
    if (reading.vendor)
        console.PrintF(DevConsole::kLevelInfo, "Vendor: %s", reading.vendor->c_str());
    if (reading.renderer)
        console.PrintF(DevConsole::kLevelInfo, "Renderer: %s", reading.renderer->c_str());
    // The driver's names joined by spaces and split again, so that no name holds a space.
    std::vector<std::string> names;
    for (const std::string& extension : reading.extensions) {
        std::size_t start = 0;
        // An entry may hold one name or many. "a  b" gives "a" at 0 to 1, then an empty stretch at
        // 2 that is skipped, then "b" at 3 to 4; start becomes 5, past the size of 4, and the loop
        // ends.
        while (start <= extension.size()) {
            // When no further space is found, find returns npos, and min turns that into the
            // text's size, so the last name is cut at the end and start then steps past it.
            const std::size_t end = std::min(extension.find(' ', start), extension.size());
            if (end > start)
                names.emplace_back(extension.substr(start, end - start));
            start = end + 1;
        }
    }
    for (const std::string& line : LayoutCapabilityLines("Capabilities:", names))
        console.Print(DevConsole::kLevelInfo, line);
}

}  // namespace

// Counts cells over the whole list, not per line, and closes a line whenever the count reaches a
// multiple of four. With four names the first line holds the heading and three names (cells 2, 3,
// 4), the fourth name opens a second line at cell 5, and the filling loop runs three times to
// reach 8. An empty list gives no lines, not even the heading.
std::vector<std::string> LayoutCapabilityLines(std::string_view heading, const std::vector<std::string>& names)
{
    std::vector<std::string> lines;
    if (names.empty())
        return lines;
    std::string line;
    std::size_t cells = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i == 0) {
            line.append(heading).push_back(kCapabilityColumn);
            // The heading takes a cell of its own, so the first line has room for three names and
            // the later ones for four.
            cells = 2;
        } else {
            ++cells;
        }
        line += names[i];
        if (cells % kCapabilityColumns == 0) {
            lines.push_back(std::move(line));
            // A moved-from string has unspecified content. Clearing it gives the next line a clean
            // start and makes the emptiness test after the loop reliable.
            line.clear();
        } else {
            line.push_back(kCapabilityColumn);
        }
    }
    // The line is empty here exactly when the last name completed a line; then there is nothing to
    // fill up.
    if (!line.empty()) {
        while (cells % kCapabilityColumns != 0) {
            line.push_back(kCapabilityColumn);
            line.push_back(' ');
            ++cells;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

ConsoleRendererReading ReadRendererStrings(render::GLDriver& driver)
{
    constexpr std::uint32_t kGlVendor = 0x1F00;
    constexpr std::uint32_t kGlRenderer = 0x1F01;
    constexpr std::uint32_t kGlVersion = 0x1F02;
    constexpr std::uint32_t kGlExtensions = 0x1F03;
    constexpr std::uint32_t kGlNumExtensions = 0x821D;
    ConsoleRendererReading reading;
    // A null from the driver becomes an empty optional, because building a std::string from a null
    // pointer is undefined.
    auto text = [&driver](std::uint32_t name) -> std::optional<std::string> {
        const char* value = driver.GetString(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    reading.version = text(kGlVersion);
    reading.vendor = text(kGlVendor);
    reading.renderer = text(kGlRenderer);
    // Starting at zero means that the loop below does not run if the query leaves the count
    // unwritten.
    std::int32_t count = 0;
    driver.GetIntegers(kGlNumExtensions, &count, 1);
    for (std::int32_t i = 0; i < count; ++i) {
        // A null entry is skipped, so the record can hold fewer names than the count the driver
        // reported.
        if (const char* name = driver.GetStringIndexed(kGlExtensions, static_cast<std::uint32_t>(i)))
            reading.extensions.emplace_back(name);
    }
    return reading;
}

std::string FormatFinePoint(const ConsoleFinePoint& point)
{
    std::string text;
    game::CoordFine::Format(game::CoordFine{point.level, point.x, point.y, point.z}, text);
    return text;
}

void RegisterDiagnosticCommands(DevConsole& console, ClientConsoleHost& host)
{
    RegisterDiagnosticCommand(console, "disablesnow", [&console] { console.SetSnow(false); });
    RegisterDiagnosticCommand(console, "enablesnow", [&console] { console.SetSnow(true); });
    RegisterDiagnosticCommand(console, "cpu", [&console, &host] { PrintCpuReading(console, host.GetCpuReading()); });
    RegisterDiagnosticCommand(console, "renderer",
                              [&console, &host] { PrintRendererReading(console, host.GetRendererReading()); });
}

void RegisterGetCameraPos(DevConsole& console, ClientConsoleHost& host)
{
    ConsoleCommand& command = console.RegisterCommand("getcamerapos");
    command.clearArgCount = -1;
    command.handler = [&console, &host](ConsoleArgs&) {
        // Without camera points the command still prints both lines and sets $last, using
        // default-constructed points.
        const auto points = host.GetCameraPoints().value_or(std::pair<ConsoleFinePoint, ConsoleFinePoint>{});
        console.PrintF(DevConsole::kLevelInfo, "Pos: %s", FormatFinePoint(points.first).c_str());
        console.PrintF(DevConsole::kLevelInfo, "Look: %s", FormatFinePoint(points.second).c_str());
        // The record's 16 bytes, level, x, y and z, little-endian.
        ConsoleVarOpaque value;
        value.typeName = kFinePointTypeName;
        const ConsoleFinePoint& position = points.first;
        // bit_cast keeps the exact bit pattern of x, y and z, while the level is converted as an
        // integer. The order of the words is the layout of the stored record, so it must not
        // change on its own.
        const std::uint32_t words[4] = {static_cast<std::uint32_t>(position.level), std::bit_cast<std::uint32_t>(position.x),
                                        std::bit_cast<std::uint32_t>(position.y),
                                        std::bit_cast<std::uint32_t>(position.z)};
        // Shifting fixes the byte order whatever the machine's own is: a word 0x01020304 is stored
        // as 04, 03, 02, 01. The count advances by 16 over the four words.
        for (std::uint32_t word : words) {
            for (int shift = 0; shift < 32; shift += 8)
                value.data[value.count++] = static_cast<std::uint8_t>(word >> shift);
        }
        console.SetLast(std::move(value));
    };
}

void RegisterPointLightCounters(DevConsole& console, ClientConsoleHost& host)
{
    ConsoleCommand& command = console.RegisterCommand("pointlightcounters");
    command.clearArgCount = -1;
    command.handler = [&console, &host](ConsoleArgs&) {
        // Outside main state 30 no counting is asked for, and the default-constructed counts are
        // printed instead.
        ConsolePointLightCounts counts;
        if (host.GetMainState() == 30)
            counts = host.CountPointLights();
        console.PrintF(DevConsole::kLevelNotice, "Point light info for %d map square radius:", 1);
        console.PrintF(DevConsole::kLevelNotice, "%d point lights total", counts.total);
        console.PrintF(DevConsole::kLevelNotice, "%d point lights casting shadows", counts.shadowCasters);
        console.PrintF(DevConsole::kLevelNotice, "%d point light textures used", counts.textures);
        console.ClearLast();
    };
}

void RegisterRedl(DevConsole& console, ClientConsoleHost& host)
{
    ConsoleCommand& command = console.RegisterCommand("redl");
    command.clearArgCount = 1;
    command.handler = [&console, &host](ConsoleArgs&) {
        host.DirectLogin();
        console.ClearLast();
    };
    // The name has to match the one registered above; renaming the command means changing both.
    console.LowerHiddenMinLength("redl");
}

}  // namespace kor
