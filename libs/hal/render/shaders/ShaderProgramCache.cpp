/*
 * Maps shader sources to shared program objects and starts the build of new ones. Each request
 * hashes its texts into a key, makes an identity string and looks both up; the caller whose lookup
 * created the entry runs the build, after the cache's mutex has been released. A failed build
 * takes its entry out again, so a later request starts afresh.
 */
#include "hal/render/shaders/ShaderProgramCache.h"

#include "hal/render/vertex/VertexLayout.h"

#include <string>

namespace kor::render {
namespace {

// What a cache entry compares on a hit: the texts (each ended by a zero byte) and the layout key.
std::string Identity(std::string_view vertex, std::string_view fragment, std::string_view compute,
                     std::uint64_t layoutKey)
{
    std::string identity;
    // Three terminators and eight layout key bytes make the 11. Without the terminators, "ab"
    // followed by "c" would equal "a" followed by "bc".
    identity.reserve(vertex.size() + fragment.size() + compute.size() + 11);
    identity.append(vertex).push_back('\0');
    identity.append(fragment).push_back('\0');
    identity.append(compute).push_back('\0');
    for (int i = 0; i < 8; ++i)
        identity.push_back(static_cast<char>((layoutKey >> (8 * i)) & 0xFF));
    return identity;
}

}  // namespace

kor::shared_ptr<ShaderProgram_OGL> ShaderProgramCache::FindOrBuildCompute(std::string_view source)
{
    const std::uint64_t key = ShaderProgram_OGL::ProgramKey(0, 0, HashShaderText(source));
    Lookup lookup = FindOrCreate(key, Identity({}, {}, source, 0), [] { return MakeShared<ShaderProgram_OGL>(); });
    if (lookup.created && !lookup.handle->BuildCompute(source, ProgramBuildFlag_Async))
        Erase(key, lookup.handle.Get());
    return lookup.handle;
}

kor::shared_ptr<ShaderProgram_OGL> ShaderProgramCache::FindOrBuild(std::string_view vertexSource,
                                                                   std::string_view fragmentSource,
                                                                   std::span<const ProgramAttribute> attributes,
                                                                   std::uint64_t layoutKey, std::uint8_t flags)
{
    const std::uint64_t key =
        ShaderProgram_OGL::ProgramKey(HashShaderText(vertexSource), HashShaderText(fragmentSource), 0);
    // Neither attributes nor flags are compared, so a hit returns the program made with the first
    // caller's; layoutKey must therefore differ whenever the attributes do.
    Lookup lookup = FindOrCreate(key, Identity(vertexSource, fragmentSource, {}, layoutKey),
                                 [] { return MakeShared<ShaderProgram_OGL>(); });
    if (lookup.created && !lookup.handle->Build(vertexSource, fragmentSource, attributes, flags))
        Erase(key, lookup.handle.Get());
    return lookup.handle;
}

kor::shared_ptr<ShaderProgram_OGL> ShaderProgramCache::FindOrBuild(std::string_view vertexSource,
                                                                   std::string_view fragmentSource,
                                                                   const VertexLayout& layout, std::uint8_t flags)
{
    const std::vector<ProgramAttribute> attributes = ProgramAttributesOf(layout);
    return FindOrBuild(vertexSource, fragmentSource, attributes, layout.GetHash(), flags);
}

void ShaderProgramCache::Release(kor::shared_ptr<ShaderProgram_OGL>& handle)
{
    if (!handle)
        return;
    // The entry is found only if the program still reports the key it was inserted under.
    HandleCache<ShaderProgram_OGL>::Release(handle->GetProgramKey(), handle);
}

}  // namespace kor::render
