#pragma once

#include "graphics/shaders/ShaderSource.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kor::graphics {

// One stored fragment: its name and its zlib-compressed text, each as base64, zero-terminated.
struct StoredFragment {
    const char* name;
    const char* source;
};

// The program's 188 stored fragments, written by the fragment packer from the stored folder at
// build time; index i is line i of the checked-in list.
extern const StoredFragment kStoredFragments[188];

// Turns a fragment index into the fragment's text with its `#include"name"` directives replaced,
// recursively, by the texts they name. Each text is decoded and resolved once and kept until Clear.
// Any thread: one lock guards the cache.
class ShaderLibrary : public FragmentTexts {
public:
    static constexpr std::uint32_t kFragmentCount = 188;

    // Over the given table (indices 0 to size - 1), which must outlive the library.
    explicit ShaderLibrary(std::span<const StoredFragment> table);
    // The process-wide library over the program's stored fragments, made at its first use (so no
    // start-up order can reach it unmade) and destroyed at exit. Any thread.
    static ShaderLibrary& Get();
    ~ShaderLibrary() override;
    ShaderLibrary(const ShaderLibrary&) = delete;
    ShaderLibrary& operator=(const ShaderLibrary&) = delete;

    // The resolved text of index; empty for an index outside the table or a text that does not
    // decode. The view stays readable until the second Clear after it was taken.
    std::string_view GetFragment(std::uint32_t index) override;
    // The stored base64 name or source of index; "ResourceNotFound" outside the table.
    const char* GetFragmentName(std::uint32_t index) const;
    const char* GetFragmentSource(std::uint32_t index) const;

    // Empties every cached text so that the next request resolves it again. The dropped texts are
    // kept until the next Clear, so a view taken just before stays readable.
    virtual void Clear();

private:
    std::string_view ResolveLocked(std::uint32_t index);
    // The decoded names of the table, decoded together at the first resolution.
    const std::vector<std::string>& NamesLocked();

    std::span<const StoredFragment> m_table;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<std::string>> m_texts;
    std::vector<std::unique_ptr<std::string>> m_dropped;
    std::vector<bool> m_resolving;
    std::vector<std::string> m_names;
};

}  // namespace kor::graphics
