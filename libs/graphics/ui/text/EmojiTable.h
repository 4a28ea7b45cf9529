#pragma once

#include "core/text/String.h"

#include <array>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

namespace kor::text {

struct EmojiEntry {
    kor::String text;  // 1 to 10 bytes
    std::int32_t spriteId = 0;
    std::int32_t frame = 0;
};

// Emoji shortcuts: short texts shown as a sprite wherever a text passes through the replacer.
// Owned by the client; main thread.
class EmojiTable {
public:
    static constexpr std::size_t kMaxTextLength = 10;

    EmojiTable() { m_entries.reserve(10); }

    // False when the text is refused (empty, over 10 bytes, or not opening with punctuation);
    // true otherwise, also when the text is already there (the first entry stays).
    bool Add(std::string_view text, std::int32_t spriteId, std::int32_t frame);

    // Recomputes the shortest length, the first bytes and each first byte's entries after the
    // entries changed.
    void Rebuild();

    // Removes the entry of a text; true when there was one.
    bool Remove(std::string_view text);
    void Clear();

    // Copies text into out with every shortcut outside markup tags replaced by a sprite tag.
    void ReplaceShortcuts(kor::String& out, std::string_view text) const;

    const std::vector<EmojiEntry>& Entries() const { return m_entries; }
    const kor::String& FirstChars() const { return m_firstChars; }
    std::int32_t MinLength() const { return m_minLength; }
    bool IsEnabled() const { return m_enabled != 0; }
    void SetEnabled(bool enabled) { m_enabled = enabled ? 1 : 0; }

private:
    // The entries of one first byte: sorted by text, they stand together.
    struct LeadRange {
        std::uint32_t begin = 0;
        std::uint32_t count = 0;
    };

    std::vector<EmojiEntry> m_entries;  // ascending by byte comparison of text
    kor::String m_firstChars;
    std::array<LeadRange, 256> m_leads{};
    std::int32_t m_minLength = std::numeric_limits<std::int32_t>::max();
    std::uint8_t m_enabled = 0;
};

}  // namespace kor::text
