#pragma once

#include <string_view>

namespace kor::util {

// True when the whole text matches the pattern, where "?" stands for any one character and "*" for
// any run of characters (the empty run included); every other pattern byte matches itself only.
// Characters are UTF-8 sequences. Runs in time bounded by text length x pattern length, with no
// recursion and no allocation. Any thread.
bool WildcardMatch(std::string_view text, std::string_view pattern);

}  // namespace kor::util
