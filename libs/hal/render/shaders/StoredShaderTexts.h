#pragma once

#include "hal/render/shaders/StoredShaderData.h"

#include <cstdint>
#include <string>
#include <string_view>

// The small library of shader texts stored inside the program: the full-screen quad vertex text and
// the copy, resolve and storage-copy fragment texts, with their includes resolved.
namespace kor::render {

struct DeviceCaps;

// The base64 text of the name of stored text index (0-21); "ResourceNotFound", unencoded, for any
// other index. Any thread.
const char* GetStoredShaderName(std::int32_t index);

// The decoded, include-resolved text of index (0-21, asserted). Decoded once per process and kept
// until exit; the view stays valid. A text that cannot be decoded is empty. Any thread.
std::string_view GetStoredShaderSource(std::int32_t index);

// The full text to compile for index: the shader header for the device's GLSL level, the stage
// taken from the name (".fs", ".vs", ".cs") and the header flags, then the source. Empty when the
// name names no stage (an include text). Any thread; the global device's capabilities.
void GetStoredShaderText(std::string& out, std::int32_t index, std::int32_t flags);
void GetStoredShaderText(const DeviceCaps& caps, std::string& out, std::int32_t index, std::int32_t flags);

}  // namespace kor::render
