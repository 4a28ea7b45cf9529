/*
 * Splits a command line at spaces in one pass of a three-state scanner, keeping double-quoted text
 * together and putting the program path, when given, in front.
 */
#include "sk2client/app/CommandLine.h"

namespace kor {

std::vector<std::string> SplitCommandLine(const char* programPath, const char* commandLine)
{
    std::vector<std::string> words;
    if (programPath)
        words.emplace_back(programPath);
    if (!commandLine)
        return words;

    enum class State { InWord, BetweenWords, InQuotes };
    const char* p = commandLine;
    while (*p == ' ')
        ++p;
    const char* wordStart = p;
    State state = State::InWord;

    for (; *p; ++p) {
        char c = *p;
        switch (state) {
        case State::InWord:
            if (c == ' ') {
                if (wordStart)
                    words.emplace_back(wordStart, p);
                wordStart = nullptr;
                state = State::BetweenWords;
            } else if (c == '"') {
                wordStart = p;
                state = State::InQuotes;
            }
            break;
        case State::BetweenWords:
            if (c == ' ')
                break;
            wordStart = p;
            state = State::InWord;
            // Looked at again as the word's first character: a quote here opens a quoted word.
            if (c == '"') {
                state = State::InQuotes;
            }
            break;
        case State::InQuotes:
            if (c == '"') {
                // The word starts after the opening quote and ends before the closing one: -a "b
                // c" gives -a and b c, and "" gives an empty word.
                words.emplace_back(wordStart + 1, p);
                // Null marks the quoted word as already stored, so a space right after the quote
                // adds nothing.
                wordStart = nullptr;
                state = State::InWord;
            }
            break;
        }
    }
    // The last word has no space behind it to end it; an empty or all-space line leaves p at
    // wordStart and adds none.
    if (state == State::InWord && wordStart && p != wordStart)
        words.emplace_back(wordStart, p);
    return words;
}

}  // namespace kor
