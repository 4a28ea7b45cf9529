#pragma once

#include "game/forgeline5/config/VarDomainStorage.h"
#include "game/forgeline5/script/PersistentVarStore.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace kor::game {

class ScriptDefinitions;

// The connection client messages go out on, as the variable upload sees it.
class VarSyncLink {
public:
    virtual ~VarSyncLink() = default;
    // Bytes queued on that connection now; none without a connection.
    virtual std::optional<std::int32_t> GetQueuedBytes() = 0;
    // Queues client message 118 with this body (its two-byte length field first).
    virtual void SendVarMessage(std::span<const std::uint8_t> body) = 0;
};

// The client variables (domain 2) of a game session: the stored ones of the "vt-varc" category
// (kept here, through PersistentVarStore) and the server-kept ones, whose changes go up in client
// message 118 at most once a second while in a game world, and whose server copy comes down as
// the world data of a game-world login. Main thread.
//
// Message 118 (two-byte length): a flag byte (1 in the message that carries the last pending
// entry, else 0), then entries of a u16 big-endian variable id and the value in the encoding of
// the variable's type, added while the message's length plus the bytes already queued on the
// connection is at most 1,500 before each entry.
class ClientVarSync final : public VarDomainStorage {
public:
    static constexpr std::int32_t kVarMessage = 118;
    static constexpr std::int32_t kVarDomain = 2;
    // More than this queued on the connection: the upload waits.
    static constexpr std::int32_t kMaxQueuedBytes = 1200;
    static constexpr std::size_t kMessageBudget = 1500;
    static constexpr std::uint64_t kSendIntervalMs = 1000;

    // definitions: the variable types by id (not owned; null: entries without a known type are
    // dropped, logged).
    explicit ClientVarSync(ScriptDefinitions* definitions = nullptr) : m_definitions(definitions) {}

    // The "vt-varc" category (owned); its ready callback calls SetLoaded.
    void SetStored(std::unique_ptr<StoredVarCategory> stored);
    void SetLoaded() { m_store.SetLoaded(); }
    void SetDefinitions(ScriptDefinitions* definitions) { m_definitions = definitions; }

    const ScriptValue& GetValue(const shared_ptr<config::VarType>& definition) override
    {
        return m_store.GetValue(definition);
    }
    // Server-kept strings are cut to 80 characters; a server-kept value that differs from the
    // current one is uploaded.
    void SetValue(const shared_ptr<config::VarType>& definition, const ScriptValue& value) override
    {
        m_store.SetValue(definition, value);
    }

    // The upload step, in main state 30 (nowMs: the client's millisecond clock).
    void Tick(std::uint64_t nowMs, VarSyncLink& link);

    // One chunk of a game-world login's world data: a byte that is 1 in the last chunk, then to
    // its end entries of a u16 big-endian id and a value in its type's encoding, each set through
    // SetValue. ok is false (the rest of the chunk dropped, logged) for an id without a known type
    // or a value cut short.
    struct ChunkResult {
        bool ok = false;
        bool last = false;
    };
    ChunkResult ApplyWorldChunk(std::span<const std::uint8_t> chunk);

    // A successful game-world login: values, loaded and changed ids, the upload and its clock emptied.
    void Reset();
    // The game connection was lost or is being replaced: pending entries go out again from the first.
    void RestartSend() { m_sendIndex = 0; }

    std::size_t GetPendingCount() const { return m_pending.size(); }
    std::size_t GetSendIndex() const { return m_sendIndex; }
    const ScriptValue* Find(std::int32_t id) const { return m_store.Find(id); }

private:
    shared_ptr<config::VarType> Definition(std::int32_t id) const;

    ScriptDefinitions* m_definitions;
    PersistentVarStore m_store;
    std::uint64_t m_nextSendMs = 0;
    std::vector<std::pair<std::int32_t, ScriptValue>> m_pending;
    std::size_t m_sendIndex = 0;
    // After the store: it goes first, with the callback that reaches it.
    std::unique_ptr<StoredVarCategory> m_stored;
};

}  // namespace kor::game
