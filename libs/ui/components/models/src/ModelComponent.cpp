// The model component's state. Sections: payload and setters; GetModel with its source branches;
// the player check and player builds; animation and sounds; the transform tracks; creators.
#include "ui/components/models/ModelComponent.h"

#include "core/io/ByteReader.h"
#include "core/math/Quaternion.h"
#include "ui/components/ComponentFactory.h"
#include "ui/components/models/ModelGroup.h"

#include <utility>

namespace kor::ui {

// Polynomial hash with base 31, computed unsigned so overflow wraps. "ab" gives 97 * 31 + 98 =
// 3105, and an empty name gives 0. Characters are sign-extended first, so byte 0xE9 adds -23
// rather than 233. ResolvePlayerAppearance compares the result with m_modelHash, so both sides
// must use this same formula.
std::int32_t PlayerNameHash(std::string_view name)
{
    std::uint32_t hash = 0;
    for (const char c : name)
        hash = hash * 31u + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(c)));
    return static_cast<std::int32_t>(hash);
}

// The sources pointer is kept bare and may be null; GetModel, ResolvePlayerAppearance and Animate
// each test for that.
ModelComponentBase::ModelComponentBase(ModelSources* sources) : m_sources(sources) {}

ModelComponentBase::~ModelComponentBase() = default;

void ModelComponentBase::Decode(io::ByteReader& reader, int /*version*/)
{
    m_modelType = static_cast<std::int32_t>(ModelSource::File);
    m_modelId = reader.ReadBigSmartOrNone();
    const std::uint8_t flags = reader.ReadUInt8();
    m_offsetMode3d = (flags & 0x02) != 0;
    m_orthographic = (flags & 0x04) != 0;
    m_renderFlag = (flags & 0x08) ? 1 : 0;
    // Bit 0 wins when both layout bits are set: flags 0x03 reads the layout without a Z offset,
    // though m_offsetMode3d is still true.
    if (flags & 0x01) {
        m_offsetX = reader.ReadInt16();
        m_offsetY = reader.ReadInt16();
        m_angleX = reader.ReadUInt16();
        m_angleY = reader.ReadUInt16();
        m_angleZ = reader.ReadUInt16();
        m_zoom = reader.ReadUInt16();
    } else if (flags & 0x02) {
        m_offsetX = reader.ReadInt16();
        m_offsetY = reader.ReadInt16();
        m_offsetZ = reader.ReadInt16();
        m_angleX = reader.ReadUInt16();
        m_angleY = reader.ReadUInt16();
        m_angleZ = reader.ReadUInt16();
        // This layout reads the zoom as signed, the one above as unsigned.
        m_zoom = reader.ReadInt16();
    }
    m_animationId = reader.ReadBigSmartOrNone();
    // The size modes decide whether these two fields are in the stream at all, so they must be set
    // before Decode runs or later reads shift by two bytes.
    if (m_widthMode != 0)
        m_referenceWidth = reader.ReadUInt16();
    if (m_heightMode != 0)
        m_referenceHeight = reader.ReadUInt16();
}

// Marks the model for a rebuild and drops half-finished work. m_displayed is left alone, so the
// old model stays visible until FinishBuild replaces it. The last caller before that decides
// whether the animation time carries over.
void ModelComponentBase::Invalidate(bool keepAnimationTime)
{
    m_build.Reset();
    m_pendingAnimation.Reset();
    m_keepAnimationTime = keepAnimationTime;
    m_dirty = true;
}

namespace {

// A source setter: a new value drops the displayed model at once.
template <class T>
bool ChangeSource(ModelComponentBase& model, T& field, T value)
{
    if (field == value)
        return false;
    model.Invalidate(true);
    model.m_displayed.Reset();
    field = value;
    return true;
}

// Creates both tables together with 16 zero entries, so indices 0 to 15 are valid in each once
// this has run.
void EnsurePairTable(std::vector<std::uint16_t>& find, std::vector<std::uint16_t>& replace)
{
    if (find.empty()) {
        find.assign(16, 0);
        replace.assign(16, 0);
    }
}

}  // namespace

void ModelComponentBase::SetModelType(std::int32_t type) { ChangeSource(*this, m_modelType, type); }
void ModelComponentBase::SetModelId(std::int32_t id) { ChangeSource(*this, m_modelId, id); }
void ModelComponentBase::SetModelHash(std::int32_t hash) { ChangeSource(*this, m_modelHash, hash); }
void ModelComponentBase::SetGraphicId(std::int32_t id) { ChangeSource(*this, m_itemId, id); }

// Unlike the setters above, this keeps the displayed model, so the old one shows until the item is
// rebuilt for the new amount.
void ModelComponentBase::SetGraphicSource(std::int64_t amount)
{
    if (m_itemAmount == amount)
        return;
    Invalidate(true);
    m_itemAmount = amount;
}

void ModelComponentBase::SetAnimationId(std::int32_t id)
{
    if (m_animationId == id)
        return;
    m_animationId = id;
    // Passing false makes the new animation begin at its own start instead of taking over the old
    // one's time.
    Invalidate(false);
}

void ModelComponentBase::SetRecolour(std::int32_t index, std::int32_t from, std::int32_t to)
{
    // The unsigned cast rejects negatives in the same test, as -1 becomes 4294967295.
    if (static_cast<std::uint32_t>(index) > 15)
        return;
    EnsurePairTable(m_recolourFind, m_recolourReplace);
    m_recolourFind[static_cast<std::size_t>(index)] = static_cast<std::uint16_t>(from);
    m_recolourReplace[static_cast<std::size_t>(index)] = static_cast<std::uint16_t>(to);
    Invalidate(true);
}

void ModelComponentBase::SetRetexture(std::int32_t index, std::uint32_t from, std::uint32_t to)
{
    if (static_cast<std::uint32_t>(index) > 15)
        return;
    EnsurePairTable(m_retextureFind, m_retextureReplace);
    // to = 0xffffffff (none) wraps to 0 and is stored as 0xffff.
    if (from > 0xfffe || to + 1u > 0xffff)
        return;
    // Past the check a real replacement is at most 0xfffe, so a stored 0xffff can only mean none.
    m_retextureFind[static_cast<std::size_t>(index)] = static_cast<std::uint16_t>(from);
    m_retextureReplace[static_cast<std::size_t>(index)] = static_cast<std::uint16_t>(to);
    Invalidate(true);
}

// Leaves m_dirty as it is, so unlike Invalidate it asks for no rebuild.
void ModelComponentBase::ClearBuild()
{
    m_build.Reset();
    m_pendingAnimation.Reset();
}

// Meant to be called repeatedly: each call moves the build on as far as the loaded data allows and
// returns the last finished model meanwhile. An unresolved player gives an empty result, but
// m_displayed is kept and shows again once the player resolves.
shared_ptr<graphics::AssetModel> ModelComponentBase::GetModel()
{
    ModelPlayer* player = nullptr;
    if (!ResolvePlayerAppearance(player))
        return {};
    if (!m_sources || !m_sources->IsRenderReady())
        return m_displayed;
    // StartBuild must run before m_dirty is read, because a player build can set the flag itself.
    // Finish also covers the case where nothing changed, hence the second test.
    if (StartBuild() == Step::Finish && m_dirty)
        FinishBuild();
    return m_displayed;
}

// Finish means the build is usable or nothing needs doing. Skip leaves m_dirty set, so the next
// GetModel tries again while the old model stays displayed.
ModelComponentBase::Step ModelComponentBase::StartBuild()
{
    const auto buildItem = [this](std::int32_t itemId, std::int64_t amount, bool withPlayer) {
        std::int32_t variantId = -1;
        const LoadResult& result = m_sources->BuildItem(itemId, amount, withPlayer, m_build, variantId);
        if (!result.IsReady() || !m_build.resource)
            return Step::Skip;
        m_builtId = variantId;
        return Step::Finish;
    };
    // An item id takes precedence over the model type here, although GetModel has already done the
    // player check by type.
    if (m_itemId != -1)
        return m_dirty ? buildItem(m_itemId, m_itemAmount, m_usePlayerAppearance) : Step::Finish;

    switch (static_cast<ModelSource>(m_modelType)) {
    case ModelSource::File: {
        // No model: the build goes, the displayed model stays as it is.
        if (m_modelId == -1) {
            ClearBuild();
            return Step::Skip;
        }
        if (!m_dirty)
            return Step::Finish;
        if (!m_sources->FetchModelFile(m_modelId).IsReady())
            return Step::Skip;
        m_builtId = m_modelId;
        m_build.Set(m_sources->DecodeModelFile(m_modelId, m_recolourFind, m_recolourReplace, m_retextureFind,
                                               m_retextureReplace));
        // Lets go of the model that an earlier player build may have left here.
        m_appearancePart.Reset();
        return Step::Finish;
    }
    case ModelSource::NpcHead:
    case ModelSource::NpcBody:
        // There is no dirty test here, so BuildNpc is called each time GetModel gets this far.
        m_builtId = m_modelId;
        return m_sources
                       ->BuildNpc(m_modelType == static_cast<std::int32_t>(ModelSource::NpcHead), m_modelId, m_build,
                                  m_customModel.Get())
                       .IsReady()
                   ? Step::Finish
                   : Step::Skip;
    case ModelSource::Item:
        return m_dirty ? buildItem(m_modelId, kItemModelAmount, false) : Step::Finish;
    case ModelSource::ContainerA:
    case ModelSource::ContainerB:
        if (!m_dirty)
            return Step::Finish;
        if (m_sources->ItemContainerExists(m_modelId)) {
            // The extra bit keeps the built ids of the two container types apart for the same
            // model id, as long as that id does not already contain the bit.
            m_builtId = m_modelType == static_cast<std::int32_t>(ModelSource::ContainerB) ? m_modelId | kContainerIdBit
                                                                                          : m_modelId;
            m_build.Set(m_sources->MakeEmptyModel());
            m_appearancePart.Reset();
        } else {
            // With no resource, FinishBuild empties m_displayed and clears m_dirty, so a missing
            // container is not looked up again until the next invalidation.
            ClearBuild();
        }
        return Step::Finish;
    case ModelSource::PlayerHead:
    case ModelSource::PlayerBody:
    case ModelSource::PlayerHeadOnce: {
        ModelPlayer* player = nullptr;
        if (!ResolvePlayerAppearance(player) || !player)
            return Step::Skip;
        return BuildPlayerModel(*player) ? Step::Finish : Step::Skip;
    }
    default:
        ClearBuild();
        return Step::Skip;
    }
}

// Commits the build: model and animation are swapped in the same call, so a new model is never
// paired with the old animation.
void ModelComponentBase::FinishBuild()
{
    // Returning while the animation loads leaves m_dirty set and the old model on display. A build
    // of level 3 or lower does not wait and ends up without an animation.
    if (m_build.resource && m_build.resource->GetLevel() > 3) {
        if (m_animationId != -1 && !RequestAnimation())
            return;
    }
    if (!m_pendingAnimation || m_pendingAnimation->HasSequenceLayer()) {
        if (m_keepAnimationTime && m_animation && m_pendingAnimation &&
            m_animation->GetSequenceId() == m_pendingAnimation->GetSequenceId()) {
            // Same sequence as before, so the new animation resumes where the old one stood. With
            // uniform frames, frame 7 is 7 units. Otherwise 12 played, 3 into the frame and a
            // start delay of 2 give 12 + 3 - 2 = 13 units.
            const FramePosition old = m_animation->GetPosition();
            const std::int64_t units = old.uniformFrames
                                           ? old.frameIndex
                                           : old.playedDurations + old.timeInFrame - old.startDelay;
            m_pendingAnimation->StartAt(units * kNanosecondsPerFrameUnit, old.loops);
        }
    }
    m_dirty = false;
    m_keepAnimationTime = false;
    if (m_build.resource)
        m_displayed = m_build.resource->Copy(true);
    else
        m_displayed.Reset();
    // Must come before ClearBuild, which would otherwise reset the pending animation before it is
    // handed over.
    m_animation = std::move(m_pendingAnimation);
    ClearBuild();
}

// Polls one request across calls: it is created on the first, kept while not ready, and dropped
// once its animation is taken so that the next build starts a fresh one.
bool ModelComponentBase::RequestAnimation()
{
    if (!m_frameSetRequest)
        m_frameSetRequest =
            m_sources->RequestAnimation(m_animationId, [this](const FrameSound& sound) { PlayFrameSound(sound); });
    if (!m_frameSetRequest || !m_frameSetRequest->IsReady(m_builtId, m_build, m_sources->GetAnimationTick()))
        return false;
    m_pendingAnimation = m_frameSetRequest->TakeAnimation();
    m_frameSetRequest.Reset();
    return true;
}

// A true result with a null player means the type is not a player type; for player types, true
// always comes with a player.
bool ModelComponentBase::ResolvePlayerAppearance(ModelPlayer*& player)
{
    player = nullptr;
    const auto type = static_cast<ModelSource>(m_modelType);
    if (type != ModelSource::PlayerHead && type != ModelSource::PlayerBody && type != ModelSource::PlayerHeadOnce)
        return true;
    if (!m_sources)
        return false;
    if (m_modelId == -1) {
        if (m_sources->GetLocalPlayerIndex() == -1)
            return false;
        player = m_sources->GetLocalPlayer();
        return player != nullptr;
    }
    // Negative slots name no player: nothing is made for them.
    if (m_modelId < -1)
        return false;
    player = m_sources->GetPlayer(m_modelId);
    if (!player)
        return false;
    // The local player's own slot needs no name check. For other slots the hash must match, so a
    // slot now held by a player with a different name yields nothing.
    if (m_sources->GetLocalPlayerIndex() == m_modelId)
        return true;
    if (PlayerNameHash(player->GetDisplayName()) == m_modelHash)
        return true;
    player = nullptr;
    return false;
}

// Works in two steps: first it detects a changed appearance and sets m_dirty, then it fills
// m_build if that flag is set. FinishBuild relies on both.
bool ModelComponentBase::BuildPlayerModel(ModelPlayer& player)
{
    const auto type = static_cast<ModelSource>(m_modelType);
    const ModelPlayer::Built body = player.BuildBody();
    // An unfinished body is not compared, so its counter cannot trigger a rebuild yet.
    if (body.result->IsReady() && body.finished) {
        // The once-built head compares the id it keeps (counter with the third field above it).
        const std::int32_t id = type == ModelSource::PlayerHeadOnce
                                    ? body.modelChangeCounter | static_cast<std::int32_t>(
                                                                    static_cast<std::uint32_t>(m_modelHash) << 16)
                                    : body.modelChangeCounter;
        // For the once-built head, counter 5 and hash 3 give 5 | 0x30000 = 196613, so a change in
        // either part forces a rebuild. Only the low 16 bits of the hash survive the shift.
        if (id != m_builtId) {
            Invalidate(true);
            m_builtId = id;
        }
    }
    shared_ptr<graphics::AssetModel> produced;
    if (type == ModelSource::PlayerHeadOnce) {
        if (m_dirty) {
            if (!player.BuildHeadInto(m_build).IsReady() || !m_build.resource)
                return false;
        }
        // After FinishBuild has cleared m_build, the displayed copy stands in, so the head is not
        // built again while nothing changes.
        produced = m_build.resource ? m_build.resource : m_displayed;
    } else {
        ModelPlayer::Built result;
        if (type == ModelSource::PlayerHead) {
            result = player.BuildHead();
        } else {
            // The overrides go in before this second BuildBody call, so it runs with the sequence
            // now playing, or -1 for none.
            player.ApplySequenceOverrides(m_animation ? m_animation->GetSequenceId() : -1);
            result = player.BuildBody();
        }
        if (!result.model)
            return false;
        // Only a higher counter counts as a change: going from 4 to 5 marks the model dirty,
        // seeing 5 again does not.
        const std::int64_t counter = player.GetChangeCounter();
        if (counter > m_appearanceChangeCounter) {
            m_appearanceChangeCounter = counter;
            m_dirty = true;
        }
        if (m_dirty) {
            m_build.resource = result.model;
            m_appearancePart = result.model;
        }
        produced = result.model;
    }
    // Runs on clean calls too, so the textures are requested again even when no rebuild happens.
    if (produced)
        m_sources->KeepTexturesResident(*produced);
    return true;
}

// Steps the animation, then moves the sounds to the translation in group 3, where GetTransform
// stores it. Without sound slots the result is false.
bool ModelComponentBase::Animate(graphics::AssetModel& model, const math::Matrix4& transform)
{
    if (m_animation && m_animation->HasSequenceLayer())
        m_animation->Step(m_sources ? m_sources->GetAnimationTick() : 0, model,
                          [this](const FrameSound& sound) { PlayFrameSound(sound); });
    if (!m_soundSlots)
        return false;
    return m_soundSlots->UpdatePosition(transform.Group3(3));
}

void ModelComponentBase::RestartAnimation()
{
    if (!m_animation)
        return;
    // Sounds of the interrupted run are stopped first so they do not play over those of the new
    // one. The loop count is kept.
    if (m_soundSlots)
        m_soundSlots->StopAll();
    m_animation->StartAt(0, m_animation->GetPosition().loops);
}

void ModelComponentBase::PlayFrameSound(const FrameSound& sound)
{
    if (!m_soundSlots)
        return;
    ModelSoundPlay play;
    play.soundId = sound.soundId;
    play.volume = sound.volume;
    play.loops = sound.loops;
    play.rate = sound.rate;
    play.placement = 4;
    play.innerRadius = 0.0f;
    play.outerRadius = 0.0f;
    play.volumeGroup = 12;
    // Packs two values: 12 in the low byte and 2 in the next, 524 in total.
    play.channelAndFlags = 12 | (2 << 8);
    play.worldId = -1;
    m_soundSlots->Play(play);
}

const math::Matrix4& ModelComponentBase::GetTransform(bool force, std::uint64_t now)
{
    // The end time is exclusive: a track from 100 to 200 is active at 100 and 199 but not at 200.
    // With no active track the cached matrix is returned unless force is set.
    const auto inside = [now](const math::TimedVec3& track) { return now >= track.startTime && now < track.endTime; };
    if (!force && !inside(m_positionTrack) && !inside(m_rotationTrack) && !inside(m_scaleTrack))
        return m_transform;
    math::Vector3 translation;
    math::Vector3 scale;
    math::Vector3 angles;
    math::Vec3LerpOverTime(translation, m_positionTrack, now);
    math::Vec3LerpOverTime(scale, m_scaleTrack, now);
    math::Vec3LerpOverTime(angles, m_rotationTrack, now);
    math::Quaternion rotation;
    // The angles are passed in the order y, x, z.
    math::EulerToQuaternion(rotation, angles.y, angles.x, angles.z);
    math::Matrix3 turn;
    math::QuaternionToMatrix(turn, rotation);
    // Each rotation axis is multiplied by its own scale component, so scaling acts along the
    // model's own axes before the turn. The fourth component stays 0 for directions and is 1 for
    // the translation below.
    for (int i = 0; i < 3; ++i) {
        const math::Vector3 axis = turn.Group(i);
        m_transform.SetGroup(i, {axis.x * scale[i], axis.y * scale[i], axis.z * scale[i], 0.0f});
    }
    m_transform.SetGroup(3, {translation.x, translation.y, translation.z, 1.0f});
    return m_transform;
}

Model::Model(ModelSources* sources, ModelSpriteRenderer* renderer) : ModelComponentBase(sources), m_renderer(renderer)
{
    m_flags |= kFlagPassThrough;
    DropEnvironmentTexture();
}

Model::~Model() = default;

// Pointer and loaded id are reset together, so the id never names a texture that is no longer
// held.
void Model::DropEnvironmentTexture()
{
    m_lighting.environmentTexture = nullptr;
    m_lighting.environmentLoadedId = -1;
}

namespace {

struct ModelServicesOfClasses {
    ModelSources* sources = nullptr;
    ModelSpriteRenderer* renderer = nullptr;
};

// The creators are plain function pointers and cannot carry state, so they read the services from
// this shared object. Both pointers are null until RegisterModelClasses runs.
ModelServicesOfClasses& GetModelServices()
{
    static ModelServicesOfClasses services;
    return services;
}

kor::shared_ptr<Component> CreateModel(const ComponentEnvironment&)
{
    return ObjectPool<Model>::MakeShared(GetModelServices().sources, GetModelServices().renderer);
}

kor::shared_ptr<Component> CreateModelGroup(const ComponentEnvironment&)
{
    return kor::MakeShared<ModelGroup>(GetModelServices().renderer);
}

}  // namespace

// The services are stored before the classes are registered, so a creator finds them set. Both
// pointers are borrowed and must outlive the components. A later call affects only components
// created after it.
void RegisterModelClasses(ModelSources* sources, ModelSpriteRenderer* renderer)
{
    GetModelServices() = {sources, renderer};
    RegisterComponentClass(6, &CreateModel);
    RegisterComponentClass(28, &CreateModelGroup);
}

}  // namespace kor::ui
