/*
 * Finds the graphics driver among the objects loaded into this process and tells when its file was
 * last modified. The dynamic linker lists the loaded paths, PickGraphicsDriver chooses one by its
 * file name, and stat reads the time. A step that finds nothing passes on an empty path, which
 * ends as 0.
 */
#include "hal/platform/GraphicsDriver.h"

#include <link.h>
#include <sys/stat.h>

#include <string_view>

namespace kor::hal {
namespace {

std::string_view BaseName(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

int CollectObject(dl_phdr_info* info, std::size_t, void* data)
{
    if (info->dlpi_name && *info->dlpi_name)
        static_cast<std::vector<std::string>*>(data)->emplace_back(info->dlpi_name);
    // Any other value would end the walk before the remaining objects are seen.
    return 0;
}

}  // namespace

std::string PickGraphicsDriver(std::span<const std::string> loaded)
{
    for (const std::string& path : loaded) {
        const std::string_view name = BaseName(path);
        if (name.size() > 7 && name.substr(name.size() - 7) == "_dri.so")
            return path;
    }
    // A second pass, so that a "_dri.so" file wins even when a "libGLX_" file comes earlier in the
    // list.
    for (const std::string& path : loaded) {
        const std::string_view name = BaseName(path);
        if (name.starts_with("libGLX_") && name.find(".so") != std::string_view::npos)
            return path;
    }
    return {};
}

std::vector<std::string> LoadedObjectPaths()
{
    std::vector<std::string> paths;
    ::dl_iterate_phdr(&CollectObject, &paths);
    return paths;
}

std::int64_t FileModifiedSeconds(const std::string& path)
{
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return 0;
    return static_cast<std::int64_t>(st.st_mtim.tv_sec);
}

std::int64_t LoadedGraphicsDriverTime()
{
    const std::vector<std::string> loaded = LoadedObjectPaths();
    return FileModifiedSeconds(PickGraphicsDriver(loaded));
}

}  // namespace kor::hal
