#pragma once

// Small stand-ins for core services that other parts of kor_core provide once they land: the
// error record of the file operations, thread names, the millisecond clock and the UTF-16 to
// UTF-8 conversion. The file system and the sockets reach these only through this header, so
// switching to the real ones is a change here and nowhere else.

#include <pthread.h>
#include <time.h>

#include <cstdint>
#include <cstddef>
#include <string>
#include <string_view>

namespace kor::hal {

// {C run-time error number, system error code}; both 0 means success.
struct ErrorCode {
    int32_t crtError = 0;
    int32_t windowsError = 0;
};

// Names the calling thread; the system keeps at most 15 characters.
inline void SetThreadName(const char* name)
{
    char shortName[16] = {};
    for (size_t i = 0; i + 1 < sizeof(shortName) && name[i]; ++i)
        shortName[i] = name[i];
    pthread_setname_np(pthread_self(), shortName);
}

}  // namespace kor::hal

namespace kor {

// Monotonic milliseconds since an arbitrary origin.
inline uint64_t GetMilliseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
inline std::string Utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace kor
