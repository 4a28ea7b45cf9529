/*
 * Looks up a value by name, with names at odd indexes and values after them.
 */
#include "core/ArgList.h"

namespace kor {

std::string ArgList::GetArgument(std::string_view name) const
{
    for (std::size_t i = 1; i + 1 < m_words.size(); i += 2)
        if (m_words[i] == name)
            return m_words[i + 1];
    return {};
}

}  // namespace kor
