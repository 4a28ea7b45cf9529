/*
 * Cuts shader text into tokens in one left-to-right pass, so that texts differing just in comments
 * and in blanks between tokens compare equal; the comment tests come before the operator test
 * because '/' is an operator character too.
 */
#pragma once

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace kor::graphics {

// GLSL tokens: words and numbers, and runs of operator characters (so "+ +" and "++" differ);
// comments, blanks and line ends are dropped.
inline std::vector<std::string> ShaderTextTokens(std::string_view text)
{
    std::vector<std::string> tokens;
    const std::string ops = "+-*/%<>=!&|^~?:";
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (text.compare(i, 2, "//") == 0) {
            // Leaves the index on the line end; a comment on an unended last line finds none and
            // ends the scan.
            i = text.find('\n', i);
            if (i == std::string_view::npos)
                break;
        } else if (text.compare(i, 2, "/*") == 0) {
            i = text.find("*/", i) + 2;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '\n') {
            ++i;
        } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.') {
            std::size_t j = i;
            while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_' || text[j] == '.'))
                ++j;
            tokens.emplace_back(text.substr(i, j - i));
            i = j;
        } else if (ops.find(c) != std::string::npos) {
            std::size_t j = i;
            // A run stops where a comment begins: "a+//x" gives "a" and "+", not "+//".
            while (j < text.size() && ops.find(text[j]) != std::string::npos && text.compare(j, 2, "//") != 0 &&
                   text.compare(j, 2, "/*") != 0)
                ++j;
            tokens.emplace_back(text.substr(i, j - i));
            i = j;
        } else {
            // Brackets, commas, semicolons and '#' stand alone, so "((" is two tokens.
            tokens.emplace_back(1, c);
            ++i;
        }
    }
    return tokens;
}

}  // namespace kor::graphics
