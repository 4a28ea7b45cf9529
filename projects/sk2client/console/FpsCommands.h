#pragma once

#include <cstdint>
#include <string>

namespace kor {

class DevConsole;
class ClientConsoleHost;

// The largest sample count fps_setsamples takes (the history allocates its rings for it) and the
// longest rolling window fps_setrollingmeanlengthms takes (the history keeps every frame inside it).
inline constexpr std::uint64_t kMaxFpsSampleCount = 10000;
inline constexpr std::uint64_t kMaxFpsRollingMeanMs = 600000;

// "fps_reset", "fps_setsamples", "printfps", "fps_info", "fps_setrollingmeanlengthms", then the
// render capability override commands. The host must outlive the console's command table. Main
// thread; none of them runs from a server line.
void RegisterFpsCommands(DevConsole& console, ClientConsoleHost& host);
// "rendercapoverride_list" and "rendercapoverride_clear" (RegisterFpsCommands registers both with
// "rendercapoverride_set" between them).
void RegisterRenderCapOverrideList(DevConsole& console, ClientConsoleHost& host);
void RegisterRenderCapOverrideClear(DevConsole& console, ClientConsoleHost& host);

// "\tID <id> - <name>" at level: the override lines of the list and of the console's information.
void PrintRenderCapOverrideLine(DevConsole& console, std::int32_t level, std::uint32_t id, const char* name);

// A frame rate as printfps prints it: six decimals, then trailing zeros and a bare point dropped.
std::string FormatFpsValue(float fps);

}  // namespace kor
