#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The build step that turns the folder of GLSL fragment files into the program's stored table.
namespace kor::graphics {

// The text without comments and needless white space: statements run together on one line, each
// preprocessor directive keeps a line of its own, and includes are written `#include"name"`. Every
// token of the text is kept, in order.
std::string MinifyShaderText(std::string_view text);

struct PackedFragment {
    std::string name;  // relative path with forward slashes
    std::string text;  // minified
};

struct FragmentPackResult {
    bool ok = false;
    std::string error;  // what failed, naming the file
    std::vector<PackedFragment> fragments;  // in list order
};

// Reads and minifies the files the list names (index = list position) under root. Fails on a
// listed file that is missing, a file under root that the list does not name, an include that
// names no listed file (by itself or beside the including file) and an include cycle.
FragmentPackResult PackFragmentFolder(const std::filesystem::path& root, const std::vector<std::string>& names,
                                      const std::vector<std::string>& ignoredFiles = {});

// A fragment's name and text as the stored table holds them: the name in standard base64, the text
// zlib-compressed and then in standard base64.
std::string EncodeStoredName(std::string_view name);
std::string EncodeStoredText(std::string_view text);

// C++ source defining `tableName` as a kor::graphics::StoredFragment array: each name and text as
// standard base64, the texts zlib-compressed first.
std::string WriteFragmentTable(const std::vector<PackedFragment>& fragments, std::string_view tableName);

}  // namespace kor::graphics
