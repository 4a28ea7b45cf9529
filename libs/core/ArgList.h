#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kor {

// The program's start-up words: element 0 is the module path, then the command-line words in order,
// read as positional name/value pairs (1 and 2, 3 and 4, ...). Built once before the application
// starts and only read afterwards.
class ArgList {
public:
    ArgList() = default;
    explicit ArgList(std::vector<std::string> words) : m_words(std::move(words)) {}

    // The value word after the first name word that equals name byte for byte (case counts), or an
    // empty string when no name matches. A word at a value position is never taken as a name, and a
    // name in the last word has no value and is not found.
    std::string GetArgument(std::string_view name) const;

    const std::vector<std::string>& Words() const { return m_words; }

private:
    std::vector<std::string> m_words;
};

}  // namespace kor
