/*
 * Turns the stored base64 records into GLSL text ready to compile. A request goes through
 * SourceAt, which returns the cached text or has Resolve decode the record and resolve its
 * includes, each fetched through SourceAt again. The results sit in one process-wide set of slots
 * behind a mutex. GetStoredShaderText puts the header in front, with the stage read from the
 * decoded name.
 */
#include "hal/render/shaders/StoredShaderTexts.h"

#include "hal/render/DeviceCaps.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/shaders/ShaderIncludes.h"
#include "hal/render/shaders/ShaderUtils.h"
#include "heap/Assert.h"

#include <array>
#include <mutex>

namespace kor::render {
namespace {

// Includes nest only a level or two; deeper chains (a text that includes itself) stop resolving.
constexpr int kMaxIncludeDepth = 8;

// A slot is written once, while its decoded flag is still false. The array never moves its
// strings, so views handed out stay valid after the lock is gone.
struct StoredSources {
    std::mutex mutex;
    std::array<std::string, kStoredShaderCount> texts;
    std::array<bool, kStoredShaderCount> decoded{};
};

StoredSources& Sources()
{
    static StoredSources sources;
    return sources;
}

// Empty when the stored name is not valid base64, because the decoder then empties its output.
std::string DecodedName(std::size_t index)
{
    std::string name;
    Base64DecodeToString(name, kStoredShaderRecords[index].name);
    return name;
}

std::string_view SourceAt(std::int32_t index, int depth);

std::string Resolve(std::int32_t index, int depth)
{
    std::string work = DecodeShaderSource(kStoredShaderRecords[index].text);
    const std::string name = DecodedName(static_cast<std::size_t>(index));
    ResolveShaderIncludes(
        work, ShaderTextFolder(name),
        [](std::string_view quoted, std::string_view inFolder) {
            for (std::size_t i = 0; i < kStoredShaderCount; ++i) {
                const std::string candidate = DecodedName(i);
                if (candidate == quoted || (!inFolder.empty() && candidate == inFolder))
                    return static_cast<std::int32_t>(i);
            }
            return std::int32_t{-1};
        },
        [depth](std::int32_t match) -> std::optional<std::string_view> {
            // The requested text runs at depth 0 and its includes at 1, so includes found at depth
            // 8 are refused. A slot is marked decoded only after Resolve returns, so this limit is
            // what ends a cycle.
            if (depth >= kMaxIncludeDepth)
                return std::nullopt;
            return SourceAt(match, depth + 1);
        });
    return work;
}

std::string_view SourceAt(std::int32_t index, int depth)
{
    StoredSources& sources = Sources();
    const std::size_t slot = static_cast<std::size_t>(index);
    {
        std::lock_guard lock(sources.mutex);
        if (sources.decoded[slot])
            return sources.texts[slot];
    }
    // Resolved outside the lock: includes come back here for other indices.
    std::string text = Resolve(index, depth);
    std::lock_guard lock(sources.mutex);
    // Two threads may have resolved the same text. The first stores it and the later copy is
    // dropped, since replacing the string would break views already returned.
    if (!sources.decoded[slot]) {
        sources.texts[slot] = std::move(text);
        sources.decoded[slot] = true;
    }
    return sources.texts[slot];
}

}  // namespace

const char* GetStoredShaderName(std::int32_t index)
{
    if (index < 0 || index >= static_cast<std::int32_t>(kStoredShaderCount))
        return "ResourceNotFound";
    return kStoredShaderRecords[index].name;
}

std::string_view GetStoredShaderSource(std::int32_t index)
{
    KOR_ASSERT(index >= 0 && index < static_cast<std::int32_t>(kStoredShaderCount), "stored shader %d out of range",
               index);
    return SourceAt(index, 0);
}

void GetStoredShaderText(std::string& out, std::int32_t index, std::int32_t flags)
{
    if (RenderDevice* device = RenderDevice::Get())
        GetStoredShaderText(device->deviceCaps, out, index, flags);
    else
        GetStoredShaderText(DeviceCaps{}, out, index, flags);
}

void GetStoredShaderText(const DeviceCaps& caps, std::string& out, std::int32_t index, std::int32_t flags)
{
    out.clear();
    std::string name;
    Base64DecodeToString(name, GetStoredShaderName(index));
    std::uint16_t stage = 0;
    // The marker may stand anywhere in the name and ".fs" is tried first, so a name with both
    // ".vs" and ".fs" counts as a fragment text.
    if (name.find(".fs") != std::string::npos)
        stage = kGLFragmentShader;
    else if (name.find(".vs") != std::string::npos)
        stage = kGLVertexShader;
    else if (name.find(".cs") != std::string::npos)
        stage = kGLComputeShader;
    // An index out of range also ends here with out empty: its placeholder name yields no marker,
    // so the assert in GetStoredShaderSource is not reached.
    if (stage == 0)
        return;
    out = ShaderUtils::BuildShaderHeader(caps, caps.m_glslMajor, caps.m_glslMinor, stage, flags);
    out += GetStoredShaderSource(index);
}

}  // namespace kor::render
