#pragma once

#include "ui/components/SparseList.h"
#include "ui/components/SparseText.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kor::io {
class ByteReader;
}

namespace kor::ui {

// Integer and text parameters of a component by 24-bit key, sorted by key. Made on first use.
class ComponentParams {
public:
    enum class Kind : std::int32_t { Unset = -1, Integer = 0, Text = 1 };

    struct Entry {
        std::int32_t key = 0;
        Kind kind = Kind::Unset;
        std::int32_t intValue = 0;
        std::string text;
    };

    ComponentParams() { m_entries.reserve(4); }

    // The entry with key, inserted unset when absent.
    Entry& FindOrInsert(std::int32_t key);
    // The entry with key, or null.
    const Entry* Find(std::int32_t key) const;

    void SetInt(std::int32_t key, std::int32_t value);
    // Drops the entry with key (nothing when absent).
    void Remove(std::int32_t key);
    void SetText(std::int32_t key, std::string text);

    const std::vector<Entry>& Entries() const { return m_entries; }

private:
    std::vector<Entry> m_entries;
};

// The two option filters scripts set: the first hides options, the second also picks options for
// the menu's second pass. Made zeroed by ComponentData::EnsureExtra.
struct OptionFilters {
    std::uint32_t firstMask = 0;   // bit i: option i matches the first filter
    std::uint32_t secondMask = 0;
    std::string firstText;         // text option texts are matched against
    std::string secondText;
    bool firstInvert = false;
    bool secondInvert = false;
    bool firstExact = false;       // whole text ignoring case, else containment ignoring case
    bool secondExact = false;
};

// The option and text block of a component's definition. Main thread.
struct ComponentData {
    // Number of option texts the option byte can announce.
    static constexpr std::size_t kMaxOptions = 15;

    std::unique_ptr<char[]> m_optionName;  // null when empty
    SparseList<std::string> m_options;
    SparseText m_text2;
    SparseList<std::int32_t> m_optionCursors;  // -1 none
    SparseText m_targetText;
    std::uint16_t m_dataIndex = 0xffff;
    // first: the wiki link the component's menu offers (empty: none).
    std::unique_ptr<std::pair<std::string, std::string>> m_extraTexts;
    std::unique_ptr<std::vector<std::uint8_t>> m_extraBuffer;
    std::unique_ptr<OptionFilters> m_filters;  // null until a script sets a filter

    // Reads the option block: name, option byte, option texts, cursors, second text. A record that
    // runs out leaves the reader failed (the caller drops the component).
    void Decode(io::ByteReader& reader);

    // Stores a copy of text as the option name, or none when it is empty.
    void SetOptionName(const std::string& text);
    const char* GetOptionName() const { return m_optionName ? m_optionName.get() : ""; }

    // Option text index, or a shared empty text when index is out of range.
    const std::string& GetOption(std::int64_t index) const;

    // Makes the option filters (zeroed) when they do not exist yet.
    OptionFilters& EnsureExtra();
    // Whether option index passes a filter: false for an index outside the options or an empty
    // option; true when bit (index mod 32) of mask is set (never inverted); false for an empty
    // filter text; else the text test (exact: equal ignoring ASCII case; otherwise contained
    // ignoring ASCII case), negated when invert is set.
    bool OptionMatches(std::int64_t index, std::uint32_t mask, std::string_view filterText, bool invert,
                       bool exact) const;

    // Reads the parameter block (nothing for version -1) into params, making it on first use.
    static void DecodeParams(std::unique_ptr<ComponentParams>& params, io::ByteReader& reader, int version);
    static ComponentParams& EnsureParams(std::unique_ptr<ComponentParams>& params);
    // The integer parameter with key, or fallback when there is no such integer parameter.
    static std::int32_t GetParamInt(const ComponentParams* params, std::int32_t key, std::int32_t fallback);
};

}  // namespace kor::ui
