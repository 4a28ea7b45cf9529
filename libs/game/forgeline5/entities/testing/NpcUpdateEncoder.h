#pragma once

#include "game/forgeline5/entities/NpcList.h"
#include "game/forgeline5/entities/UpdateSchedule.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kor::game::testing {

// Writes update messages the way a server does, apart from the client's readers: an MSB-first bit
// part, then byte fields, scheduled ones through the inverse of each kind's byte order.
class UpdateEncoder {
public:
    explicit UpdateEncoder(const UpdateSchedule& schedule = UpdateSchedule::Shared()) : m_schedule(schedule) {}

    // Bit part.
    void Bits(std::uint32_t n, std::uint32_t value);
    // Movement records: unchanged, type 0, one step, double step, walk (speed 0), removal.
    void Unchanged() { Bits(1, 0); }
    void Blocks() { Bits(1, 1), Bits(2, 0); }
    void Step(std::uint32_t direction, bool blocks) { Bits(1, 1), Bits(2, 1), Bits(3, direction), Bits(1, blocks); }
    void DoubleStep(std::uint32_t a, std::uint32_t b, bool blocks);
    void SlowStep(std::uint32_t direction, bool blocks);
    void Leave() { Bits(1, 1), Bits(2, 3); }
    void NewNpc(std::uint32_t index, std::uint32_t facing, std::uint32_t level, bool teleport, std::uint32_t definition,
                std::int32_t dx, std::int32_t dz, bool blocks, std::uint32_t width = 5);
    // Ends the bit part at the next byte.
    void EndBits();
    // Notes the width of every bit field written from now on in widths, and 0 where the bit part
    // ends at a byte (for readers that take the same fields apart from the client's decoder).
    void RecordWidths(std::vector<std::uint8_t>* widths) { m_widths = widths; }

    // Player update records. Each player of a pass starts with Updated or a skip run; a local
    // record follows Updated in passes 1 and 2, an external one in passes 3 and 4.
    void Updated() { Bits(1, 1); }
    // Size code 0 to 3 (count in 0, 5, 8 or 11 bits).
    void SkipRun(std::uint32_t code, std::uint32_t count = 0);
    void LocalStill(bool blocks) { Bits(1, blocks), Bits(2, 0); }
    // Without blocks: the player leaves view; an external record follows when reenter is set.
    void LocalLeave(bool reenter) { Bits(1, 0), Bits(2, 0), Bits(1, reenter); }
    void LocalStep(bool blocks, std::uint32_t direction, bool run, std::uint32_t firstStep = 0);
    void LocalTwoTile(bool blocks, std::uint32_t direction) { Bits(1, blocks), Bits(2, 2), Bits(4, direction); }
    // Tile changes as signed 5-bit (near) or raw 14-bit (far) fields.
    void LocalLongNear(bool blocks, std::uint32_t speed, std::uint32_t levelChange, std::int32_t dx, std::int32_t dz);
    void LocalLongFar(bool blocks, std::uint32_t speed, std::uint32_t levelChange, std::uint32_t dx, std::uint32_t dz);
    // Entering view: the head, then (with more) another external record, then the position.
    void EnterHead(bool more) { Bits(2, 0), Bits(1, more); }
    void EnterTail(std::uint32_t localX, std::uint32_t localZ, bool blocks) { Bits(6, localX), Bits(6, localZ), Bits(1, blocks); }
    void LevelChange(std::uint32_t change) { Bits(2, 1), Bits(2, change); }
    void SquareStep(std::uint32_t levelChange, std::uint32_t direction) { Bits(2, 2), Bits(5, levelChange << 3 | direction); }
    void SquareJump(std::uint32_t speed, std::uint32_t levelChange, std::uint32_t dx, std::uint32_t dz);
    // The local player's start: its level and tile, then (level, square x, square z, speed index)
    // for every other index 1 to 2047 in order.
    struct Square {
        std::uint32_t level = 0, x = 0, z = 0, speed = 1;
    };
    void LocalStart(std::uint32_t level, std::uint32_t tileX, std::uint32_t tileZ, std::int32_t localIndex,
                    const std::vector<Square>& others);

    // Blocks of one NPC: the skipped 16-bit field and the mask (1 to 5 bytes by its continuations).
    void BeginNpc(std::uint64_t mask);
    // The run of an NPC block begins (its kinds from the start).
    void Block(std::uint32_t bit) { m_kinds = std::span<const std::uint8_t>(m_schedule.kinds).subspan(m_schedule.npcStart[bit]); }
    // Blocks of one player: the skipped 16-bit field and the mask (1 to 4 bytes).
    void BeginPlayer(std::uint32_t mask);
    void PlayerBlock(std::uint32_t bit)
    {
        m_kinds = std::span<const std::uint8_t>(m_schedule.kinds).subspan(m_schedule.playerStart[bit]);
    }
    // n bytes through the schedule (one kind for all), as the head-icon and appearance blocks carry them.
    void Bytes(const std::vector<std::uint8_t>& bytes);
    // Scheduled fields take the next kind; Kinds/SetKinds replay kinds for items and runs of one kind.
    void S8(std::uint32_t v);
    void S16(std::uint32_t v);
    void S24(std::uint32_t v);
    void S32(std::uint32_t v);
    // Values that share one kind (field is &UpdateEncoder::S8 or S16).
    void Run(const std::vector<std::uint32_t>& values, void (UpdateEncoder::*field)(std::uint32_t));
    std::span<const std::uint8_t> Kinds() const { return m_kinds; }
    void SetKinds(std::span<const std::uint8_t> kinds) { m_kinds = kinds; }
    // Plain fields.
    void U8(std::uint32_t v) { m_bytes.push_back(static_cast<std::uint8_t>(v)); }
    void U16(std::uint32_t v) { U8(v >> 8), U8(v); }
    void F32(float v);
    void SmallSmart(std::uint32_t v) { v < 128 ? U8(v) : U16(v + 32768); }
    void SmartId(std::int32_t v);
    void String(const std::string& text);

    std::vector<std::uint8_t> Take();

private:
    std::uint8_t Kind();

    const UpdateSchedule& m_schedule;
    std::vector<std::uint8_t> m_bytes;
    std::uint64_t m_bitCount = 0;
    std::span<const std::uint8_t> m_kinds;
    std::vector<std::uint8_t>* m_widths = nullptr;
};

// An NPC that records what the decoders call on it.
class RecordingNpc final : public Npc {
public:
    RecordingNpc(std::int32_t index, std::vector<std::string>* log) : Npc(nullptr, {}, index), m_log(log) {}

    NpcPosition GetCurrentPosition() const override { return position; }
    math::Vector3 GetPosition() const override { return {position.x, position.y, position.z}; }
    std::optional<NpcPosition> GetLastQueuedStep() const override
    {
        return steps.empty() ? std::nullopt : std::optional<NpcPosition>(steps.back().first);
    }
    std::int32_t GetSize() const override { return size; }
    void SetSize(std::int32_t tiles) override { size = tiles; }
    void AddRouteStep(const CoordFine& at, const MoveSpeed* speed, bool) override
    {
        steps.emplace_back(at, speed ? speed->value : -2);
    }
    void Teleport(std::int32_t, const CoordFine& at, bool teleportNow) override { position = at, teleport = teleportNow; }
    void SetFacingImmediate(float angle) override { facingAngle = angle; }
    void SetForcedMovement(const ForcedMovement& m, std::int32_t) override { forced = m, Note("forced"); }
    void Tick(std::int32_t) override { Note("tick " + std::to_string(GetIndex())); }
    void UpdateAnimation(std::int32_t, bool quick, bool hinted, bool target) override
    {
        quickStart = quick, hintMarked = hinted, isTarget = target;
        if (animationOrder)
            animationOrder->push_back(GetIndex());
    }
    void UpdateTransform(std::int32_t) override { Note("frame " + std::to_string(GetIndex())); }
    void SetDefinitionId(std::int32_t id) override { definitionId = id; }
    std::optional<NpcDefinitionInfo> GetDefinition(bool) const override { return definition; }
    void StopSoundChannel(std::int32_t channel, float) override { Note("sound stop " + std::to_string(channel)); }
    void PlaySequence(const std::array<std::int32_t, 4>& ids, std::int32_t delay, std::int32_t, std::int32_t) override
    {
        sequences = ids, sequenceDelay = delay;
    }
    void ClearPendingSpotAnims() override { Note("spot stop all"); }
    void RemoveSpotAnimsById(std::int32_t id) override { Note("spot stop " + std::to_string(id)); }
    void SetOverheadText(const std::string& text) override { overheadText = text; }
    void OverrideDefinitionPairs(const std::array<std::int32_t, 8>& ids, const std::array<std::int32_t, 8>& values) override
    {
        pairIds = ids, pairValues = values;
    }
    void SetOverrideEntry(std::int32_t entry, std::int32_t first, std::int32_t second) override
    {
        overrideEntries.push_back({entry, first, second});
    }
    void SetAnimSetOverride(std::int32_t id) override { animSet = id; }
    void Unload() override { Note("unload " + std::to_string(GetIndex())); }
    void InvalidateModel() override { Note("refresh"); }
    void AddHitsplat(std::int32_t t1, std::int32_t a1, std::int32_t t2, std::int32_t a2, std::int32_t, std::int32_t delay) override
    {
        hitsplats.push_back({t1, a1, t2, a2, delay});
    }
    void RemoveHealthBar(std::int32_t type) override { Note("bar remove " + std::to_string(type)); }
    void SetHealthBar(const HealthBarUpdate& bar) override { bars.push_back(bar); }
    bool HasModelInstance() const override { return modelInstance; }
    std::span<const AttachmentAnchor> GetModelAnchors() const override { return anchors; }
    std::span<const AttachmentPointEntry> GetAnimationPoints() const override { return points; }

    NpcPosition position;
    // Where UpdateAnimation notes the index, when set.
    std::vector<std::int32_t>* animationOrder = nullptr;
    std::vector<std::pair<NpcPosition, std::int32_t>> steps;
    std::int32_t size = 1;
    bool teleport = false;
    float facingAngle = 99.0f;
    ForcedMovement forced;
    bool quickStart = false, hintMarked = false, isTarget = false;
    std::int32_t definitionId = -1;
    std::optional<NpcDefinitionInfo> definition;
    std::array<std::int32_t, 4> sequences{};
    std::int32_t sequenceDelay = 0;
    std::string overheadText;
    std::array<std::int32_t, 8> pairIds{}, pairValues{};
    std::vector<std::array<std::int32_t, 3>> overrideEntries;  // entry, first, second
    std::int32_t animSet = -2;
    std::vector<std::array<std::int32_t, 5>> hitsplats;
    std::vector<HealthBarUpdate> bars;
    bool modelInstance = false;
    std::vector<AttachmentAnchor> anchors;
    std::vector<AttachmentPointEntry> points;

private:
    void Note(const std::string& line)
    {
        if (m_log)
            m_log->push_back(line);
    }
    std::vector<std::string>* m_log;
};

// The client side of the NPC list, with recording NPCs.
class FakeNpcHost final : public NpcListHost {
public:
    std::int32_t GetCycle() const override { return cycle; }
    std::int32_t GetSequenceGeneration() const override { return 0; }
    std::optional<std::pair<NpcPosition, std::int32_t>> GetLocalPlayer() const override { return localPlayer; }
    EntityRef GetCurrentTarget() const override { return currentTarget; }
    bool IsHintMarked(std::int32_t index) const override { return index == hinted; }
    bool IsQuickStart() const override { return quickStart; }
    shared_ptr<SceneObject> FindPlayer(std::int32_t) const override { return player; }
    shared_ptr<Npc> MakeNpc(std::int32_t index) override
    {
        ++made;
        return shared_ptr<Npc>(new RecordingNpc(index, &log));
    }
    void PlaySpotAnim(std::int32_t slot, Npc&, const SpotAnimPlacement& placement, const SpotAnimRequest& request) override
    {
        spotAnims.push_back({slot, placement, request});
    }
    void RefreshCameraTargets() override { ++cameraRefreshes; }

    std::int32_t cycle = 1000;
    std::optional<std::pair<NpcPosition, std::int32_t>> localPlayer = std::pair{NpcPosition{0, 50 * 512 + 256.0f, 0, 60 * 512 + 256.0f}, 1};
    EntityRef currentTarget;
    std::int32_t hinted = -1;
    bool quickStart = false;
    shared_ptr<SceneObject> player;
    std::int32_t made = 0;
    std::int32_t cameraRefreshes = 0;
    struct Spot {
        std::int32_t slot;
        SpotAnimPlacement placement;
        SpotAnimRequest request;
    };
    std::vector<Spot> spotAnims;
    std::vector<std::string> log;
};

}  // namespace kor::game::testing
