#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kor {

class DevConsole;
class ClientConsoleHost;
struct ConsoleFinePoint;
struct ConsoleRendererReading;
namespace render {
class GLDriver;
}

// "disablesnow", "enablesnow", "cpu" and "renderer". The host must outlive the console's command
// table. Main thread.
void RegisterDiagnosticCommands(DevConsole& console, ClientConsoleHost& host);
// "getcamerapos": prints the camera's position and look-at point and keeps the position as $last.
void RegisterGetCameraPos(DevConsole& console, ClientConsoleHost& host);
// "pointlightcounters": the point lights of the loaded squares around the focus.
void RegisterPointLightCounters(DevConsole& console, ClientConsoleHost& host);
// "redl": the last direct login again; the line is never kept in the saved history.
void RegisterRedl(DevConsole& console, ClientConsoleHost& host);

// The lines of the extension list, four columns a line split by the character 8: the heading and
// the first name open the first line, the last line is filled up with empty cells.
std::vector<std::string> LayoutCapabilityLines(std::string_view heading, const std::vector<std::string>& names);
// The version, vendor and renderer strings and the extension names of the driver's current context
// on the calling thread; nothing of what GL does not give.
ConsoleRendererReading ReadRendererStrings(render::GLDriver& driver);
// "level,squareX,squareZ,tileX,tileZ (+fineX,+fineZ,Y=height)" of a point in fine units.
std::string FormatFinePoint(const ConsoleFinePoint& point);

}  // namespace kor
