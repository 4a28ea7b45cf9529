#pragma once

#include "hal/render/vertex/VertexAttribute.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace kor::graphics {

// A uniform, sampler or vertex attribute name the program sets or binds, with its 32-bit FNV-1
// hash (upper half zero) under which the GL layer caches per-program locations. For uniforms,
// type, normalised and usage only describe; for attribute declarations they are the attribute's
// format, normalisation and usage codes.
struct ShaderVariableName {
    constexpr ShaderVariableName(const char* text, std::uint8_t typeCode, std::uint8_t isNormalised = 0,
                                 std::uint8_t usageCode = 15)
        : name(text), nameHash(HashAttributeName(text)), type(typeCode), normalised(isNormalised), usage(usageCode)
    {
    }

    const char* name;
    std::uint64_t nameHash;
    std::uint8_t type;
    std::uint8_t normalised;
    std::uint8_t usage;
};

inline constexpr std::size_t kUniformNameCount = 246;
inline constexpr std::size_t kAttributeDeclarationCount = 67;
inline constexpr std::size_t kShaderVariableNameCount = kUniformNameCount + kAttributeDeclarationCount;
inline constexpr std::size_t kPostProcessVariableNameCount = 48;

// The general table: the uniform and sampler names, then the attribute declarations. Fixed
// addresses for the whole process; read-only, any thread.
extern const ShaderVariableName g_shaderVariableNames[kShaderVariableNameCount];
// The names of the post-processing programs.
extern const ShaderVariableName g_postProcessVariableNames[kPostProcessVariableNameCount];

std::span<const ShaderVariableName> GetUniformNames();
std::span<const ShaderVariableName> GetAttributeDeclarations();

// The descriptor of a declaration on a stream of the caller's choice.
constexpr VertexAttribute MakeVertexAttribute(const ShaderVariableName& declaration, std::int32_t stream,
                                              std::int32_t usageIndex = 0)
{
    return VertexAttribute(declaration.name, stream, declaration.type, declaration.normalised != 0, declaration.usage,
                           usageIndex);
}

}  // namespace kor::graphics
