#pragma once

#include "content/kx5/Kx5Buffer.h"
#include "core/SharedPtr.h"

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

namespace kor::io {
class ByteReader;
class ByteWriter;
}  // namespace kor::io

namespace kor::config {

class QuickChatPhraseList;

// One dynamic command of quick-chat phrases: value sizes in client and server messages, and how many
// u16 parameters a phrase record gives it. Ids 3 and 5 are unused (id -1).
struct QuickChatDynamicCommand {
    std::int32_t id;
    std::int32_t bytesSent;
    std::int32_t bytesReceived;
    std::int32_t parameterCount;
    // The entry of a command id, or null (unused ids and ids from 17 on).
    static const QuickChatDynamicCommand* Find(std::int32_t id);
};

// Turns one dynamic value into its text (installed by the client), written to out in place of what
// it held; without one values show as decimal.
class QuickChatFormatter {
public:
    virtual ~QuickChatFormatter() = default;
    virtual void Format(std::string& out, const QuickChatDynamicCommand& command,
                        const std::vector<std::int32_t>& parameters, std::uint64_t value) const = 0;
};

// A quick-chat menu: sub-categories and phrases, each with its key character.
class QuickChatCategoryType {
public:
    struct Entry {
        std::int32_t id;
        std::uint8_t key;
    };
    explicit QuickChatCategoryType(std::int32_t id) : m_id(id) {}
    // The opcode loop over a whole record (0 or the end of the bytes ends it).
    void DecodeAll(io::ByteReader& reader);

    std::int32_t GetId() const { return m_id; }
    std::string name;
    std::vector<Entry> subCategories;
    std::vector<Entry> phrases;
    bool flagY = false;

private:
    std::int32_t m_id;
};

// A quick-chat phrase: text pieces around dynamic parts, the parts' commands and parameters.
class QuickChatPhraseType {
public:
    QuickChatPhraseType(std::int32_t id, const QuickChatPhraseList* list) : m_id(id), m_list(list) {}
    // The opcode loop over a whole record. A dynamic command that is unused (3, 5, 17 and above) ends
    // the record, keeping what was read before it.
    void DecodeAll(io::ByteReader& reader);

    // The text with each dynamic value read from a message (bytes received per command).
    std::string BuildText(io::ByteReader& reader) const;
    // The text with "..." for each dynamic part.
    std::string DisplayText() const;
    // Writes the values of the dynamic parts for a client message (bytes sent per command).
    void EncodeValues(io::ByteWriter& writer, const std::vector<std::int64_t>& values) const;

    // "<" separates the pieces; a leading or trailing "<" adds an empty piece there.
    static std::vector<std::string> SplitText(const std::string& text);

    std::int32_t GetId() const { return m_id; }
    std::vector<std::string> pieces;
    std::vector<std::int32_t> responses;
    std::vector<std::int32_t> commands;
    std::vector<std::vector<std::int32_t>> parameters;
    bool selectable = true;

private:
    std::int32_t m_id;
    const QuickChatPhraseList* m_list;
};

// A most-recently-used cache of decoded quick-chat definitions over one group of the quick-chat
// files (record bytes by file id). Main thread.
template <class Def>
class QuickChatCache {
public:
    static constexpr std::size_t kCapacity = 64;
    // Hit: moves it to the front.
    shared_ptr<Def> Find(std::int32_t id);
    // Inserts at the front; past the capacity the least recent goes.
    void Insert(std::int32_t id, const shared_ptr<Def>& definition);
    std::size_t Size() const { return m_order.size(); }
    void Clear()
    {
        m_order.clear();
        m_byId.clear();
    }

private:
    std::list<std::pair<std::int32_t, shared_ptr<Def>>> m_order;
    std::map<std::int32_t, typename std::list<std::pair<std::int32_t, shared_ptr<Def>>>::iterator> m_byId;
};

// The groups of the quick-chat archive the two stores read.
inline constexpr std::uint32_t kQuickChatCategoryGroup = 0;
inline constexpr std::uint32_t kQuickChatPhraseGroup = 1;

using QuickChatFiles = std::vector<std::vector<Kx5BufferRef>>;

class QuickChatCategoryList {
public:
    explicit QuickChatCategoryList(const QuickChatFiles* files) : m_files(files) {}
    // Empty for an id beyond the records; an empty record gives a category with defaults.
    shared_ptr<QuickChatCategoryType> Get(std::int32_t id);
    std::size_t GetRecordCount() const;
    const QuickChatCache<QuickChatCategoryType>& GetCache() const { return m_cache; }

private:
    const QuickChatFiles* m_files;
    QuickChatCache<QuickChatCategoryType> m_cache;
};

class QuickChatPhraseList {
public:
    struct IndexEntry {
        std::int32_t id;
        std::string text;
        bool selectable;
    };
    explicit QuickChatPhraseList(const QuickChatFiles* files) : m_files(files) {}
    // Empty for an empty or absent record.
    shared_ptr<QuickChatPhraseType> Get(std::int32_t id);
    std::size_t GetRecordCount() const;
    // Fills the phrase index once (one entry per record).
    void BuildIndex();
    const std::vector<IndexEntry>& GetIndex() const { return m_index; }
    void SetFormatter(const QuickChatFormatter* formatter) { m_formatter = formatter; }
    const QuickChatFormatter* GetFormatter() const { return m_formatter; }
    const QuickChatCache<QuickChatPhraseType>& GetCache() const { return m_cache; }

private:
    const QuickChatFiles* m_files;
    QuickChatCache<QuickChatPhraseType> m_cache;
    std::vector<IndexEntry> m_index;
    const QuickChatFormatter* m_formatter = nullptr;
};

}  // namespace kor::config
