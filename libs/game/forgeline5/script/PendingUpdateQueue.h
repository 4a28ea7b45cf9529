#pragma once

#include "core/SharedPtr.h"
#include "game/forgeline5/config/ValueTypeHandler.h"
#include "game/forgeline5/script/InlineArray.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kor::config {
class VarType;
class VarBitType;
}  // namespace kor::config

namespace kor::ui {
class Component;
class InterfaceList;
struct SlicedSprite;
struct TextStyle;
}  // namespace kor::ui

namespace kor::game {

class ChangeTracker;
class ScriptDefinitions;
class VarDomainStorage;

// The key of a pending update: kind, id (a client variable, a packed component id, or 0 for the
// walk destination) and, for recolours (17) and retextures (18), the slot, so that one component's
// slots stay apart (0 for every other kind).
struct PendingUpdateKey {
    std::int32_t kind = 0;
    std::int32_t id = 0;
    std::int32_t slot = 0;
    bool operator==(const PendingUpdateKey&) const = default;
};

// One key's pending update: what the server last sent for it and whether a local change holds it.
struct PendingUpdate {
    PendingUpdateKey key;
    // The queue's running count at the record's creation: the order of application.
    std::uint32_t sequence = 0;
    bool inHeld = false;
    bool inReady = false;
    // Milliseconds; 0 while no local change marked the record.
    std::uint64_t holdUntil = 0;
    bool fromServer = false;
    ScriptValue value1;
    ScriptValue value2;
    ScriptValue value3;
};

// A model component as updates change it; every setter invalidates the rendered model itself.
class ComponentModel {
public:
    virtual ~ComponentModel() = default;
    virtual void SetModelId(std::int32_t id) = 0;
    virtual void SetModelType(std::int32_t type) = 0;
    virtual void SetModelHash(std::int32_t hash) = 0;
    // A build record waiting for the model's render request.
    virtual bool HasPendingBuild() const = 0;
    virtual void DiscardPendingBuild() = 0;
    // Drops the rendered model (full: its render request too).
    virtual void Invalidate(bool full) = 0;
    virtual std::int32_t GetAnimationId() const = 0;
    virtual void SetAnimationId(std::int32_t id) = 0;
    virtual std::int32_t GetZoom() const = 0;
    virtual void SetAnglesAndZoom(std::int32_t angleX, std::int32_t angleY, std::int32_t zoom) = 0;
    virtual void SetOffsetsAndAngle(std::int32_t offsetX, std::int32_t offsetY, std::int32_t angleZ) = 0;
    // The shown object's size, and the component's base size; 0 or below when unknown.
    virtual std::int32_t GetObjectSize() const = 0;
    virtual std::int32_t GetBaseSize() const = 0;
    virtual void SetRecolour(std::int32_t slot, std::uint16_t from, std::uint16_t to) = 0;
    virtual void SetRetexture(std::int32_t slot, std::uint16_t from, std::uint16_t to) = 0;
};

// The minimap's walk destination: x and z (-1 for none) and its shown flag.
struct MiniMapDestination {
    std::int32_t x = -1;
    std::int32_t z = -1;
    bool shown = false;
};

// The world markers the walk destination moves.
class WorldMarkerSide {
public:
    virtual ~WorldMarkerSide() = default;
    // The marker list's enabled flag.
    virtual bool IsEnabled() const = 0;
    // A 200 ms fade-out on every marker.
    virtual void FadeOutAll() = 0;
    // True when a live marker took the target.
    virtual bool Retarget(const Variant::Coordinate& target, const ScriptValue& second, std::int64_t value) = 0;
    virtual void Create(const Variant::Coordinate& target, const ScriptValue& second, std::int64_t value) = 0;
};

// What applying updates reaches beyond the components' base fields. Each answer may be null (or
// nothing): the update then changes nothing there. Main thread.
class PendingUpdateTargets {
public:
    virtual ~PendingUpdateTargets() = default;
    // The text properties of a text, button, check or input component (text, font id, flag bits 0
    // and 2 written), else none.
    virtual ui::TextStyle* GetTextFields(ui::Component&) { return nullptr; }
    // The graphic properties of a graphic, button, check or input component (sprite id, its cache
    // key made again, flag bit 4 written), else none.
    virtual ui::SlicedSprite* GetGraphicFields(ui::Component&) { return nullptr; }
    virtual ComponentModel* GetModel(ui::Component&) { return nullptr; }
    // Replaces an input field's text (caret, selection and history position cleared).
    virtual void SetInputText(ui::Component&, const std::string&) {}
    virtual MiniMapDestination* GetMiniMapDestination() { return nullptr; }
    virtual WorldMarkerSide* GetWorldMarkers() { return nullptr; }
    // The local player entity's level; nothing without one.
    virtual std::optional<std::int32_t> GetLocalPlayerLevel() { return std::nullopt; }
    // The client's main state.
    virtual std::int32_t GetMainState() { return 0; }
    // Queues client message 1 with body on the current connection; false when none is up.
    virtual bool SendAcknowledgement(std::span<const std::uint8_t> /*body*/) { return false; }
};

// Server changes of client variables and interface properties, each kept under its key and applied
// on the next client tick; a local change of the same key holds the server's values back until
// 500 ms after it. Room for 2,048 records and 1,536 per set inside the queue, so that ordinary play
// allocates nothing. Also carries the acknowledgement counter of the interface-state messages. Main
// thread.
class PendingUpdateQueue {
public:
    static constexpr std::uint64_t kHold = 500;
    static constexpr std::size_t kRecordRoom = 2048;
    static constexpr std::size_t kSetRoom = 1536;
    static constexpr std::size_t kKeyListRoom = 512;
    static constexpr std::uint16_t kAcknowledgementOpcode = 1;
    static constexpr std::int32_t kRecolourKind = 17;
    static constexpr std::int32_t kRetextureKind = 18;

    // Milliseconds of the program-wide clock (kor::GetMilliseconds when empty).
    using Clock = std::function<std::uint64_t()>;

    explicit PendingUpdateQueue(Clock clock = {});
    PendingUpdateQueue(const PendingUpdateQueue&) = delete;
    PendingUpdateQueue& operator=(const PendingUpdateQueue&) = delete;
    virtual ~PendingUpdateQueue();

    // Where kinds 1 and 2 find their domain-2 definitions; without it they wait.
    void SetDefinitions(ScriptDefinitions* definitions) { m_definitions = definitions; }
    // The client-variable storage (domain 2) kinds 1 and 2 write and varbit updates start from.
    void SetClientVariables(VarDomainStorage* storage) { m_clientVariables = storage; }
    // Change rings 1 and 2 receive the applied client variables.
    void SetChangeLog(ChangeTracker* changes) { m_changes = changes; }
    // The loaded interfaces the component kinds look their component up in.
    void SetInterfaces(ui::InterfaceList* interfaces) { m_interfaces = interfaces; }
    void SetTargets(PendingUpdateTargets* targets) { m_targets = targets; }

    // The record of key; made (with the next sequence, nothing held, no values) when absent, and
    // then *created is true. The reference lives until the record is erased.
    PendingUpdate& Find(const PendingUpdateKey& key, bool* created = nullptr);
    PendingUpdate& Find(std::int32_t kind, std::int32_t id, bool* created = nullptr)
    {
        return Find(PendingUpdateKey{kind, id, 0}, created);
    }
    // From the server: ready for the next tick unless a local change holds it. Local: held until
    // now + 500 ms (the server flag stays).
    void Mark(PendingUpdate& record, bool fromServer);
    // A local change of key (the local sides change their target themselves first).
    void MarkLocal(const PendingUpdateKey& key) { Mark(Find(key), false); }

    // The interface-state messages count: one more to acknowledge.
    void AddAcknowledgement()
    {
        ++m_acknowledgementCounter;
        m_acknowledgementPending = true;
    }

    // Server setters. A client varbit: record (1, base id), starting from the storage's current
    // value when it holds none; a value that does not fit leaves it. Empty handles do nothing.
    void SetVarbit(const shared_ptr<config::VarBitType>& varbit, std::int32_t value);
    // Record (2, id); from the server the text becomes value 1.
    void SetVarString(bool fromServer, const shared_ptr<config::VarType>& definition, std::string_view text);
    // Record (14, 0): value 1 {-1, a, 0, b}, value 2 the long d:c, value 3 {g, e, 0, f}.
    void SetDestination(bool fromServer, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d,
                        std::int32_t e, std::int32_t f, std::int32_t g);
    // Records (17 or 18, component, slot): values slot, first, second.
    void SetRecolour(bool fromServer, std::int32_t packedId, std::int32_t slot, std::int32_t first,
                     std::int32_t second)
    {
        SetModelSlot(kRecolourKind, fromServer, packedId, slot, first, second);
    }
    void SetRetexture(bool fromServer, std::int32_t packedId, std::int32_t slot, std::int32_t first,
                      std::int32_t second)
    {
        SetModelSlot(kRetextureKind, fromServer, packedId, slot, first, second);
    }

    // The per-tick step: ready records in sequence order, then held records whose hold ended, are
    // applied and erased (kinds 1 and 2 without a definition stay for the next tick); then the
    // acknowledgement goes out in main states 20, 23 and 30 when one is pending and a connection
    // is up.
    void Apply();
    // Applies the record's server values by kind; false only for kinds 1 and 2 without a
    // definition. Otherwise the record leaves both sets (it stays in the map).
    bool ApplyOne(PendingUpdate& record);
    void EraseKeys(std::span<const PendingUpdateKey> keys);

    // Main-state listener (before the new state takes effect): unless either state is 35, every
    // record goes and the acknowledgement counter and flag clear; the sequence keeps counting.
    void OnMainStateChanged(std::int32_t oldState, std::int32_t newState);

    std::size_t GetSize() const { return m_size; }
    std::size_t GetReadyCount() const { return m_ready.size(); }
    std::size_t GetHeldCount() const { return m_held.size(); }
    std::uint32_t GetAcknowledgementCounter() const { return m_acknowledgementCounter; }
    bool IsAcknowledgementPending() const { return m_acknowledgementPending; }
    const PendingUpdate* FindExisting(const PendingUpdateKey& key) const;
    // Whether any container went past its inline room.
    bool HasAllocated() const;

private:
    using RecordSet = InlineArray<PendingUpdate*, kSetRoom>;

    std::uint64_t Now() const;
    void SetModelSlot(std::int32_t kind, bool fromServer, std::int32_t packedId, std::int32_t slot,
                      std::int32_t first, std::int32_t second);
    PendingUpdate* AllocateRecord();
    void ReleaseRecord(PendingUpdate* record);
    std::size_t SlotOf(const PendingUpdateKey& key) const;
    void GrowIndex();
    static void SetInsert(RecordSet& set, PendingUpdate* record);
    static void SetRemove(RecordSet& set, const PendingUpdate* record);
    void LeaveSets(PendingUpdate& record);
    void ApplyComponentUpdate(const PendingUpdate& record, ui::Component& component);
    void ApplyDestination(const PendingUpdate& record);
    // Moves the applied records (both set flags clear) out of set into keys, in order.
    static void CollectApplied(RecordSet& set, InlineArray<PendingUpdateKey, kKeyListRoom>& keys);

    Clock m_clock;
    ScriptDefinitions* m_definitions = nullptr;
    VarDomainStorage* m_clientVariables = nullptr;
    ChangeTracker* m_changes = nullptr;
    ui::InterfaceList* m_interfaces = nullptr;
    PendingUpdateTargets* m_targets = nullptr;

    std::uint32_t m_acknowledgementCounter = 0;
    bool m_acknowledgementPending = false;
    std::uint32_t m_nextSequence = 0;

    // Records: kRecordRoom inside, more on the heap; free ones are chained through m_freeNext.
    std::array<PendingUpdate, kRecordRoom> m_inlineRecords;
    std::vector<std::unique_ptr<PendingUpdate>> m_extraRecords;
    std::array<PendingUpdate*, kRecordRoom> m_inlineFree{};
    std::vector<PendingUpdate*> m_extraFree;
    std::size_t m_inlineFreeCount = 0;
    std::size_t m_size = 0;

    // The map: open addressing over the key, linear probing, at most half full.
    static constexpr std::size_t kInlineSlots = kRecordRoom * 2;
    std::array<PendingUpdate*, kInlineSlots> m_inlineIndex{};
    std::unique_ptr<PendingUpdate*[]> m_heapIndex;
    PendingUpdate** m_index = nullptr;
    std::size_t m_indexSlots = kInlineSlots;

    RecordSet m_ready;
    RecordSet m_held;
};

}  // namespace kor::game
