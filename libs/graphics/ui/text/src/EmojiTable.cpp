/*
 * Holds text shortcuts sorted by their text and swaps them for sprite tags in marked-up text.
 * Shortcuts that share a first byte are neighbours in that order, so Rebuild can describe them as
 * one range per byte. ReplaceShortcuts searches only that range, so every change to the entries
 * must be followed by Rebuild.
 */
#include "graphics/ui/text/EmojiTable.h"

#include <algorithm>

namespace kor::text {
namespace {

// Printable punctuation except '<' and '`', and 0x7F.
bool IsShortcutLead(std::uint8_t b)
{
    return (b >= 0x21 && b <= 0x2F) || b == 0x3A || b == 0x3B || (b >= 0x3D && b <= 0x40) ||
           (b >= 0x5B && b <= 0x5F) || (b >= 0x7B && b <= 0x7F);
}

auto LowerBound(const std::vector<EmojiEntry>& entries, std::string_view text)
{
    return std::lower_bound(entries.begin(), entries.end(), text,
                            [](const EmojiEntry& e, std::string_view t) { return std::string_view(e.text) < t; });
}

}  // namespace

bool EmojiTable::Add(std::string_view text, std::int32_t spriteId, std::int32_t frame)
{
    if (text.empty() || text.size() > kMaxTextLength || !IsShortcutLead(static_cast<std::uint8_t>(text[0])))
        return false;
    const auto it = LowerBound(m_entries, text);
    // A text already in the table keeps its old sprite and frame, and the call still returns true.
    if (it == m_entries.end() || it->text != text)
        m_entries.insert(it, EmojiEntry{kor::String(text), spriteId, frame});
    Rebuild();
    return true;
}

void EmojiTable::Rebuild()
{
    m_minLength = std::numeric_limits<std::int32_t>::max();
    m_firstChars.clear();
    m_leads.fill({});
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const EmojiEntry& e = m_entries[i];
        m_minLength = std::min(m_minLength, static_cast<std::int32_t>(e.text.size()));
        LeadRange& lead = m_leads[static_cast<std::uint8_t>(e.text[0])];
        // The first entry of a byte sets where its range begins and later ones only raise the
        // count. Reading e.text[0] relies on Add refusing empty texts.
        if (lead.count++ == 0) {
            lead.begin = static_cast<std::uint32_t>(i);
            m_firstChars.push_back(e.text[0]);
        }
    }
}

bool EmojiTable::Remove(std::string_view text)
{
    const auto it = LowerBound(m_entries, text);
    if (it == m_entries.end() || it->text != text)
        return false;
    m_entries.erase(it);
    Rebuild();
    return true;
}

void EmojiTable::Clear()
{
    m_entries.clear();
    Rebuild();
}

void EmojiTable::ReplaceShortcuts(kor::String& out, std::string_view text) const
{
    if (m_entries.empty()) {
        out.assign(text.data(), text.size());
        return;
    }
    kor::String result;
    result.reserve(text.size());
    bool inTag = false;
    for (std::size_t pos = 0; pos < text.size();) {
        const char c = text[pos];
        if (inTag || c == '<') {
            // Tags are copied unchanged up to and including '>'; an unclosed one takes the rest of
            // the text with it.
            inTag = c == '<' ? true : c != '>';
            result.push_back(c);
            ++pos;
            continue;
        }
        // Only the entries of this first byte can start here; table order among them is table order.
        const EmojiEntry* match = nullptr;
        const LeadRange lead = m_leads[static_cast<std::uint8_t>(c)];
        const std::string_view rest = text.substr(pos);
        // The first entry that fits wins, and a prefix sorts before longer texts: with ":)" and
        // ":))" both held, ":))" matches ":)" and the last ")" is looked at on its own.
        for (std::size_t i = lead.begin; i < lead.begin + lead.count; ++i) {
            const EmojiEntry& e = m_entries[i];
            if (rest.starts_with(std::string_view(e.text))) {
                match = &e;
                break;
            }
        }
        if (!match) {
            result.push_back(c);
            ++pos;
            continue;
        }
        // Sprite 12 with frame 3 becomes "<sprite=12,3>"; a frame of 0 or less is left out.
        if (match->frame > 0)
            AppendFormat(result, "<sprite=%d,%d>", match->spriteId, match->frame);
        else
            AppendFormat(result, "<sprite=%d>", match->spriteId);
        pos += match->text.size();
    }
    out = std::move(result);
}

}  // namespace kor::text
