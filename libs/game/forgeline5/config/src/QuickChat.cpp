/*
 * Decodes quick chat categories and phrases, and turns a phrase with its dynamic values into text
 * or bytes. The lists fetch a record by id, decode it once and keep the result in a small cache of
 * recently used definitions. A phrase holds text pieces with commands between them; the fixed
 * command table says how many parameters a command has in the record and how many bytes its value
 * takes in each direction. Decoding, BuildText and EncodeValues all depend on that table, so a
 * change to it alters how records and messages are read.
 */
#include "game/forgeline5/config/QuickChat.h"

#include "core/io/ByteReader.h"
#include "core/io/ByteWriter.h"

#include <array>

namespace kor::config {

namespace {

// Find uses the id as the index, so a row must stay at the position of its id. Rows with -1 hold
// the place of unused ids, such as 3 and 5.
constexpr std::array<QuickChatDynamicCommand, 17> kDynamicCommands{{
    {0, 2, 2, 1},  {1, 2, 2, 0},  {2, 4, 4, 0},  {-1, 0, 0, 0}, {4, 1, 1, 1},  {-1, 0, 0, 0},
    {6, 0, 4, 2},  {7, 0, 1, 1},  {8, 0, 4, 1},  {9, 0, 4, 1},  {10, 2, 2, 0}, {11, 0, 1, 2},
    {12, 0, 1, 0}, {13, 0, 1, 0}, {14, 0, 4, 1}, {15, 0, 1, 0}, {16, 0, 4, 2},
}};

// The record bytes of a file of a group, or null when there is no such file.
const Kx5Buffer* RecordOf(const QuickChatFiles* files, std::uint32_t group, std::int32_t id)
{
    if (!files || group >= files->size() || id < 0)
        return nullptr;
    const auto& records = (*files)[group];
    if (static_cast<std::size_t>(id) >= records.size())
        return nullptr;
    return records[static_cast<std::size_t>(id)].Get();
}

std::size_t RecordCountOf(const QuickChatFiles* files, std::uint32_t group)
{
    return files && group < files->size() ? (*files)[group].size() : 0;
}

}  // namespace

// Gives null for an id outside the table or an unused row. The pointer leads into static data and
// stays valid for the whole run.
const QuickChatDynamicCommand* QuickChatDynamicCommand::Find(std::int32_t id)
{
    if (id < 0 || static_cast<std::size_t>(id) >= kDynamicCommands.size() || kDynamicCommands[static_cast<std::size_t>(id)].id < 0)
        return nullptr;
    return &kDynamicCommands[static_cast<std::size_t>(id)];
}

void QuickChatCategoryType::DecodeAll(io::ByteReader& reader)
{
    auto readEntries = [&reader](std::vector<Entry>& out) {
        const std::uint8_t count = reader.ReadUInt8();
        out.clear();
        for (std::uint32_t i = 0; i < count && !reader.HasFailed(); ++i) {
            const std::int32_t id = reader.ReadUInt16();
            const std::uint8_t key = reader.ReadUInt8();
            // Checked after both reads, so that an entry cut off by the end of the record is not
            // stored with zeros.
            if (!reader.HasFailed())
                out.push_back({id, key});
        }
    };
    while (reader.Remaining() != 0 && !reader.HasFailed()) {
        const std::uint8_t opcode = reader.ReadUInt8();
        if (opcode == 0)
            return;
        if (opcode == 1)
            reader.ReadString(name);
        else if (opcode == 2)
            readEntries(subCategories);
        else if (opcode == 3)
            readEntries(phrases);
        else if (opcode == 4)
            flagY = true;
    }
}

// Cuts the text at '<', which marks where a dynamic value goes and is itself dropped. "Hi <!"
// gives "Hi " and "!".
std::vector<std::string> QuickChatPhraseType::SplitText(const std::string& text)
{
    std::vector<std::string> out;
    // The loop skips empty stretches, so a marker at the very start needs an empty piece of its
    // own. Without it "<abc" would give just "abc", and BuildText would put that text before the
    // value instead of after it.
    if (!text.empty() && text.front() == '<')
        out.emplace_back();
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t stop = text.find('<', start);
        const std::size_t end = stop == std::string::npos ? text.size() : stop;
        if (end > start)
            out.push_back(text.substr(start, end - start));
        // Steps over the marker; after the last piece this lands past the end and stops the loop.
        start = end + 1;
    }
    // The counterpart for a marker at the end: "abc<" gives "abc" and an empty piece.
    if (!text.empty() && text.back() == '<')
        out.emplace_back();
    return out;
}

void QuickChatPhraseType::DecodeAll(io::ByteReader& reader)
{
    while (reader.Remaining() != 0 && !reader.HasFailed()) {
        const std::uint8_t opcode = reader.ReadUInt8();
        if (opcode == 0)
            return;
        if (opcode == 1) {
            std::string text;
            reader.ReadString(text);
            pieces = SplitText(text);
        } else if (opcode == 2) {
            const std::uint8_t count = reader.ReadUInt8();
            responses.clear();
            for (std::uint32_t i = 0; i < count && !reader.HasFailed(); ++i)
                responses.push_back(reader.ReadUInt16());
        } else if (opcode == 3) {
            const std::uint8_t count = reader.ReadUInt8();
            commands.clear();
            // commands and parameters are parallel lists: BuildText indexes both with the same i,
            // so they must be cleared and extended together.
            parameters.clear();
            for (std::uint32_t i = 0; i < count && !reader.HasFailed(); ++i) {
                const std::int32_t id = reader.ReadUInt16();
                const QuickChatDynamicCommand* command = QuickChatDynamicCommand::Find(id);
                // An unused command has no parameter count: the rest cannot be read.
                if (!command || reader.HasFailed())
                    return;
                std::vector<std::int32_t> values(static_cast<std::size_t>(command->parameterCount));
                for (auto& value : values)
                    value = reader.ReadUInt16();
                if (reader.HasFailed())
                    return;
                // Stored once the whole entry has been read, so an early return leaves the two
                // lists at equal length.
                commands.push_back(id);
                parameters.push_back(std::move(values));
            }
        } else if (opcode == 4) {
            selectable = false;
        }
    }
}

// Alternates pieces and values: piece 0, value 0, piece 1, value 1 and so on. The reader must hold
// the values in the order of the commands, since nothing in the bytes tells which value belongs to
// which command.
std::string QuickChatPhraseType::BuildText(io::ByteReader& reader) const
{
    std::string out;
    const QuickChatFormatter* formatter = m_list ? m_list->GetFormatter() : nullptr;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (i < pieces.size())
            out += pieces[i];
        const QuickChatDynamicCommand* command = QuickChatDynamicCommand::Find(commands[i]);
        const std::int32_t bytes = command ? command->bytesReceived : 0;
        std::uint64_t value = 0;
        // Builds the value with the high byte first, so bytes 1 and 2 give 258. A width of 0 reads
        // nothing and leaves 0; the limit of 8 is what a 64-bit value can hold.
        if (bytes >= 1 && bytes <= 8)
            for (std::int32_t b = 0; b < bytes; ++b)
                value = (value << 8) | reader.ReadUInt8();
        if (formatter && command) {
            // A formatter gives the value's text alone.
            std::string text;
            formatter->Format(text, *command, parameters[i], value);
            out += text;
        } else
            out += std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(value)));
    }
    // The piece after the last value; with no commands this is the whole of a plain phrase.
    if (commands.size() < pieces.size())
        out += pieces[commands.size()];
    return out;
}

// Shows the phrase without its values: "Hi " and "!" become "Hi ...!".
std::string QuickChatPhraseType::DisplayText() const
{
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            out += "...";
        out += pieces[i];
    }
    return out;
}

// Writes values in command order with the high byte first, so 258 in two bytes goes out as 1 and
// 2. The width is bytesSent, which may differ from the bytesReceived that BuildText reads. Values
// beyond the shorter of the two lists are ignored.
void QuickChatPhraseType::EncodeValues(io::ByteWriter& writer, const std::vector<std::int64_t>& values) const
{
    for (std::size_t i = 0; i < commands.size() && i < values.size(); ++i) {
        const QuickChatDynamicCommand* command = QuickChatDynamicCommand::Find(commands[i]);
        const std::int32_t bytes = command ? command->bytesSent : 0;
        if (bytes < 1 || bytes > 8)
            continue;
        const auto value = static_cast<std::uint64_t>(values[i]);
        for (std::int32_t b = bytes - 1; b >= 0; --b)
            writer.WriteUInt8(static_cast<std::uint8_t>(value >> (8 * b)));
    }
}

// A hit moves the entry to the front, which marks it as most recently used. Splicing relinks the
// list node without invalidating iterators, so the one stored in m_byId remains good.
template <class Def>
shared_ptr<Def> QuickChatCache<Def>::Find(std::int32_t id)
{
    auto at = m_byId.find(id);
    if (at == m_byId.end())
        return {};
    m_order.splice(m_order.begin(), m_order, at->second);
    return at->second->second;
}

// Puts the definition at the front, replacing one with the same id, and drops entries from the
// back until kCapacity is met. m_byId holds iterators into m_order, so the two must change
// together.
template <class Def>
void QuickChatCache<Def>::Insert(std::int32_t id, const shared_ptr<Def>& definition)
{
    auto at = m_byId.find(id);
    if (at != m_byId.end()) {
        m_order.erase(at->second);
        m_byId.erase(at);
    }
    m_order.emplace_front(id, definition);
    m_byId[id] = m_order.begin();
    while (m_order.size() > kCapacity) {
        // The key is read from the last node, so the map entry has to go before the node does.
        m_byId.erase(m_order.back().first);
        m_order.pop_back();
    }
}

// The member templates are defined in this source file, so other files can link only against the
// types instantiated here.
template class QuickChatCache<QuickChatCategoryType>;
template class QuickChatCache<QuickChatPhraseType>;

// An id in range whose record is null still gives a category with its default fields, and that one
// is cached too. Ids out of range give an empty handle.
shared_ptr<QuickChatCategoryType> QuickChatCategoryList::Get(std::int32_t id)
{
    if (shared_ptr<QuickChatCategoryType> hit = m_cache.Find(id))
        return hit;
    if (id < 0 || static_cast<std::size_t>(id) >= GetRecordCount())
        return {};
    shared_ptr<QuickChatCategoryType> category = MakeShared<QuickChatCategoryType>(id);
    if (const Kx5Buffer* record = RecordOf(m_files, kQuickChatCategoryGroup, id)) {
        io::ByteReader reader(record->Span());
        category->DecodeAll(reader);
    }
    m_cache.Insert(id, category);
    return category;
}

std::size_t QuickChatCategoryList::GetRecordCount() const { return RecordCountOf(m_files, kQuickChatCategoryGroup); }

shared_ptr<QuickChatPhraseType> QuickChatPhraseList::Get(std::int32_t id)
{
    if (shared_ptr<QuickChatPhraseType> hit = m_cache.Find(id))
        return hit;
    const Kx5Buffer* record = RecordOf(m_files, kQuickChatPhraseGroup, id);
    // Unlike a category, a phrase without record bytes gives an empty handle, and that answer is
    // not cached.
    if (!record || record->Span().empty())
        return {};
    shared_ptr<QuickChatPhraseType> phrase = MakeShared<QuickChatPhraseType>(id, this);
    io::ByteReader reader(record->Span());
    phrase->DecodeAll(reader);
    m_cache.Insert(id, phrase);
    return phrase;
}

std::size_t QuickChatPhraseList::GetRecordCount() const { return RecordCountOf(m_files, kQuickChatPhraseGroup); }

// Builds the index once; later calls return at once unless it is still empty. Loading goes through
// Get, so a large index pushes older phrases out of the cache.
void QuickChatPhraseList::BuildIndex()
{
    if (!m_index.empty())
        return;
    const std::size_t count = GetRecordCount();
    m_index.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto id = static_cast<std::int32_t>(i);
        const shared_ptr<QuickChatPhraseType> phrase = Get(id);
        if (phrase)
            m_index.push_back({id, phrase->DisplayText(), phrase->selectable});
        else
            m_index.push_back({id, std::string(), false});
    }
}

}  // namespace kor::config
