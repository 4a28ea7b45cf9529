#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The include rule shared by the stored shader texts of the GL layer and the shader library.
namespace kor::render {

// At most this many directives are replaced in one text; later ones stay as written.
inline constexpr int kMaxShaderIncludes = 100;

// The folder of a stored text's name: up to and including its last slash, or empty.
std::string_view ShaderTextFolder(std::string_view name);

// Replaces each `#include"name"` directive of work, from the '#' through the closing quote, by the
// text that name stands for; the rest of the directive's line stays. The scan resumes at the start
// of the inserted text. find(name, folderName) gives the first index whose text is named name or,
// when folderName is not empty, folderName (folder + name); -1 when none. text(index) gives its resolved text, or nothing when it must
// not be inserted (a cycle). Resolution stops, leaving this and later directives verbatim, at an
// unknown name, a refused text, a directive without two quotes after it, or the 100th replacement.
void ResolveShaderIncludes(std::string& work, std::string_view folder,
                           const std::function<std::int32_t(std::string_view name, std::string_view folderName)>& find,
                           const std::function<std::optional<std::string_view>(std::int32_t index)>& text);

}  // namespace kor::render
