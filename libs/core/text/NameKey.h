#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kor {

// The key under which player names are compared and looked up (friends, ignore lists, chat).
// Leading and trailing spaces, hyphens, underscores and no-break spaces are dropped; space, hyphen,
// underscore and no-break space inside become "_"; Latin-1 letters with marks fold to their base
// letter ("e" for e-acute, "b" for sharp s, "s" for the ordinal indicators and the s- and oe-
// letters); A to Z are lowered; other characters stay. The key holds at most 12 characters (20 in
// mode 2); a longer name gives the empty key.
//
// The name must be valid UTF-8 of characters U+0001 to U+FFFF: anything else (a stray byte, a cut
// or overlong sequence, a surrogate, a character above U+FFFF, a zero) gives the empty key, so two
// different names never fold into one key through bytes the folding cannot see. The empty key
// means "not a valid name": callers treat it as no match. Any thread.
std::string CanonicaliseName(std::string_view name, std::int32_t mode);

}  // namespace kor
