/*
 * Keeps a console's command history and variables in a settings group between runs. The group's
 * callback runs LoadState, which reads the history lines under the keys "0", "1" and on, newest
 * first, and the variables from one text of tokens split by spaces. SaveState writes both back in
 * the same form, on the main thread, and only once a load has set m_loaded. The destructor saves
 * before it closes the group.
 */
#include "console/PersistentConsole.h"

#include "core/crypto/Base64.h"
#include "core/log/Logger.h"
#include "core/text/Integer.h"
#include "core/text/String.h"

#include <algorithm>
#include <span>

namespace kor {
namespace {

// Takes the next token of the variables text: the characters up to the next space, which is used
// up. False at the end of the text.
bool NextToken(std::string_view& text, std::string_view& token)
{
    if (text.empty())
        return false;
    const std::size_t space = text.find(' ');
    token = text.substr(0, space);
    // Uses up one space only, so two in a row give an empty token; a token that no space follows
    // leaves the text empty.
    text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    return true;
}

}  // namespace

PersistentConsole::PersistentConsole(ConsoleSetup setup, std::string_view subFolder, std::string_view category)
    : DevConsole(std::move(setup)),
      m_settings("", subFolder, category, [this](SettingsGroup&) { LoadState(); }, false)
{
}

PersistentConsole::~PersistentConsole()
{
    SaveState();
    m_settings.Close();
}

std::string PersistentConsole::ReadString(const std::string& key)
{
    const std::size_t size = m_settings.GetStringLength(key);
    if (size == 0)
        return {};
    std::string text(size + 1, '\0');
    // Goes in as the buffer's size and is then taken as the text's length, so the resize below
    // drops what was not filled.
    std::size_t length = text.size();
    if (!m_settings.GetString(text.data(), length, key))
        return {};
    text.resize(length);
    return text;
}

bool PersistentConsole::LoadState()
{
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < kStoredHistoryLines; ++i) {
        std::string line = ReadString(std::to_string(i));
        // The first key with no text ends the history, so the stored keys must have no gaps.
        if (line.empty())
            break;
        lines.push_back(std::move(line));
    }
    if (!lines.empty()) {
        std::reverse(lines.begin(), lines.end());  // "0" is the newest
        ReplaceHistory(lines);
    }
    LoadVariables();
    m_loaded = true;
    return true;
}

void PersistentConsole::LoadVariables()
{
    const std::string stored = ReadString(kVariablesKey);
    std::string_view text = stored;
    std::vector<std::pair<std::string, ConsoleValue>> table;
    auto store = [&table](std::string name, ConsoleValue value) {
        // Keeps the table sorted by name without duplicates; of two entries with one name the
        // later value wins.
        const auto at = std::lower_bound(table.begin(), table.end(), name,
                                         [](const auto& entry, const std::string& key) { return entry.first < key; });
        if (at != table.end() && at->first == name)
            at->second = std::move(value);
        else
            table.insert(at, {std::move(name), std::move(value)});
    };
    std::string_view token;
    std::int32_t count = 0;
    if (NextToken(text, token) && !util::ParseInteger(token, count, 10))
        count = 0;
    // Every entry takes three tokens, so the text bounds the loop whatever the count says.
    for (std::int32_t i = 0; i < count; ++i) {
        std::string_view nameToken;
        std::string_view kindToken;
        std::string_view valueToken;
        std::string name;
        std::int32_t kind = 0;
        if (!NextToken(text, nameToken) || !util::Base64Decode(nameToken, name))
            break;
        if (!NextToken(text, kindToken) || !util::ParseInteger(kindToken, kind, 10))
            break;
        if (!NextToken(text, valueToken))
            break;
        // A value that does not decode ends the loop, but the entries before it are kept and still
        // replace the console's variables.
        std::optional<ConsoleValue> value = DecodeConsoleVarValue(kind, valueToken);
        if (!value) {
            core::Logger::Get().Write("console variables: entry " + std::to_string(i) + " (kind " +
                                          std::to_string(kind) + ") is malformed; the rest is not loaded",
                                      kLogWarning);
            break;
        }
        store(std::move(name), std::move(*value));
    }
    ReplaceVariables(std::move(table));
}

bool PersistentConsole::SaveState()
{
    if (!IsMainThread()) {
        // The console may be gone when the posted call runs; the weak pointer has then expired and
        // nothing is saved.
        std::weak_ptr<int> alive = m_alive;
        PostToMainThread([this, alive] {
            if (alive.lock())
                SaveState();
        });
        return true;
    }
    // Saving before the load would write a still empty state over the stored one.
    if (!m_loaded)
        return true;
    const std::vector<std::string> history = CopyHistory();
    std::size_t key = 0;
    for (auto it = history.rbegin(); it != history.rend() && key < kStoredHistoryLines; ++it) {
        if (HasHiddenArguments(*it))
            continue;
        // The key moves on only for a stored line, so skipped lines leave no gap that would end
        // LoadState early.
        m_settings.SetString(std::to_string(key++), it->data(), it->size());
    }
    std::string text;
    text::AppendFormat(text, "%d ", static_cast<int>(GetVariables().size()));
    for (const auto& [name, value] : GetVariables()) {
        util::Base64Encode(text, std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()),
                           util::Base64Tables::Get().standardAlphabet);
        // The kind is the variant's index, so the order of ConsoleValue's alternatives is part of
        // the stored format.
        text::AppendFormat(text, " %d ", static_cast<int>(value.index()));
        EncodeConsoleVarValue(value, text);
        // Ends the value's token even when it is empty and last, since NextToken finds none in an
        // empty text.
        text += ' ';
    }
    m_settings.SetString(kVariablesKey, text.data(), text.size());
    return true;
}

}  // namespace kor
