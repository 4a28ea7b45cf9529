/*
 * Supplies the render layer with shader text from the stored table. A requested name is looked up
 * in a map that is built once from the table's decoded names, and the resulting index selects the
 * text in ShaderLibrary. Installation only registers callbacks, so no text is fetched until the
 * render layer calls one.
 */
#include "graphics/shaders/InstalledShaderTexts.h"

#include "graphics/shaders/ShaderLibrary.h"
#include "hal/render/bench/GpuBenchmarkTests.h"
#include "hal/render/primitives/PrimitiveFragments.h"
#include "hal/render/shaders/ShaderUtils.h"

#include <string>
#include <unordered_map>

namespace kor::graphics {
namespace {

constexpr std::uint32_t kConversionFragment = 9;

// Name to index over the stored table, decoded once.
const std::unordered_map<std::string, std::int32_t>& StoredNameIndex()
{
    static const std::unordered_map<std::string, std::int32_t> index = [] {
        std::unordered_map<std::string, std::int32_t> names;
        for (std::int32_t i = 0; i < static_cast<std::int32_t>(ShaderLibrary::kFragmentCount); ++i) {
            std::string name;
            render::Base64DecodeToString(name, kStoredFragments[i].name);
            // If two table entries decode to the same name, emplace keeps the first, so the lower
            // index wins.
            names.emplace(std::move(name), i);
        }
        return names;
    }();
    return index;
}

std::string StoredTextByName(std::string_view name)
{
    const std::int32_t index = FindStoredFragment(name);
    // An unknown name returns an empty string here; casting -1 to unsigned would ask the library
    // for index 4294967295.
    if (index < 0)
        return {};
    return std::string(ShaderLibrary::Get().GetFragment(static_cast<std::uint32_t>(index)));
}

std::string StoredConversionFragment() { return std::string(ShaderLibrary::Get().GetFragment(kConversionFragment)); }

}  // namespace

std::int32_t FindStoredFragment(std::string_view name)
{
    const auto& index = StoredNameIndex();
    const auto it = index.find(std::string(name));
    return it == index.end() ? -1 : it->second;
}

void InstallStoredShaderTexts()
{
    render::SetPrimitiveFragmentSource(&StoredTextByName);
    render::ShaderUtils::SetConversionFragmentSource(&StoredConversionFragment);
    render::SetBenchmarkFragmentSource(&StoredTextByName);
}

}  // namespace kor::graphics
