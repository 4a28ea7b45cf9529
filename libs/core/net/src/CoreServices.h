#pragma once

// The core services the file system and the sockets lean on, in one place: the error record,
// thread names, the millisecond clock and the UTF-16 to UTF-8 conversion.

#include "core/ErrorCode.h"
#include "core/Thread.h"
#include "core/Time.h"
#include "core/text/Utf16.h"

#include <cstdint>
#include <cstddef>
#include <string>
#include <string_view>

namespace kor {

// UTF-16 to UTF-8 into a new string.
inline std::string Utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    Utf16ToUtf8(text.data(), text.size(), out);
    return out;
}

}  // namespace kor
