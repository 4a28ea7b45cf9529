#pragma once

#include <cstdint>

// System error codes that the file operations put into ErrorCode::windowsError. Failures of the
// operating system are mapped onto these numbers so that callers test one set of codes on every
// platform; numbers not listed here come from the same numbering.
namespace kor::hal {

constexpr int32_t kErrorInvalidFunction = 1;
constexpr int32_t kErrorFileNotFound = 2;
constexpr int32_t kErrorPathNotFound = 3;
constexpr int32_t kErrorTooManyOpenFiles = 4;
constexpr int32_t kErrorAccessDenied = 5;
constexpr int32_t kErrorNotEnoughMemory = 8;
constexpr int32_t kErrorNotSameDevice = 17;
constexpr int32_t kErrorNoMoreFiles = 18;
constexpr int32_t kErrorWriteProtect = 19;
constexpr int32_t kErrorGeneralFailure = 31;
constexpr int32_t kErrorSharingViolation = 32;
constexpr int32_t kErrorFolderNotEmpty = 41;  // the program's own code (RemoveEmptyDirectory)
constexpr int32_t kErrorFileExists = 80;
constexpr int32_t kErrorInvalidParameter = 87;
constexpr int32_t kErrorDiskFull = 112;
constexpr int32_t kErrorAlreadyExists = 183;
constexpr int32_t kErrorFileNameTooLong = 206;
constexpr int32_t kErrorNotAFolder = 267;
constexpr int32_t kErrorNotAFile = 1006;
constexpr int32_t kErrorIoDevice = 1117;
constexpr int32_t kErrorCannotResolveName = 1921;  // too many symbolic links

}  // namespace kor::hal
