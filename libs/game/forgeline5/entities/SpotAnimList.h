#pragma once

#include "core/SharedPtr.h"
#include "game/forgeline5/entities/Entity.h"
#include "game/forgeline5/entities/PooledNodeList.h"

#include <cstdint>

namespace kor::game {

// Placement of a spot animation (fine units; rotation in radians).
struct SpotAnimParams {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t z = 0;
    std::int32_t offsetX = 0;
    std::int32_t offsetZ = 0;
    std::uint8_t flagByte = 0;
    float rotation = 0.0f;
    std::int32_t level = 0;
    std::int32_t flag = 0;
};

// How a spot animation plays: id -1 none (stop), delay in cycles, keep = record for replay.
struct SpotAnimOptions {
    std::uint8_t attached = 0;
    std::int32_t id = -1;
    std::int32_t delay = 0;
    std::uint8_t keep = 0;
    std::uint8_t built = 0;
    std::int32_t cycle = 0;
    std::int32_t groupId = 0;
    std::int64_t clock = 0;
    std::uint8_t flag = 0;
};

// What the list reads and drives of a spot animation; the animator's entity implements it.
class SpotAnimation {
public:
    virtual ~SpotAnimation() = default;
    virtual void Tick(std::int32_t cycle) = 0;
    virtual bool IsFinished() const = 0;
    // False while a sequence layer holds it: its frame player is missing or has neither its end
    // nor its restart byte set.
    virtual bool IsPlaybackDone() const = 0;
    virtual std::int32_t GetId() const = 0;
    virtual std::int32_t GetStartCycle() const = 0;
    // The playing sequence's restart mode and priority; -1 without a layer or a sequence.
    virtual std::int32_t GetRestartMode() const = 0;
    virtual std::int32_t GetSequencePriority() const = 0;
    // The playing sequence's still and move modes (0 holds the carrier's movement; a still mode of
    // 1 ends the animation when the carrier moves); -1 without a sequence.
    virtual std::int32_t GetStillMode() const { return -1; }
    virtual std::int32_t GetMoveMode() const { return -1; }
    // Plays again from the start after delay (registered again in the group when it is recent).
    virtual void RestartInPlace(std::int32_t delay, std::int32_t groupId) = 0;
    // A graphics rebuild: the model is made again.
    virtual void MarkForRebuild() = 0;
    // The carrier was put a short way off: the world-space particles of the model's attachments
    // move with it.
    virtual void ShiftParticles(const math::Vector3& /*delta*/) {}
};

// A moving entity's spot-animation slots (keys 0-127 from the server, 128 up from its counter).
class SpotAnimSlots {
public:
    virtual ~SpotAnimSlots() = default;
    virtual SpotAnimation* Find(std::int32_t key) = 0;
    // 128, 129, ...
    virtual std::int32_t NextCounterKey() = 0;
    // Stores the animation under the key, destroying the one there; expiry -1 leaves the entry's.
    virtual void Put(std::int32_t key, SpotAnimation* animation, std::int32_t expiry) = 0;
    virtual void Stop(std::int32_t key, std::int32_t groupId) = 0;
};

// What the spot-animation list uses of the client. Main thread.
class SpotAnimEnvironment {
public:
    virtual ~SpotAnimEnvironment() = default;
    virtual shared_ptr<WorldServices> GetCurrentWorld() = 0;
    // The monotonic clock in seconds.
    virtual std::uint64_t NowSeconds() = 0;
    // The animator's spot animation on a node it then owns (and destroys with itself); null when
    // none can be made.
    virtual SpotAnimation* Make(graphics::SceneNode* node, shared_ptr<WorldServices> world,
                                const SpotAnimParams& params, const SpotAnimOptions& options, EntityRef target) = 0;
    // Destroys it and gives its storage back.
    virtual void Release(SpotAnimation* animation) = 0;
    // The definition's restart flag and its sequence's priority (-1: no sequence).
    virtual bool HasRestartFlag(std::int32_t id) = 0;
    virtual std::int32_t GetSequencePriority(std::int32_t id) = 0;
    // The entity's slots; null for an entity without any.
    virtual SpotAnimSlots* GetSlots(Entity& entity) = 0;
};

// Located spot animations, records of those asked to survive a world reload (replayed once the
// client is in a world again), and the entry point for spot animations on moving entities.
// Main thread.
class SpotAnimList {
public:
    static constexpr std::size_t kMaxRecords = 256;
    static constexpr std::uint64_t kRecordSeconds = 180;
    static constexpr std::int32_t kInGameState = 30;
    static constexpr std::int32_t kCounterExpiryCycles = 1500;

    enum RecordMode : std::int32_t { kDropRecords = 0, kKeepRecords = 1, kReplayRecords = 2 };

    struct Record {
        SpotAnimation* animation = nullptr;  // the live one made from it, or none
        std::uint64_t time = 0;
        std::int32_t id = -1;
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int32_t z = 0;
        float rotation = 0.0f;
        std::int32_t level = 0;
        std::int32_t delay = 0;
        std::int32_t cycle = 0;
        std::int32_t groupId = 0;
        std::int32_t offsetX = 0;
        std::int32_t offsetZ = 0;
        std::uint8_t flagByte = 0;
    };
    struct Live {
        SpotAnimation* animation = nullptr;
        std::int32_t x = 0;  // the fine point it was placed at
        std::int32_t z = 0;
        bool recordLinked = false;
    };

    explicit SpotAnimList(SpotAnimEnvironment& environment) : m_environment(environment) {}
    ~SpotAnimList();
    SpotAnimList(const SpotAnimList&) = delete;
    SpotAnimList& operator=(const SpotAnimList&) = delete;

    // A spot animation at a point; nothing without a world.
    void Spawn(const SpotAnimParams& params, SpotAnimOptions options);
    // Starts, restarts, keeps or stops the animation in one of the entity's slots.
    void PlayOnEntity(std::int32_t slot, Entity& entity, const SpotAnimParams& params, SpotAnimOptions options);
    // Removes the located animations placed at the point, with their records.
    void RemoveAt(std::int32_t x, std::int32_t z);
    void Tick(std::int32_t cycle);
    void OnMainStateChanged(std::int32_t oldState, std::int32_t newState);
    void SetRecordMode(RecordMode mode) { m_recordMode = mode; }
    void MarkForRebuild();

    // The cycle of the last tick: what a server message stamps on the animation it starts.
    std::int32_t GetCycle() const { return m_cycle; }
    std::size_t GetLiveCount() const { return m_live.Size(); }
    std::size_t GetRecordCount() const { return m_records.Size(); }
    RecordMode GetRecordMode() const { return m_recordMode; }
    template <class Visitor>
    void ForEachLive(Visitor&& visitor) const
    {
        for (auto* node = m_live.Front(); node; node = node->next)
            visitor(node->Value());
    }

private:
    using LiveList = PooledNodeList<Live, 64>;
    using RecordList = PooledNodeList<Record, kMaxRecords>;

    LiveList::Node* RemoveLive(LiveList::Node* node);
    void DropRecordsOf(const SpotAnimation* animation);
    void ClearLive();
    void Replay(Record& record, std::uint64_t now);

    SpotAnimEnvironment& m_environment;
    LiveList m_live;
    RecordMode m_recordMode = kDropRecords;
    RecordList m_records;
    std::int32_t m_cycle = 0;
};

}  // namespace kor::game
