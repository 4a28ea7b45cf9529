#pragma once

#include "game/forgeline5/config/VarDomainStorage.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kor::game {

// The stored settings category the client variables persist in: keys are variable ids in decimal,
// values integers or texts. Owned by the program. Main thread.
class StoredVarCategory {
public:
    virtual ~StoredVarCategory() = default;
    virtual std::optional<std::int64_t> GetInt(std::string_view key) = 0;
    // Nothing when the key is missing or its value empty.
    virtual std::optional<std::string> GetString(std::string_view key) = 0;
    virtual void SetInt(std::string_view key, std::int64_t value) = 0;
    virtual void SetString(std::string_view key, std::string_view value) = 0;
};

// The client variables (domain 2) with the ones that outlive a run of the client. Lifetime 1: the
// value is written through to the stored category, and the stored value comes back on the first
// read once the layer has been told that the category has loaded (the domain's default when none
// was stored); reads before that give the live value. A value set before the category has loaded
// stays (a later first read does not replace it) and is written when the category reports its load,
// so what the player chose early is neither lost nor written into a category still loading.
// Lifetime 2: the ids whose value changed are collected for the server (texts cut to 80
// characters). Without a category nothing persists. Main thread.
class PersistentVarStore final : public VarDomainStorage {
public:
    static constexpr std::size_t kMaxReportedTextLength = 80;

    explicit PersistentVarStore(StoredVarCategory* stored = nullptr) : m_stored(stored) {}
    // The category (not owned; null: none).
    void SetStored(StoredVarCategory* stored) { m_stored = stored; }
    // Called by the category's load-finished callback: the values set before it are written, and
    // stored values are restored from now on.
    void SetLoaded();
    // Every value, the restored ids and the changed ids emptied (a new game-world session); the
    // category and its load stay.
    void Reset();

    const ScriptValue& GetValue(const shared_ptr<config::VarType>& definition) override;
    void SetValue(const shared_ptr<config::VarType>& definition, const ScriptValue& value) override;

    // The lifetime-2 ids changed since the last call, each once, in the order of their first change.
    std::vector<std::int32_t> TakeChangedIds();
    const ScriptValue* Find(std::int32_t id) const { return m_values.Find(id); }

private:
    void Restore(const shared_ptr<config::VarType>& definition);
    void Write(std::int32_t id, const ScriptValue& value);

    PlainVarStore m_values;
    StoredVarCategory* m_stored;
    bool m_loaded = false;
    // Ids read (or set) since the category loaded: not restored again.
    std::unordered_set<std::int32_t> m_restored;
    std::vector<std::int32_t> m_changed;
    // Lifetime-1 ids set before the category loaded, written when it does.
    std::vector<std::int32_t> m_unwritten;
};

}  // namespace kor::game
