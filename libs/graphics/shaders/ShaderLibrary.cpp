/*
 * Turns stored base64 fragments into include-resolved shader text on demand. A request takes the
 * lock, returns the cached text if there is one, and otherwise decodes the source and resolves its
 * includes by calling the resolver again for each fragment they match. Names, texts and
 * in-progress flags share the table's index, and clearing moves texts aside instead of freeing
 * them at once.
 */
#include "graphics/shaders/ShaderLibrary.h"

#include "hal/render/shaders/ShaderIncludes.h"
#include "hal/render/shaders/ShaderUtils.h"

#include <optional>

namespace kor::graphics {
namespace {

constexpr const char* kResourceNotFound = "ResourceNotFound";

std::string DecodeFragmentName(const char* base64Name)
{
    std::string name;
    render::Base64DecodeToString(name, base64Name);
    return name;
}

}  // namespace

// Both vectors get their full size here, so an index checked against the table is valid in them
// too.
ShaderLibrary::ShaderLibrary(std::span<const StoredFragment> table)
    : m_table(table), m_texts(table.size()), m_resolving(table.size(), false)
{
}

ShaderLibrary::~ShaderLibrary() = default;

ShaderLibrary& ShaderLibrary::Get()
{
    static ShaderLibrary library(kStoredFragments);
    return library;
}

const char* ShaderLibrary::GetFragmentName(std::uint32_t index) const
{
    return index < m_table.size() ? m_table[index].name : kResourceNotFound;
}

const char* ShaderLibrary::GetFragmentSource(std::uint32_t index) const
{
    return index < m_table.size() ? m_table[index].source : kResourceNotFound;
}

std::string_view ShaderLibrary::GetFragment(std::uint32_t index)
{
    // Needs no lock, as the table is not changed after construction.
    if (index >= m_table.size())
        return {};
    std::lock_guard lock(m_mutex);
    return ResolveLocked(index);
}

// The caller must hold m_mutex. Nested includes recurse here and not through GetFragment, which
// would lock the non-recursive mutex twice.
std::string_view ShaderLibrary::ResolveLocked(std::uint32_t index)
{
    if (m_texts[index] && !m_texts[index]->empty())
        return *m_texts[index];

    auto work = std::make_unique<std::string>(render::DecodeShaderSource(m_table[index].source));
    const std::vector<std::string>& names = NamesLocked();
    m_resolving[index] = true;
    render::ResolveShaderIncludes(
        *work, render::ShaderTextFolder(names[index]),
        [&names](std::string_view quoted, std::string_view inFolder) {
            // The position in names is the fragment index. The lowest i that equals either
            // spelling wins, so with matches at 3 and 7 the result is 3.
            for (std::size_t i = 0; i < names.size(); ++i) {
                if (names[i] == quoted || (!inFolder.empty() && names[i] == inFolder))
                    return static_cast<std::int32_t>(i);
            }
            return std::int32_t{-1};
        },
        [this](std::int32_t match) -> std::optional<std::string_view> {
            // A fragment met again while it is being resolved would recurse without end.
            if (m_resolving[static_cast<std::size_t>(match)])
                return std::nullopt;
            return ResolveLocked(static_cast<std::uint32_t>(match));
        });
    m_resolving[index] = false;

    // An empty text stays unresolved: it is decoded again at the next request.
    if (work->empty())
        return {};
    if (m_texts[index])
        m_dropped.push_back(std::move(m_texts[index]));
    m_texts[index] = std::move(work);
    return *m_texts[index];
}

const std::vector<std::string>& ShaderLibrary::NamesLocked()
{
    if (m_names.empty()) {
        m_names.reserve(m_table.size());
        for (const StoredFragment& fragment : m_table)
            m_names.push_back(DecodeFragmentName(fragment.name));
    }
    return m_names;
}

void ShaderLibrary::Clear()
{
    std::lock_guard lock(m_mutex);
    // Texts dropped by the previous Clear go now; those of this one stay until the next.
    m_dropped.clear();
    // Moving the pointer leaves the string object in place, so earlier views stay readable, and
    // leaves null in the slot, which makes ResolveLocked decode again.
    for (auto& text : m_texts) {
        if (text)
            m_dropped.push_back(std::move(text));
    }
}

}  // namespace kor::graphics
