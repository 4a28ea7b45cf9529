#pragma once

#include <string_view>

namespace kor::ui {

// Word movement in a single-line edit field; white space as the C library's isspace says. Positions
// are byte offsets. The cursor views the text and does not own it.
class TextCursor {
public:
    explicit TextCursor(std::string_view text) : m_text(text) {}

    // Start of the word before position: 0 at or before the start; position is first clamped to the
    // text's length.
    int PrevWordStart(int position) const;

    // Start of the next word after position, or the text's length when there is none.
    int NextWordStart(int position) const;

private:
    std::string_view m_text;
};

}  // namespace kor::ui
