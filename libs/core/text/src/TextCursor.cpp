/*
 * Finds the word starts on either side of a position in m_text, counting in bytes and clamping
 * positions that lie outside the text.
 */
#include "core/text/TextCursor.h"

#include <cctype>

namespace kor::ui {

namespace {

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

int TextCursor::PrevWordStart(int position) const
{
    const int length = static_cast<int>(m_text.size());
    if (position > length)
        position = length;
    if (position <= 0)
        return 0;
    // Blanks are skipped before the word, so from the end of "one two " the result is 4.
    int j = position - 1;
    while (j > 0 && IsSpace(m_text[j]))
        --j;
    while (j > 0 && !IsSpace(m_text[j]))
        --j;
    return j > 0 ? j + 1 : 0;
}

int TextCursor::NextWordStart(int position) const
{
    const int length = static_cast<int>(m_text.size());
    if (position < 0)
        position = 0;
    if (position >= length)
        return length;
    // Here the word goes first, then the blanks: from 0 in "one two" the result is 4.
    int j = position;
    while (j < length && !IsSpace(m_text[j]))
        ++j;
    while (j < length && IsSpace(m_text[j]))
        ++j;
    return j;
}

}  // namespace kor::ui
