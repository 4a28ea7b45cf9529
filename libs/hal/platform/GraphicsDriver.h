#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kor::hal {

// The file of the graphics driver among the shared objects a process has loaded: the first DRI
// driver ("<name>_dri.so"), else the first vendor GLX library ("libGLX_<vendor>.so...", not the
// dispatcher "libGLX.so..."); empty when there is none.
std::string PickGraphicsDriver(std::span<const std::string> loaded);

// The paths of the shared objects loaded in the process now, in load order. Any thread.
std::vector<std::string> LoadedObjectPaths();

// The modification time of a file in seconds since 1970; 0 when it cannot be read. Any thread.
std::int64_t FileModifiedSeconds(const std::string& path);

// The date of the graphics driver the process has loaded, as its file's modification time in
// seconds since 1970; 0 when no driver is loaded yet (before the first GL context) or its file
// cannot be read. Any thread.
std::int64_t LoadedGraphicsDriverTime();

}  // namespace kor::hal
