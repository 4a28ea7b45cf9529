#pragma once

#include "content/assets/AssetTask.h"
#include "core/ObjectPool.h"
#include "core/SharedPtr.h"
#include "core/math/CrtRandom.h"
#include "core/math/Matrix.h"
#include "game/forgeline5/config/SequenceResources.h"
#include "graphics/animation/AnimationController.h"
#include "graphics/animation/FramePlayer.h"
#include "graphics/animation/FrameSounds.h"
#include "graphics/animation/SequenceGroupRegistry.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace kor::graphics {
class BucketTable;
class EffectRegistry;
class RenderList;
class Renderer;
}  // namespace kor::graphics

namespace kor::game {

// What playback reads of a sequence definition.
struct SequenceInfo {
    std::int32_t moveMode = 0;   // while the owner moves: 0 hides the action, 1 freezes it, 3 interrupts it
    std::int32_t stillMode = 0;  // the same while it stands
    std::int32_t priority = 5;
    std::int32_t loopOffset = -1;
    std::uint32_t maxLoops = 99;
    std::int32_t replayMode = 2;
    shared_ptr<BoneWeightSource> skeleton;  // the bones an action plays on over a showing base
    shared_ptr<config::SeqFrameSounds> sounds;
};

class AnimatedModel;

// The particle emitters and effect instances an animator keeps for the attachment points of the
// models it shows: made by the first shown model that offers them, they outlive a change of model,
// and the next model binds them again. Main thread.
class AttachmentInstances {
public:
    virtual ~AttachmentInstances() = default;
    // Keeps what model (null: none) still lists: emitter entries of its sources, the emitters
    // while it has sources at all, the effect instances while it has effect attachments.
    virtual void Prune(const AnimatedModel* model) = 0;
    // model shows in place of the one last bound: each effect instance takes the first attachment
    // of model not yet taken (among its first 64) with the same identifier and transform blocks.
    virtual void Rebind(const AnimatedModel& model) = 0;
    // The emitters and attached effects follow model, placed by world, in its pose.
    virtual void Update(AnimatedModel& model, const math::Matrix4& world) = 0;
    virtual bool IsEmpty() const = 0;
    virtual void SetHidden(bool hidden) = 0;
    virtual void Draw(std::int32_t pass, std::int32_t passArgument) = 0;
    // Moves every particle and emitter by offset (the entity's placement moved without a glide).
    virtual void Translate(const math::Vector3& /*offset*/) {}
    // The game view's draw: the particles of the emitters and attached effects go into the view's
    // buckets (nothing for instances the game view has no particles of).
    virtual void Submit(graphics::BucketTable* /*tables*/, graphics::Renderer& /*renderer*/,
                        const graphics::RenderList& /*list*/, graphics::EffectRegistry& /*registry*/)
    {
    }
};

// The model an animator plays sequences on. Load state 5 is ready; the geometry stamp changes with
// every build of the model, so frames prepared for one build are never shown on another.
class AnimatedModel {
public:
    static constexpr std::int32_t kReady = 5;

    // What a model hands on to the next model shown in its place.
    struct CarriedState {
        std::array<float, 4> value{};
        float weight = 0.0f;
        bool flag = false;
    };

    virtual ~AnimatedModel() = default;
    virtual std::int32_t GetLoadState() const = 0;
    virtual bool HasGeometry() const = 0;
    virtual std::uint32_t GetGeometryStamp() const = 0;
    // What frame lists are prepared against; empty for a model without labels.
    virtual shared_ptr<AssetObject> GetGeometryContext() const = 0;
    virtual void ReleaseSkinning() = 0;
    // Called every tick: a model that already holds pose keeps its handle.
    virtual void SetSharedResource(const shared_ptr<PoseProvider>& pose) = 0;
    virtual void ReleaseSharedResource() = 0;
    virtual CarriedState GetCarriedState() const = 0;
    virtual void SetCarriedState(const CarriedState& state) = 0;
    virtual std::array<float, 4> GetDefaultCarriedValue() const = 0;
    virtual void SetTransform(const math::Matrix4& transform) = 0;
    virtual void Draw(std::int32_t pass, std::int32_t passArgument) = 0;
    // The instances its attachment points need (null: a model kind without attachments).
    virtual std::unique_ptr<AttachmentInstances> MakeAttachmentInstances() { return nullptr; }

    bool IsReadyWithGeometry() const { return GetLoadState() >= kReady && HasGeometry(); }
};

// One load of a sequence's frames for one model build: the content task while it runs, the frames
// once they are ready.
struct FrameLoad {
    util::AsyncAnimation task;
    shared_ptr<SequenceFrames> frames;
    std::uint32_t stamp = 0;
};

// Where playback gets its sequences: definitions and frames prepared for a model. Main thread.
class SequenceSource {
public:
    enum class Lookup : std::uint8_t { Pending, Missing, Found };

    virtual ~SequenceSource() = default;
    virtual Lookup FindSequence(std::int32_t sequenceId, SequenceInfo& info) = 0;
    // One step of loading the sequence's frames for a model's geometry into load (load.frames once
    // ready; load.stamp names the model build).
    virtual void LoadFrames(std::int32_t sequenceId, const shared_ptr<AssetObject>& geometry,
                            std::optional<std::uint8_t> variant, FrameLoad& load) = 0;
    // One ageing step of the sequence's caches.
    virtual void AgeCaches(std::int32_t sequenceId) = 0;
};

// A sequence with its frame player, as layers and spot animations play it.
class SequencePlayback {
public:
    SequencePlayback(std::int32_t sequenceIdIn, const SequenceInfo& infoIn, shared_ptr<FramePlayer> playerIn,
                     FrameSoundCallback soundsIn)
        : sequenceId(sequenceIdIn), info(infoIn), player(std::move(playerIn)), sounds(std::move(soundsIn))
    {
    }

    // Plays the player on the controller's layer; with useSkeleton an action keeps to its
    // sequence's bones.
    void ApplyToModel(std::int32_t layer, AnimationController& controller, bool useSkeleton) const;
    // The sounds of the frames passed since the last call.
    void TriggerSounds(math::CrtRandom& rateRandom);

    std::int32_t sequenceId;
    SequenceInfo info;
    shared_ptr<FramePlayer> player;
    FrameSoundCallback sounds;
    std::int32_t lastSoundFrame = -1;
};

// The request for a sequence's playback: looks the sequence up, loads its frames and makes the
// pooled player once they are ready. Main thread.
class FrameSetRequest {
public:
    struct Settings {
        std::uint32_t delay = 0;
        LoopMode loopMode = LoopMode::Counted;
        bool randomStart = false;
        bool wrap = false;
        std::optional<std::uint8_t> variant;
    };

    FrameSetRequest(std::int32_t sequenceId, const Settings& settings, FrameSoundCallback sounds)
        : m_sequenceId(sequenceId), m_settings(settings), m_sounds(std::move(sounds))
    {
    }

    // True once the playback is made; a pending or missing sequence or frames still loading answer
    // false (asked again later).
    // stamp names the model build the frames are for, geometry is what they are prepared against.
    bool IsReady(SequenceSource& source, std::uint32_t stamp, const shared_ptr<AssetObject>& geometry,
                 std::uint32_t tick);
    bool IsReady(SequenceSource& source, const AnimatedModel* model, std::uint32_t tick)
    {
        return model ? IsReady(source, model->GetGeometryStamp(), model->GetGeometryContext(), tick)
                     : IsReady(source, 0, {}, tick);
    }
    // The sequence does not exist: the request can never become ready.
    bool IsMissing() const { return m_missing; }
    std::int32_t GetSequenceId() const { return m_sequenceId; }
    const shared_ptr<SequencePlayback>& GetPlayback() const { return m_playback; }

private:
    std::int32_t m_sequenceId;
    Settings m_settings;
    FrameSoundCallback m_sounds;
    SequenceInfo m_info;
    bool m_found = false;
    bool m_missing = false;
    FrameLoad m_load;
    shared_ptr<SequencePlayback> m_playback;
};

// One layer state: the sequence asked for, its playback once loaded, its model and its place in a
// synchronisation group.
struct SequenceState {
    bool HoldsSequence() const { return sequenceId != -1; }
    bool HasPlayer() const { return playback && playback->player; }
    // Starts the player the first time the group lets it; true while it may show.
    bool Begin(SequenceGroupRegistry* registry, std::uint32_t groupTick, std::uint32_t tick);
    // Back to empty; the request and currentTick stay.
    void Stop(SequenceGroupRegistry* registry);
    // Exchanges everything but the requests and the group handles' values.
    void Swap(SequenceState& other);

    std::int32_t sequenceId = -1;
    std::uint32_t delay = 0;
    std::int32_t priority = 5;
    shared_ptr<SequencePlayback> playback;
    shared_ptr<AnimatedModel> model;
    std::unique_ptr<FrameSetRequest> request;
    SequenceGroupHandle handle;
    std::uint8_t started = 0;
    std::uint8_t yieldToAction = 0;
    std::uint8_t wrap = 0;
    std::uint8_t inGroup = 0;
    std::uint8_t resume = 0;
    std::uint64_t resumeStamp = 0;
    std::uint32_t requestTick = 0;
    std::int32_t groupId = 0;
    std::uint64_t resumeNs = 0;
    std::uint32_t resumeLoops = 0;
    std::uint32_t restartCount = 0;
    std::uint32_t currentTick = 0;
};

struct SequenceLayer {
    // On the action layer: whether the action may show while moving (> 0) or standing.
    bool ModeAllows(std::int32_t moving) const;

    SequenceState current;
    SequenceState pending;
};

// Recently used playbacks by sequence and model build, least recent first; 16 entries held inside
// the owner so that switching between sequences allocates nothing.
class PlaybackCache {
public:
    static constexpr std::size_t kCapacity = 16;
    static constexpr std::uint32_t kMaxIdleUpdates = 999;

    PlaybackCache();
    PlaybackCache(const PlaybackCache&) = delete;
    PlaybackCache& operator=(const PlaybackCache&) = delete;

    static std::uint64_t Key(std::int32_t sequenceId, std::uint32_t stamp)
    {
        return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(sequenceId)) << 32) + stamp;
    }

    // The playback under key, made the most recent; empty when absent.
    shared_ptr<SequencePlayback> Find(std::uint64_t key);
    // Replaces an entry under the same key; a full cache drops its least recent entry.
    void Insert(std::uint64_t key, shared_ptr<SequencePlayback> playback);
    // One update: drops the oldest entries idle for more than 999 updates that only the cache holds.
    void Age();
    void Clear();
    std::size_t Size() const { return m_size; }
    bool Contains(std::uint64_t key) const { return Locate(key) != kNone; }

private:
    static constexpr std::uint8_t kNone = 0xFF;
    struct Node {
        std::uint64_t key = 0;
        shared_ptr<SequencePlayback> playback;
        std::uint32_t lastUse = 0;
        std::uint8_t older = kNone;
        std::uint8_t newer = kNone;
    };

    std::uint8_t Locate(std::uint64_t key) const;
    void Unlink(std::uint8_t index);
    void LinkNewest(std::uint8_t index);
    void Remove(std::uint8_t index);

    std::array<Node, kCapacity> m_nodes;
    // Indices from m_size on are the free nodes.
    std::array<std::uint8_t, kCapacity> m_free{};
    std::size_t m_size = 0;
    std::uint8_t m_oldest = kNone;
    std::uint8_t m_newest = kNone;
    std::uint32_t m_useCounter = 0;
};

// Plays an entity's base (idle, movement) and action sequences on its model: loads them, waits
// for their synchronisation groups, swaps them in, advances their players once per tick, raises
// their frame sounds and hands both layers to the model's animation controller. The owner names
// the sequences it wants and resolves their models. Main thread.
class EntityAnimator {
public:
    struct Options {
        LoopMode loopMode = LoopMode::Counted;
        bool randomStart = false;
        // Null: playbacks never wait for groups.
        SequenceGroupRegistry* groups = &SequenceGroupRegistry::Get();
        // Draws the rates of the frame sounds; null: the process-wide generator.
        math::CrtRandom* rateRandom = nullptr;
        FrameSoundCallback sounds;
    };

    EntityAnimator(SequenceSource& sequences, Options options);
    virtual ~EntityAnimator();
    EntityAnimator(const EntityAnimator&) = delete;
    EntityAnimator& operator=(const EntityAnimator&) = delete;

    virtual void OnActionEnded(std::int32_t) {}
    virtual bool KeepAction(std::int32_t) { return false; }
    // The model for the base sequence (-1: the model shown without sequences); false while it loads.
    virtual bool ResolveBase(shared_ptr<AnimatedModel>& model, std::int32_t sequenceId, bool holdBase) = 0;
    virtual bool ResolveAction(shared_ptr<AnimatedModel>& model, std::int32_t sequenceId) = 0;
    virtual std::optional<std::uint8_t> GetVariant() const { return std::nullopt; }

    // False for -1 and for the action already playing; true for the one already pending.
    bool SetActionSequence(bool registerInGroup, std::int32_t sequenceId, std::uint32_t delay, bool wrap);
    void SetBaseSequence(std::int32_t sequenceId, bool yieldToAction, bool force);
    // One client tick; moving is the owner's count of pending moves. True when a model is set.
    bool Update(std::uint32_t groupTick, std::uint32_t tick, bool holdBase, std::int32_t moving);
    void ApplyFrames(std::uint32_t groupTick, std::uint32_t tick, std::int32_t moving);
    bool IsReady() const;
    // The model to draw this tick, its attachments bound to it and following it at transform.
    shared_ptr<AnimatedModel> PrepareModel(std::uint32_t groupTick);
    // The model's attachments, then the model, at transform.
    void Draw(std::int32_t pass, std::int32_t passArgument);
    // The game view's draw of the model's attachments: their particles into the view's buckets
    // (nothing while it shows no model).
    void Submit(graphics::BucketTable* tables, graphics::Renderer& renderer, const graphics::RenderList& list,
                graphics::EffectRegistry& registry);
    // The attachments' particles moved by offset.
    void ShiftParticles(const math::Vector3& offset)
    {
        if (m_attachments)
            m_attachments->Translate(offset);
    }
    // The attachments hide with the entity from the next PrepareModel on.
    void SetHidden(bool hidden);
    const AttachmentInstances* GetAttachments() const { return m_attachments.get(); }
    AttachmentInstances* GetAttachments() { return m_attachments.get(); }
    void SetModel(shared_ptr<AnimatedModel> model);
    void Reset();

    const shared_ptr<AnimatedModel>& GetModel() const { return m_model; }
    const shared_ptr<AnimatedModel>& GetStaticModel() const { return m_staticModel; }
    AnimationController& GetController() { return *m_controller; }
    const PlaybackCache& GetCache() const { return m_cache; }

    SequenceLayer base;
    SequenceLayer action;
    math::Matrix4 transform;  // identity at first
    shared_ptr<PoseProvider> overrideController;

private:
    void PlayLayer(bool isAction, std::uint32_t groupTick, std::uint32_t tick, shared_ptr<AnimatedModel> model,
                   std::int32_t moving);
    bool FindPlayback(SequenceState& pending, bool isAction, std::uint32_t tick);
    void TickLayer(SequencePlayback& playback, std::uint32_t tick, std::int32_t moving);
    void StopAll();
    math::CrtRandom& RateRandom();

    SequenceSource& m_sequences;
    Options m_options;
    shared_ptr<AnimationController> m_controller;
    shared_ptr<PoseProvider> m_controllerPose;  // the same controller, as the models take it
    PlaybackCache m_cache;
    shared_ptr<AnimatedModel> m_model;
    shared_ptr<AnimatedModel> m_staticModel;
    shared_ptr<AnimatedModel> m_boundModel;
    std::unique_ptr<AttachmentInstances> m_attachments;
    bool m_hidden = false;
    bool m_attachmentsDirty = false;
};

}  // namespace kor::game

KOR_OBJECT_POOL_TRAITS(kor::game::SequencePlayback, 512, true);
