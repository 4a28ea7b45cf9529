#pragma once

#include "core/net/src/CoreServices.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kor::hal::detail {

// The path as the system wants it: '\\' separators become '/'.
std::string ToNativePath(std::string_view path);

// The code of core/fs/SystemErrors.h that matches an errno value (never 0 for a non-zero errno).
int32_t SystemErrorFromErrno(int err);

inline void SetError(ErrorCode* error, int32_t crtError, int32_t systemError)
{
    if (error) {
        error->crtError = crtError;
        error->windowsError = systemError;
    }
}

}  // namespace kor::hal::detail
