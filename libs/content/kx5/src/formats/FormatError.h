#pragma once

#include <string>

namespace kor::Kx5::detail {

// Formats a decoder's error text (printf rules) into error when the caller asked for one.
void SetError(std::string* error, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace kor::Kx5::detail
