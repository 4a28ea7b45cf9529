/*
 * Finds quick-chat phrases by typed text and supplies the words for the dynamic values inside
 * phrases. A search filters the index, sorts the matches by text and stores their ids, which Next
 * then hands out through a cursor. Separately, InstallValueText gives the phrase store a formatter
 * owned by this object, which calls QuickChatValueText with the remembered definitions. Uninstall
 * breaks that tie and has to run before this object goes if the store would still use it.
 */
#include "game/forgeline5/net/social/QuickChatSearch.h"

#include "core/text/ScriptText.h"
#include "game/forgeline5/config/DefinitionLookup.h"
#include "game/forgeline5/config/EnumType.h"
#include "game/forgeline5/config/ItemType.h"

#include <algorithm>
#include <string>

namespace kor::game {
namespace {

constexpr std::int32_t kPhraseEnumConfigType = 8;
constexpr std::int32_t kPhraseItemConfigType = 10;

std::string LowerAscii(std::string_view text)
{
    std::string lowered(text);
    for (char& c : lowered)
        c = static_cast<char>(text::LowerAscii(static_cast<unsigned char>(c)));
    return lowered;
}

}  // namespace

std::int32_t QuickChatSearch::Search(std::string_view query, config::QuickChatPhraseList& phrases)
{
    // An empty index counts as not built, so a list that yields no entries is built again on the
    // next search.
    if (phrases.GetIndex().empty())
        phrases.BuildIndex();
    return Search(query, phrases.GetIndex());
}

std::int32_t QuickChatSearch::Search(std::string_view query, const std::vector<IndexEntry>& index)
{
    // Cleared before the scan, so that after a return of -1 Next also gives -1 and no ids of an
    // earlier search remain.
    m_results.clear();
    m_cursor = 0;
    const std::string lowered = LowerAscii(query);
    std::vector<const IndexEntry*> matches;
    for (const IndexEntry& entry : index) {
        if (!entry.selectable || LowerAscii(entry.text).find(lowered) == std::string::npos)
            continue;
        // Tested before the push: the 50th match is still stored, the 51st ends the search.
        if (matches.size() == kMaxResults)
            return -1;
        matches.push_back(&entry);
    }
    // By the texts as defined: bytes, then length (std::string's order, unsigned per byte).
    std::stable_sort(matches.begin(), matches.end(), [](const IndexEntry* a, const IndexEntry* b) {
        // Case counts here, unlike in the matching: "Zoo" sorts before "apple" because Z is 90 and
        // a is 97. Equal texts keep their index order, as the sort is stable.
        return std::string_view(a->text).compare(b->text) < 0;
    });
    for (const IndexEntry* match : matches)
        m_results.push_back(match->id);
    return static_cast<std::int32_t>(m_results.size());
}

std::int32_t QuickChatSearch::Next()
{
    return m_cursor < m_results.size() ? m_results[m_cursor++] : -1;
}


bool QuickChatValueText(config::DefinitionManager* definitions, std::string& out,
                        const config::QuickChatDynamicCommand& command, const std::vector<std::int32_t>& parameters,
                        std::int32_t value)
{
    switch (command.id) {
    case 0:
    case 6:
    case 7:
    case 11:
    case 16: {
        const std::int32_t id = parameters.empty() ? -1 : parameters.front();
        // Held in a local so that the variants referenced below outlive the copy into out.
        const shared_ptr<config::EnumType> enumeration =
            config::DefinitionOrEmpty<config::EnumType>(definitions, kPhraseEnumConfigType, id);
        bool found = false;
        const Variant& text = enumeration->Lookup(found, value);
        // The default stands in for a missing key alone; a key that is present with a non-text
        // value gives false.
        const Variant& chosen = found ? text : enumeration->GetDefaultString();
        if (chosen.GetType() != Variant::Type::String)
            return false;
        out = chosen.GetString();
        return true;
    }
    case 1:
    case 10:
        // Here the value itself is the id, and the parameters play no part.
        out = config::DefinitionOrEmpty<config::ItemType>(definitions, kPhraseItemConfigType, value)->name;
        return true;
    default:
        return false;
    }
}

void QuickChatSearch::InstallValueText(config::DefinitionManager* definitions)
{
    config::QuickChatPhraseList* phrases = definitions ? definitions->GetQuickChatPhrases() : nullptr;
    // Asked of the store itself: a store made anew may stand where the last one stood.
    if (!phrases || phrases->GetFormatter() == &m_valueText)
        return;
    // Set before the formatter is handed over, since the formatter's callback reads it.
    m_definitions = definitions;
    phrases->SetFormatter(&m_valueText);
    m_installed = true;
}

void QuickChatSearch::Uninstall(config::DefinitionManager* definitions)
{
    config::QuickChatPhraseList* phrases = definitions ? definitions->GetQuickChatPhrases() : nullptr;
    // Compared first, so that a formatter someone else has set since is left in place.
    if (phrases && phrases->GetFormatter() == &m_valueText)
        phrases->SetFormatter(nullptr);
    m_installed = false;
    m_definitions = nullptr;
}

}  // namespace kor::game
