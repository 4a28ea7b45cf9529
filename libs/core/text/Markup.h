#pragma once

#include <string>
#include <string_view>

namespace kor::text {

// Replaces out with text without its markup: every tag from a '<' up to and including the next '>'
// is dropped (so "<col=CCCCCCFF>", "<br>", "<lt>" and "<gt>" vanish), and every backspace (byte 8)
// becomes a line feed. A '<' with no '>' after it starts no tag and is copied with the rest. Keeps
// out's capacity, so a reused string stops allocating. Any thread.
void StripTags(std::string& out, std::string_view text);

}  // namespace kor::text
