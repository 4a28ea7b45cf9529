#pragma once

#include <cstddef>

namespace kor::render {

inline constexpr std::size_t kStoredShaderCount = 22;

// One stored shader text: its name and its GLSL, each base64 text (the GLSL zlib-compressed first).
struct StoredShaderRecord {
    const char* name;
    const char* text;
};

extern const StoredShaderRecord kStoredShaderRecords[kStoredShaderCount];

}  // namespace kor::render
