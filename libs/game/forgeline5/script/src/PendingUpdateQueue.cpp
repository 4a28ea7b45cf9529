/*
 * Collects updates to client variables, interface components and the map destination, and applies
 * them when Apply runs. A hash index finds the one record for a kind, id and slot, so repeated
 * updates merge, and two sets ordered by record sequence say what is due. Server updates go to the
 * ready set; a local change puts the record in the held set for kHold, and server values arriving
 * meanwhile wait there. Apply works through ready, then expired held records, erases the finished
 * ones and sends a pending acknowledgement. Records come from an inline pool first and are
 * recycled through free lists.
 */
#include "game/forgeline5/script/PendingUpdateQueue.h"

#include "core/Time.h"
#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/VarDomain.h"
#include "game/forgeline5/config/VarDomainStorage.h"
#include "game/forgeline5/net/ChangeTracker.h"
#include "game/forgeline5/script/ScriptDefinitions.h"
#include "ui/components/Component.h"
#include "ui/components/Interface.h"
#include "ui/components/InterfaceList.h"
#include "ui/components/LayerBase.h"
#include "ui/components/Visuals.h"

#include <algorithm>

namespace kor::game {

namespace {

constexpr std::int32_t kClientVarDomain = 2;
constexpr std::uint32_t kClientIntRing = 1;
constexpr std::uint32_t kClientStringRing = 2;
constexpr std::int32_t kUnchangedState = 35;

// The kind is part of the record key and also decides what the id means: a variable id for kinds 1
// and 2, a fixed 0 for the destination, a packed component id for the others.
enum UpdateKind : std::int32_t {
    kClientVariable = 1,
    kClientString = 2,
    kText = 3,
    kModelSource = 4,
    kModelAnimation = 5,
    kColour = 6,
    kChildState = 7,
    kModelAngles = 8,
    kShownObject = 9,
    kModelOffsets = 10,
    kPosition = 11,
    kScroll = 12,
    kGraphicId = 13,
    kDestination = 14,
    kFont = 15,
    kRecolour = 17,
    kRetexture = 18,
    kTextFlag0 = 19,
    kGraphicFlag4 = 20,
    kTextFlag2 = 21,
    kShownObjectLong = 22,
};

enum ComponentType : std::uint8_t { kTypeGraphic = 3, kTypeModel = 4, kTypeInput = 11 };

// The int of a value, or nothing for another kind.
std::optional<std::int32_t> IntOf(const ScriptValue& value)
{
    if (value.GetType() != Variant::Type::Int32)
        return std::nullopt;
    return value.GetInt32();
}

std::uint64_t HashKey(const PendingUpdateKey& key)
{
    // The casts to 32 bits stop a negative id or slot from sign-extending; a negative slot would
    // otherwise overwrite the kind in the upper half of the second product.
    std::uint64_t h = static_cast<std::uint64_t>(static_cast<std::uint32_t>(key.id)) * 0x9E3779B97F4A7C15ull;
    h ^= (static_cast<std::uint64_t>(static_cast<std::uint32_t>(key.kind)) << 32 |
          static_cast<std::uint32_t>(key.slot)) * 0xC2B2AE3D27D4EB4Full;
    // The kind starts at bit 32 and multiplication carries only upwards, so it can't reach the low
    // bits that SlotOf keeps. Folding the high bits down makes updates of different kinds for the
    // same component start at different slots more often.
    return h ^ (h >> 29);
}

void SetFlagBit(std::uint8_t& flags, std::uint8_t bit, bool on)
{
    flags = static_cast<std::uint8_t>(on ? flags | bit : flags & ~bit);
}

}  // namespace

PendingUpdateQueue::PendingUpdateQueue(Clock clock) : m_clock(std::move(clock)), m_index(m_inlineIndex.data())
{
    // Handed out from index 0 up.
    for (std::size_t i = 0; i < kRecordRoom; ++i)
        m_inlineFree[i] = &m_inlineRecords[kRecordRoom - 1 - i];
    m_inlineFreeCount = kRecordRoom;
}

PendingUpdateQueue::~PendingUpdateQueue() = default;

std::uint64_t PendingUpdateQueue::Now() const
{
    return m_clock ? m_clock() : kor::GetMilliseconds();
}

PendingUpdate* PendingUpdateQueue::AllocateRecord()
{
    // Inline records go first, then recycled heap records, then a new one. Heap records are owned
    // one by one through m_extraRecords, so growth of that vector doesn't move them and the
    // pointers in the index and sets stay valid.
    if (m_inlineFreeCount > 0)
        return m_inlineFree[--m_inlineFreeCount];
    if (!m_extraFree.empty()) {
        PendingUpdate* record = m_extraFree.back();
        m_extraFree.pop_back();
        return record;
    }
    m_extraRecords.push_back(std::make_unique<PendingUpdate>());
    return m_extraRecords.back().get();
}

void PendingUpdateQueue::ReleaseRecord(PendingUpdate* record)
{
    // Values must be emptied before reuse: SetVarbit takes an empty value1 as a sign to read the
    // variable store, and a model source update leaves out empty parts. The key and sequence may
    // stay, as Find overwrites both.
    record->value1.Reset();
    record->value2.Reset();
    record->value3.Reset();
    record->inHeld = record->inReady = record->fromServer = false;
    record->holdUntil = 0;
    const bool isInline = record >= m_inlineRecords.data() && record < m_inlineRecords.data() + kRecordRoom;
    if (isInline)
        m_inlineFree[m_inlineFreeCount++] = record;
    else
        m_extraFree.push_back(record);
}

std::size_t PendingUpdateQueue::SlotOf(const PendingUpdateKey& key) const
{
    // Masking in place of a modulo needs m_indexSlots to be a power of two; GrowIndex keeps that
    // by doubling.
    return static_cast<std::size_t>(HashKey(key)) & (m_indexSlots - 1);
}

void PendingUpdateQueue::GrowIndex()
{
    const std::size_t oldSlots = m_indexSlots;
    PendingUpdate** const old = m_index;
    std::unique_ptr<PendingUpdate*[]> grown(new PendingUpdate*[oldSlots * 2]());
    // The new size must be set before the loop, since SlotOf masks with m_indexSlots and each
    // record needs its home in the larger table.
    m_indexSlots = oldSlots * 2;
    for (std::size_t i = 0; i < oldSlots; ++i) {
        if (!old[i])
            continue;
        std::size_t slot = SlotOf(old[i]->key);
        while (grown[slot])
            slot = (slot + 1) & (m_indexSlots - 1);
        grown[slot] = old[i];
    }
    // This assignment frees an earlier heap table, which old may still point to, so it has to
    // follow the copying.
    m_heapIndex = std::move(grown);
    m_index = m_heapIndex.get();
}

// Returns the record for the key, creating it if there is none. Probing is linear and ends at the
// first null slot. A new record has empty values and is in neither set until Mark places it.
PendingUpdate& PendingUpdateQueue::Find(const PendingUpdateKey& key, bool* created)
{
    const std::size_t mask = m_indexSlots - 1;
    std::size_t slot = SlotOf(key);
    for (; m_index[slot]; slot = (slot + 1) & mask) {
        if (m_index[slot]->key == key) {
            if (created)
                *created = false;
            return *m_index[slot];
        }
    }
    // Keeps the table at most half full, so a probe meets a null slot. With 64 slots the 32nd
    // record still fits (64 > 64 is false), while the 33rd makes 66 > 64 and doubles the table.
    // The slot found before is then useless and is searched again with the new mask.
    if ((m_size + 1) * 2 > m_indexSlots) {
        GrowIndex();
        slot = SlotOf(key);
        while (m_index[slot])
            slot = (slot + 1) & (m_indexSlots - 1);
    }
    PendingUpdate* record = AllocateRecord();
    record->key = key;
    // The sequence is given once, at creation. A record that is marked again or moves between the
    // sets therefore keeps its place by creation order, not by its latest update.
    record->sequence = m_nextSequence++;
    m_index[slot] = record;
    ++m_size;
    if (created)
        *created = true;
    return *record;
}

const PendingUpdate* PendingUpdateQueue::FindExisting(const PendingUpdateKey& key) const
{
    for (std::size_t slot = SlotOf(key); m_index[slot]; slot = (slot + 1) & (m_indexSlots - 1))
        if (m_index[slot]->key == key)
            return m_index[slot];
    return nullptr;
}

void PendingUpdateQueue::SetInsert(RecordSet& set, PendingUpdate* record)
{
    const auto at = std::lower_bound(set.begin(), set.end(), record->sequence,
                                     [](const PendingUpdate* entry, std::uint32_t sequence) {
                                         return entry->sequence < sequence;
                                     });
    set.Insert(static_cast<std::size_t>(at - set.begin()), record);
}

void PendingUpdateQueue::SetRemove(RecordSet& set, const PendingUpdate* record)
{
    const auto at = std::lower_bound(set.begin(), set.end(), record->sequence,
                                     [](const PendingUpdate* entry, std::uint32_t sequence) {
                                         return entry->sequence < sequence;
                                     });
    // The search lands on the first entry with no smaller sequence, which may be another record,
    // so the pointer is compared before anything is erased.
    if (at != set.end() && *at == record)
        set.Erase(static_cast<std::size_t>(at - set.begin()));
}

void PendingUpdateQueue::LeaveSets(PendingUpdate& record)
{
    if (record.inReady)
        SetRemove(m_ready, &record);
    if (record.inHeld)
        SetRemove(m_held, &record);
    record.inReady = record.inHeld = false;
}

// Puts a record in the set that decides when it is applied. The fromServer flag stays set once
// given, so a local change to a ready record delays the server's values without discarding them.
void PendingUpdateQueue::Mark(PendingUpdate& record, bool fromServer)
{
    if (fromServer) {
        record.fromServer = true;
        // A held record waits for its hold to end with the server's values.
        if (record.holdUntil != 0)
            return;
        if (record.inReady)
            return;
        LeaveSets(record);
        SetInsert(m_ready, &record);
        record.inReady = true;
        return;
    }
    // Each further local change starts the hold anew, even for a record that is already held. Its
    // position in the set doesn't depend on the time, so it needn't move.
    record.holdUntil = Now() + kHold;
    if (record.inHeld)
        return;
    LeaveSets(record);
    SetInsert(m_held, &record);
    record.inHeld = true;
}

// Folds the new bits into a record of the whole base variable. Several varbits that share a base
// thus build on each other's result in one record and reach the variable store as one value.
void PendingUpdateQueue::SetVarbit(const shared_ptr<config::VarBitType>& varbit, std::int32_t value)
{
    if (!varbit || !varbit->GetBaseVariable() || !varbit->HasValidBits())
        return;
    const shared_ptr<config::VarType>& base = varbit->GetBaseVariable();
    bool created = false;
    PendingUpdate& record = Find(kClientVariable, base->GetId(), &created);
    Mark(record, true);
    // The starting value is read from the store only when the record has none. Reading it again
    // for a later varbit would lose the bits already waiting in the record.
    if ((created || record.value1.IsEmpty()) && m_clientVariables)
        record.value1 = m_clientVariables->GetValue(base);
    const std::optional<std::int32_t> current = IntOf(record.value1);
    if (!current)
        return;
    bool fitted = false;
    const std::int32_t result =
        config::WriteVarbitBits(*current, varbit->GetLowBit(), varbit->GetHighBit(), value, fitted);
    if (fitted)
        record.value1.SetInt32(result);
}

void PendingUpdateQueue::SetVarString(bool fromServer, const shared_ptr<config::VarType>& definition,
                                      std::string_view text)
{
    if (!definition)
        return;
    PendingUpdate& record = Find(kClientString, definition->GetId());
    Mark(record, fromServer);
    // A call without fromServer only starts or extends the hold. Its text isn't kept here, and
    // server text already in the record stays.
    if (fromServer)
        record.value1.SetString(text);
}

void PendingUpdateQueue::SetDestination(bool fromServer, std::int32_t a, std::int32_t b, std::int32_t c,
                                        std::int32_t d, std::int32_t e, std::int32_t f, std::int32_t g)
{
    PendingUpdate& record = Find(kDestination, 0);
    Mark(record, fromServer);
    if (!fromServer)
        return;
    record.value1.SetCoordinate({-1, static_cast<float>(a), 0.0f, static_cast<float>(b)});
    // Packs d into the upper and c into the lower 32 bits: c = 5 and d = 2 give 8589934597.
    // Without the unsigned casts a negative c would set all the upper bits and wipe out d.
    record.value2.SetInt64(static_cast<std::int64_t>(static_cast<std::uint64_t>(static_cast<std::uint32_t>(d)) << 32 |
                                                     static_cast<std::uint32_t>(c)));
    record.value3.SetCoordinate({g, static_cast<float>(e), 0.0f, static_cast<float>(f)});
}

void PendingUpdateQueue::SetModelSlot(std::int32_t kind, bool fromServer, std::int32_t packedId, std::int32_t slot,
                                      std::int32_t first, std::int32_t second)
{
    // The slot belongs to the key, so changes to different slots of one component wait side by
    // side instead of replacing each other.
    PendingUpdate& record = Find(PendingUpdateKey{kind, packedId, slot});
    Mark(record, fromServer);
    if (!fromServer)
        return;
    record.value1.SetInt32(slot);
    record.value2.SetInt32(first);
    record.value3.SetInt32(second);
}

// Applies the record's server values, if it has any, and clears its set flags; CollectApplied
// takes cleared flags to mean finished. A record made by local changes alone has nothing to apply,
// so its hold simply ends.
bool PendingUpdateQueue::ApplyOne(PendingUpdate& record)
{
    if (record.fromServer) {
        const std::int32_t kind = record.key.kind;
        if (kind == kClientVariable || kind == kClientString) {
            const shared_ptr<config::VarType> definition =
                m_definitions ? m_definitions->GetVar(kClientVarDomain, record.key.id) : shared_ptr<config::VarType>();
            // Returning false leaves the flags set, so the record stays in its set and is tried
            // again on the next Apply.
            if (!definition)
                return false;
            if (m_clientVariables)
                m_clientVariables->SetValue(definition, record.value1);
            if (m_changes)
                m_changes->Push(kind == kClientVariable ? kClientIntRing : kClientStringRing, record.key.id);
        } else if (kind == kDestination) {
            ApplyDestination(record);
        } else if (m_interfaces && record.key.id != -1) {
            // Every other kind names a component; a missing one drops the update.
            const std::uint32_t packed = static_cast<std::uint32_t>(record.key.id);
            // The upper 16 bits pick the interface and the lower 16 its component: 8978450 is
            // 0x00890012, interface 137, component 18. The shift is unsigned so that a set top bit
            // doesn't give a negative interface id.
            const shared_ptr<ui::Interface> loaded = m_interfaces->GetInterface(static_cast<std::int32_t>(packed >> 16));
            shared_ptr<ui::Component> component = loaded ? loaded->GetComponent(packed & 0xffff) : shared_ptr<ui::Component>();
            if (component) {
                if (kind == kChildState) {
                    if (const std::optional<std::int32_t> state = IntOf(record.value1))
                        loaded->SetComponentHidden(*component, *state != 0 ? 1 : 0);
                } else {
                    ApplyComponentUpdate(record, *component);
                }
            }
        }
    }
    record.inReady = record.inHeld = false;
    return true;
}

void PendingUpdateQueue::ApplyComponentUpdate(const PendingUpdate& record, ui::Component& component)
{
    // A value of another kind, or an empty one, reads as nothing here. The cases below test what
    // they need and otherwise leave the component as it is.
    const std::optional<std::int32_t> v1 = IntOf(record.value1);
    const std::optional<std::int32_t> v2 = IntOf(record.value2);
    const std::optional<std::int32_t> v3 = IntOf(record.value3);
    PendingUpdateTargets* targets = m_targets;
    const std::uint8_t type = component.GetType();
    ComponentModel* model = targets && type == kTypeModel ? targets->GetModel(component) : nullptr;
    ui::TextStyle* text = nullptr;
    ui::SlicedSprite* graphic = nullptr;
    switch (record.key.kind) {
    case kText:
        if (record.value1.GetType() != Variant::Type::String || !targets)
            return;
        if (type == kTypeInput)
            targets->SetInputText(component, record.value1.GetString());
        else if ((text = targets->GetTextFields(component)))
            text->text = record.value1.GetString();
        return;
    case kModelSource:
        if (!model || !v1)
            return;
        model->SetModelId(*v1);
        // Type and hash are optional: a record that carries only the model id changes nothing
        // else.
        if (!record.value2.IsEmpty() && v2)
            model->SetModelType(*v2);
        if (!record.value3.IsEmpty() && v3)
            model->SetModelHash(*v3);
        if (model->HasPendingBuild()) {
            model->Invalidate(true);
            model->DiscardPendingBuild();
        }
        return;
    case kModelAnimation:
        if (model && v1 && model->GetAnimationId() != *v1) {
            model->SetAnimationId(*v1);
            model->Invalidate(false);
        }
        return;
    case kColour:
        if (v1)
            component.m_colour = static_cast<std::uint32_t>(*v1);
        return;
    case kModelAngles: {
        if (!model || !v1 || !v2 || !v3)
            return;
        std::int32_t zoom = *v3;
        if (component.GetGraphicId() != -1) {
            // An object's zoom is relative to its size: 32 units at size s.
            const std::int32_t objectSize = model->GetObjectSize();
            const std::int32_t size = objectSize > 0 ? objectSize : model->GetBaseSize();
            // With size 64, a zoom of 1000 becomes 1000 * 32 / 64 = 500. The product is taken in
            // 64 bits because it leaves the 32-bit range from a zoom of 67108864 on. If neither
            // size is positive, the zoom is used unscaled.
            if (size > 0)
                zoom = static_cast<std::int32_t>(static_cast<std::int64_t>(zoom) * 32 / size);
        }
        model->SetAnglesAndZoom(*v1, *v2, zoom);
        return;
    }
    case kShownObject:
    case kShownObjectLong:
        if (!v1)
            return;
        component.SetGraphicId(*v1);
        // The two kinds differ in the width of value2. v2 is filled from 32-bit values only, so
        // the long form is read from the record itself. If value2 has the wrong kind, the graphic
        // id is still set.
        if (record.key.kind == kShownObject && v2)
            component.SetGraphicSource(*v2);
        else if (record.key.kind == kShownObjectLong && record.value2.GetType() == Variant::Type::Int64)
            component.SetGraphicSource(record.value2.GetInt64());
        return;
    case kModelOffsets:
        if (model && v1 && v2 && v3)
            model->SetOffsetsAndAngle(*v1, *v2, *v3);
        return;
    case kPosition:
        if (!v1 || !v2)
            return;
        component.SetXMode(0);
        component.SetYMode(0);
        component.SetX(*v1);
        component.SetY(*v2);
        return;
    case kScroll:
        // The container check guards the downcast to LayerBase. Only the vertical position
        // changes; the horizontal one is passed back as it was.
        if (v1 && component.IsContainer()) {
            auto& container = static_cast<ui::LayerBase&>(component);
            container.SetScrollPosition(container.GetScrollX(), *v1);
        }
        return;
    case kGraphicId:
        if (v1 && targets && (graphic = targets->GetGraphicFields(component))) {
            graphic->spriteId = *v1;
            graphic->cacheKey = -1;
        }
        return;
    case kFont:
        if (v1 && targets && (text = targets->GetTextFields(component)))
            text->fontId = *v1;
        return;
    case kRecolour:
    case kRetexture:
        if (!model || !v1 || !v2 || !v3)
            return;
        if (record.key.kind == kRecolour)
            model->SetRecolour(*v1, static_cast<std::uint16_t>(*v2), static_cast<std::uint16_t>(*v3));
        else
            model->SetRetexture(*v1, static_cast<std::uint16_t>(*v2), static_cast<std::uint16_t>(*v3));
        return;
    case kTextFlag0:
    case kTextFlag2:
        if (v1 && targets && (text = targets->GetTextFields(component)))
            SetFlagBit(text->flags, record.key.kind == kTextFlag0 ? 0x01 : 0x04, *v1 != 0);
        return;
    case kGraphicFlag4:
        if (v1 && targets && (graphic = targets->GetGraphicFields(component)))
            SetFlagBit(graphic->flags, 0x10, *v1 != 0);
        return;
    default:
        return;
    }
}

void PendingUpdateQueue::ApplyDestination(const PendingUpdate& record)
{
    // SetDestination fills the three values together, so a record holding other kinds was never
    // given server values and is ignored.
    if (!m_targets || record.value1.GetType() != Variant::Type::Coordinate ||
        record.value2.GetType() != Variant::Type::Int64 || record.value3.GetType() != Variant::Type::Coordinate)
        return;
    const Variant::Coordinate& where = record.value1.GetCoordinate();
    if (MiniMapDestination* destination = m_targets->GetMiniMapDestination()) {
        destination->x = static_cast<std::int32_t>(where.x);
        destination->z = static_cast<std::int32_t>(where.z);
        destination->shown = true;
    }
    WorldMarkerSide* markers = m_targets->GetWorldMarkers();
    // A -1 in either coordinate means no destination in the world. The exact float comparison
    // works because the coordinates were converted from integers and -1 converts exactly.
    if (where.x == -1.0f || where.z == -1.0f) {
        if (markers)
            markers->FadeOutAll();
        return;
    }
    if (!markers)
        return;
    // The centre of the destination tile.
    const Variant::Coordinate target{m_targets->GetLocalPlayerLevel().value_or(0), where.x + 256.0f, 0.0f,
                                     where.z + 256.0f};
    // Moving an existing marker is tried first. Only when that fails and markers are enabled do
    // the old ones fade out and a new one appear.
    if (markers->Retarget(target, record.value3, record.value2.GetInt64()) || !markers->IsEnabled())
        return;
    markers->FadeOutAll();
    markers->Create(target, ScriptValue(), -1);
}

void PendingUpdateQueue::CollectApplied(RecordSet& set, InlineArray<PendingUpdateKey, kKeyListRoom>& keys)
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < set.size(); ++i) {
        PendingUpdate* record = set[i];
        // Packs the unfinished records towards the front without changing their order, so the set
        // stays sorted by sequence. Keys rather than pointers are gathered, because EraseKeys
        // needs them to find the index slots.
        if (record->inReady || record->inHeld)
            set[kept++] = record;
        else
            keys.push_back(record->key);
    }
    set.Truncate(kept);
}

void PendingUpdateQueue::Apply()
{
    InlineArray<PendingUpdateKey, kKeyListRoom> readyKeys;
    InlineArray<PendingUpdateKey, kKeyListRoom> heldKeys;
    if (m_ready.size() > kKeyListRoom)
        readyKeys.Reserve(m_ready.size());
    if (m_held.size() > kKeyListRoom)
        heldKeys.Reserve(m_held.size());

    for (std::size_t i = 0; i < m_ready.size(); ++i)
        ApplyOne(*m_ready[i]);
    CollectApplied(m_ready, readyKeys);

    // The time is read once, so all held records are judged against the same moment. A hold is
    // over when its end is equal to or before it.
    const std::uint64_t now = Now();
    for (std::size_t i = 0; i < m_held.size(); ++i) {
        PendingUpdate& record = *m_held[i];
        if (record.holdUntil <= now)
            ApplyOne(record);
    }
    CollectApplied(m_held, heldKeys);

    // Records are released only after both sets have been walked and compacted, so neither loop
    // meets a recycled record.
    EraseKeys({heldKeys.begin(), heldKeys.size()});
    EraseKeys({readyKeys.begin(), readyKeys.size()});

    if (!m_acknowledgementPending || !m_targets)
        return;
    // In other states the acknowledgement stays pending and is tried on the next Apply, as it is
    // when sending returns false. A counter of 258 goes out as the bytes 0, 0, 1, 2.
    const std::int32_t state = m_targets->GetMainState();
    if (state != 20 && state != 23 && state != 30)
        return;
    // Client message 1: the counter, 4 bytes big-endian.
    const std::uint32_t counter = m_acknowledgementCounter;
    const std::array<std::uint8_t, 4> body{static_cast<std::uint8_t>(counter >> 24),
                                           static_cast<std::uint8_t>(counter >> 16),
                                           static_cast<std::uint8_t>(counter >> 8), static_cast<std::uint8_t>(counter)};
    if (m_targets->SendAcknowledgement(body))
        m_acknowledgementPending = false;
}

void PendingUpdateQueue::EraseKeys(std::span<const PendingUpdateKey> keys)
{
    const std::size_t mask = m_indexSlots - 1;
    for (const PendingUpdateKey& key : keys) {
        std::size_t hole = SlotOf(key);
        while (m_index[hole] && !(m_index[hole]->key == key))
            hole = (hole + 1) & mask;
        PendingUpdate* record = m_index[hole];
        if (!record)
            continue;
        LeaveSets(*record);
        m_index[hole] = nullptr;
        // Backward shift: later entries of the run move into the hole unless their home lies
        // cyclically after it.
        for (std::size_t next = (hole + 1) & mask; m_index[next]; next = (next + 1) & mask) {
            const std::size_t home = SlotOf(m_index[next]->key);
            // An entry may stay if a probe from its home doesn't cross the hole. With hole 2 and
            // next 5, home 4 stays and home 1 moves. Wrapped around 16 slots, with hole 14 and
            // next 1, homes 15 and 0 stay while 13 moves. Leaving that one would put a null slot
            // in its probe path, and Find would create a second record for its key.
            const bool stays = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
            if (stays)
                continue;
            m_index[hole] = m_index[next];
            m_index[next] = nullptr;
            hole = next;
        }
        ReleaseRecord(record);
        --m_size;
    }
}

void PendingUpdateQueue::OnMainStateChanged(std::int32_t oldState, std::int32_t newState)
{
    // A change into or out of this state keeps the queue; any other discards all waiting updates
    // unapplied, along with the acknowledgement.
    if (oldState == kUnchangedState || newState == kUnchangedState)
        return;
    for (std::size_t i = 0; i < m_indexSlots; ++i) {
        if (m_index[i]) {
            ReleaseRecord(m_index[i]);
            m_index[i] = nullptr;
        }
    }
    m_size = 0;
    // Released records are still listed in the sets at this point, so the sets must be emptied
    // before another update can reuse those records.
    m_ready.clear();
    m_held.clear();
    m_acknowledgementCounter = 0;
    m_acknowledgementPending = false;
}

bool PendingUpdateQueue::HasAllocated() const
{
    return !m_extraRecords.empty() || m_heapIndex || m_ready.HasGrown() || m_held.HasGrown();
}

}  // namespace kor::game
