#pragma once

#include "content/assets/ModelBuildTask.h"
#include "content/kx5/LoadResult.h"
#include "core/SharedPtr.h"
#include "core/math/Vector.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace kor::config {
class CustomModel;
}

// What the model component reaches of the program to build, animate and sound its model. The
// definition services, the player lists and the audio mixer stand behind these; tests give fakes.
// Main thread only.
namespace kor::ui {

// One sound of an animation frame as the animation raises it.
struct FrameSound {
    std::int32_t soundId = -1;
    std::int32_t loops = 0;    // 0 to 7
    std::int32_t volume = 255; // 0 to 255
    std::int32_t rate = 256;
};

using FrameSoundHandler = std::function<void(const FrameSound&)>;

// The elapsed position of a frame player.
struct FramePosition {
    std::int64_t playedDurations = 0;  // durations of the frames already played
    std::int32_t timeInFrame = 0;
    std::int32_t startDelay = 0;
    std::int32_t frameIndex = 0;
    bool uniformFrames = false;        // every frame of the set lasts the same
    bool loops = false;
};

// A sequence layer with its frame player, applied to one displayed model.
class ModelAnimation {
public:
    virtual ~ModelAnimation() = default;
    virtual std::int32_t GetSequenceId() const = 0;
    // False until the layer has its frame sets.
    virtual bool HasSequenceLayer() const = 0;
    virtual FramePosition GetPosition() const = 0;
    // Starts the frame player at the elapsed time (nanoseconds) with the loop setting.
    virtual void StartAt(std::int64_t elapsedNanoseconds, bool loops) = 0;
    // One drawn frame: advances to tick, raises the sounds of the frames passed, restarts an ended
    // player and poses the model.
    virtual void Step(std::uint64_t tick, graphics::AssetModel& model, const FrameSoundHandler& sounds) = 0;
};

// The request for an animation's frame sets.
class ModelAnimationRequest {
public:
    virtual ~ModelAnimationRequest() = default;
    virtual bool IsReady(std::int32_t builtId, const util::AsyncModel& build, std::uint64_t tick) = 0;
    virtual shared_ptr<ModelAnimation> TakeAnimation() = 0;
};

// A player entity's appearance as the player model types build it.
class ModelPlayer {
public:
    struct Built {
        const LoadResult* result = &LoadResult::Pending();
        shared_ptr<graphics::AssetModel> model;  // the intermediate (appearance part) result
        bool finished = false;                   // the model reached its required level
        std::int32_t modelChangeCounter = 0;     // of the finished model
    };

    virtual ~ModelPlayer() = default;
    virtual std::string_view GetDisplayName() const = 0;
    virtual Built BuildBody() = 0;
    virtual Built BuildHead() = 0;
    // The slot overrides of the sequence (-1: drop the cached override references).
    virtual void ApplySequenceOverrides(std::int32_t sequenceId) = 0;
    virtual std::int64_t GetChangeCounter() const = 0;
    // The head straight into the holder.
    virtual const LoadResult& BuildHeadInto(util::AsyncModel& build) = 0;
};

// Sounds started by the model's animation (five slots; a sound finds no slot when all are taken).
struct ModelSoundPlay {
    std::int32_t soundId = -1;
    std::int32_t volume = 0;
    std::int32_t loops = 0;
    std::int32_t rate = 0;
    std::uint8_t placement = 0;
    float innerRadius = 0.0f;
    float outerRadius = 0.0f;
    math::Vector3 position;
    std::int32_t volumeGroup = 0;
    std::uint16_t channelAndFlags = 0;  // channel in the low byte, slot flags in the high byte
    std::int32_t worldId = 0;
};

class ModelSoundSlots {
public:
    virtual ~ModelSoundSlots() = default;
    // False when no slot is free.
    virtual bool Play(const ModelSoundPlay& play) = 0;
    // Stops every slot; sounds flagged to play out keep playing.
    virtual void StopAll() = 0;
    virtual bool UpdatePosition(const math::Vector3& position) = 0;
};

// The model sources by type (see ModelComponentBase::GetModel).
class ModelSources {
public:
    virtual ~ModelSources() = default;

    // The render device has a usable context, the material table is filled and the per-frame data
    // is set.
    virtual bool IsRenderReady() const = 0;
    virtual std::uint64_t GetAnimationTick() const = 0;

    // Raw model file (type 1): Ready once the record is held; then the built model (decoded,
    // recoloured and retextured when the lists are not empty, lightness 64, materials, upload queued).
    virtual const LoadResult& FetchModelFile(std::int32_t modelId) = 0;
    virtual shared_ptr<graphics::AssetModel> DecodeModelFile(std::int32_t modelId,
                                                             std::span<const std::uint16_t> recolourFind,
                                                             std::span<const std::uint16_t> recolourReplace,
                                                             std::span<const std::uint16_t> retextureFind,
                                                             std::span<const std::uint16_t> retextureReplace) = 0;
    // Item (types 4 and the item id): the stack variant of amount, built into build; variantId gets
    // the variant's id. An item that is not loaded answers as the definition services do.
    virtual const LoadResult& BuildItem(std::int32_t itemId, std::int64_t amount, bool withLocalAppearance,
                                        util::AsyncModel& build, std::int32_t& variantId) = 0;
    // NPC head (type 2) or body (type 6, following the NPC's transforms), with the component's
    // custom models in place of the NPC's own when it has any; Failed when the NPC is absent or no
    // transform results.
    virtual const LoadResult& BuildNpc(bool head, std::int32_t npcId, util::AsyncModel& build,
                                       const config::CustomModel* custom) = 0;
    virtual bool ItemContainerExists(std::int32_t containerId) const = 0;
    virtual shared_ptr<graphics::AssetModel> MakeEmptyModel() = 0;
    // The textures of a player model stay resident.
    virtual void KeepTexturesResident(const graphics::AssetModel& model) = 0;

    // Players. The local player record's index; -1 without a record.
    virtual std::int32_t GetLocalPlayerIndex() const = 0;
    // The local record's override entity, else its slot's entity; null without one.
    virtual ModelPlayer* GetLocalPlayer() = 0;
    virtual ModelPlayer* GetPlayer(std::int32_t index) = 0;
    virtual ModelPlayer* GetOrCreatePlayer(std::int32_t index) = 0;

    virtual shared_ptr<ModelAnimationRequest> RequestAnimation(std::int32_t animationId,
                                                               FrameSoundHandler sounds) = 0;
};

// Display-name hash that ties a player model to the player it was made for: h = h * 31 + b over
// the bytes taken as signed 8-bit values, 32-bit wrap-around.
std::int32_t PlayerNameHash(std::string_view name);

}  // namespace kor::ui
