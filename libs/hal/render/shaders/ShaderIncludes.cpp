/*
 * Expands include directives by splicing text in place, with the caller's callbacks supplying
 * lookup and text. Each pass replaces one directive and scans on from the same spot, so directives
 * inside the inserted text go through the same loop and count towards the same limit.
 */
#include "hal/render/shaders/ShaderIncludes.h"

namespace kor::render {

std::string_view ShaderTextFolder(std::string_view name)
{
    // In "a/b/c.glsl" the last slash is at 3, so the first 4 characters, "a/b/", are returned; the
    // kept slash lets folder and name be joined directly.
    const std::size_t slash = name.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : name.substr(0, slash + 1);
}

void ResolveShaderIncludes(std::string& work, std::string_view folder,
                           const std::function<std::int32_t(std::string_view name, std::string_view folderName)>& find,
                           const std::function<std::optional<std::string_view>(std::int32_t index)>& text)
{
    static constexpr std::string_view kDirective = "#include";
    std::size_t position = 0;
    for (int replaced = 0; replaced < kMaxShaderIncludes; ++replaced) {
        const std::size_t at = work.find(kDirective, position);
        if (at == std::string::npos)
            return;
        const std::size_t open = work.find('"', at + kDirective.size());
        // A missing opening quote passes npos on, so the one test of close covers both quotes.
        const std::size_t close = open == std::string::npos ? open : work.find('"', open + 1);
        if (close == std::string::npos)
            return;
        const std::string name = work.substr(open + 1, close - open - 1);
        const std::int32_t match = find(name, folder.empty() ? std::string() : std::string(folder) + name);
        if (match < 0)
            return;
        const std::optional<std::string_view> inserted = text(match);
        if (!inserted)
            return;
        // Copied first: the view may point into a text that the replacement reallocates.
        work.replace(at, close - at + 1, std::string(*inserted));
        position = at;
    }
}

}  // namespace kor::render
