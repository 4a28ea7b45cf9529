#pragma once

#include <cstdlib>

namespace kor::fuzz {

// A property every input must keep: a broken one ends the run, so that the fuzzer keeps the input.
inline void Check(bool condition)
{
    if (!condition)
        std::abort();
}

}  // namespace kor::fuzz
