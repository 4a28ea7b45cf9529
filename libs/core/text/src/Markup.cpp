/*
 * Copies text while dropping everything from a '<' through the next '>' and turning a backspace
 * outside a tag into a newline.
 */
#include "core/text/Markup.h"

#include <cstring>

namespace kor::text {

void StripTags(std::string& out, std::string_view text)
{
    out.clear();
    const char* at = text.data();
    const char* const end = at + text.size();
    while (at < end) {
        // Copy the plain run up to the next tag or backspace in one piece.
        const char* run = at;
        while (run < end && *run != '<' && *run != '\b')
            ++run;
        out.append(at, static_cast<std::size_t>(run - at));
        if (run == end)
            break;
        if (*run == '\b') {
            out.push_back('\n');
            at = run + 1;
            continue;
        }
        // An unclosed '<' is ordinary text, so "a<b" comes out whole, and the remainder is copied
        // as it stands without looking for backspaces.
        const void* close = std::memchr(run, '>', static_cast<std::size_t>(end - run));
        if (close == nullptr) {
            out.append(run, static_cast<std::size_t>(end - run));
            break;
        }
        at = static_cast<const char*>(close) + 1;
    }
}

}  // namespace kor::text
