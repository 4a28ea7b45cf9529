// What a model component shows (a model, an NPC's head or body, a player) and how (animation, camera,
// zoom, offsets, origin, transform, tint, projection, lighting). The commands that name a type in
// their failure text fail on any other component; the view and lighting commands, which do not, leave
// another component as it is and read 0 from it.
#include "core/math/Vector.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/ComponentCommandList.h"
#include "sk2client/commands/opcodes/ComponentForms.h"
#include "sk2client/commands/opcodes/ModelTracks.h"
#include "sk2client/commands/opcodes/ScriptStack.h"
#include "sk2client/commands/opcodes/TypedComponent.h"
#include "ui/components/Component.h"
#include "ui/components/models/ModelComponent.h"

#include <algorithm>
#include <cstdint>
#include <numbers>

namespace kor::opcode {
namespace model_commands {
namespace {

using game::ScriptError;
using game::ScriptState;
using ui::ModelComponentBase;
using ui::ModelSource;

// Local-change kinds: the source, the animation, the angles and zoom, the offsets.
constexpr std::int32_t kSourceChange = 4;
constexpr std::int32_t kAnimationChange = 5;
// SetZoom and SetView both record this kind, since the zoom counts as part of the view together
// with the angles.
constexpr std::int32_t kViewChange = 8;
constexpr std::int32_t kOffsetChange = 10;

ModelComponentBase* AsModel(ui::Component& component)
{
    // Gives null for a component that is not a model, so every caller tests the result before
    // using it and decides there between a failure and doing nothing.
    return AsTyped<ModelComponentBase>(component, ModelComponentBase::kTypeCode);
}

// The lighting lives on the drawn model class only.
ui::Model* AsLitModel(ui::Component& component) { return AsTyped<ui::Model>(component, ModelComponentBase::kTypeCode); }

// The local player's index, 0 when there is no local player information.
std::int32_t LocalPlayerIndex(const ModelComponentBase& model)
{
    const ui::ModelSources* sources = model.GetSources();
    // Missing sources are folded into -1, so that case and a negative index from the sources share
    // the one test below. SetLocalPlayer can therefore never pass on a negative index.
    const std::int32_t index = sources ? sources->GetLocalPlayerIndex() : -1;
    return index < 0 ? 0 : index;
}

std::uint64_t NowMs(ScriptState& state) { return ModelClockMs(state); }

const ScriptError& SetId(const ComponentHandle& component, const InterfaceHandle& owner, Client&, ScriptState& state)
{
    // The argument is popped before the type is looked at, so it leaves the stack on any
    // component. Otherwise a component of another type would leave it behind for the next command
    // to pop.
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    if (ModelComponentBase* model = AsModel(*component)) {
        model->SetModelType(static_cast<std::int32_t>(ModelSource::File));
        model->SetModelId(id);
        // Recorded inside the branch, so a component that was not changed gets no record.
        RecordLocalChange(*component, owner.Get(), kSourceChange, state);
    }
    return game::kScriptContinue;
}

const ScriptError& GetId(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    const ModelComponentBase* model = AsModel(*component);
    // The NPC and player commands also pass their numbers through SetModelId, so the id is a model
    // id only while the source is File. After SetNpc with 50 this pushes -1, not 50, the same
    // answer as for a component that is not a model.
    const bool file = model && model->m_modelType == static_cast<std::int32_t>(ModelSource::File);
    return PushIntResult(state, file ? model->m_modelId : -1);
}

// An NPC's head or body: the custom models of the component, if any, no longer apply.
template <ModelSource Source>
const ScriptError& SetNpc(const ComponentHandle& component, const InterfaceHandle& owner, Client&, ScriptState& state)
{
    // One template serves head and body; Source selects both the model type to store and the
    // failure text. The NPC id is popped before the type test, so it is consumed even when the
    // command fails.
    std::int32_t npcId = 0;
    if (!PopInt(state, npcId))
        return StackFault();
    ModelComponentBase* model = AsModel(*component);
    if (!model)
        return game::MakeScriptError(Source == ModelSource::NpcHead
                                         ? "Tried to set an NPC chathead on a non head model component"
                                         : "Tried to set an NPC model on a non model component");
    model->SetModelType(static_cast<std::int32_t>(Source));
    model->SetModelId(npcId);
    // Invalidate is called from here only when a custom model was really dropped; without one, the
    // two setters above are all that runs.
    if (model->m_customModel) {
        model->m_customModel.Reset();
        model->Invalidate(true);
    }
    RecordLocalChange(*component, owner.Get(), kSourceChange, state);
    return game::kScriptContinue;
}

// A player source, always without a name to match.
void ShowPlayer(ModelComponentBase& model, ModelSource source, std::int32_t index)
{
    // Shared by SetLocalPlayer and SetPlayerBody so that type, index and hash are always set
    // together. Setting the index alone would leave a hash from an earlier source in force.
    model.SetModelType(static_cast<std::int32_t>(source));
    model.SetModelId(index);
    model.SetModelHash(0);
}

template <ModelSource Source>
const ScriptError& SetLocalPlayer(const ComponentHandle& component, const InterfaceHandle& owner, Client&,
                                  ScriptState& state)
{
    // Pops nothing, since the player is implied. The type test must come first because
    // LocalPlayerIndex needs the model to reach its sources.
    ModelComponentBase* model = AsModel(*component);
    if (!model)
        return game::MakeScriptError(Source == ModelSource::PlayerHead
                                         ? "Tried to set a player head model on a non model component"
                                         : "Tried to set a player model on a non model component");
    // The index is looked up once, when the command runs, and stored as a number. With no local
    // player information the stored index is 0.
    ShowPlayer(*model, Source, LocalPlayerIndex(*model));
    RecordLocalChange(*component, owner.Get(), kSourceChange, state);
    return game::kScriptContinue;
}

const ScriptError& SetPlayerBody(const ComponentHandle& component, const InterfaceHandle& owner, Client&,
                                 ScriptState& state)
{
    std::int32_t index = 0;
    if (!PopInt(state, index))
        return StackFault();
    ModelComponentBase* model = AsModel(*component);
    if (!model)
        return game::MakeScriptError("Tried to set a player model on a non model component");
    // The index comes from the script and is passed on as given, without the lookup that
    // SetLocalPlayer makes.
    ShowPlayer(*model, ModelSource::PlayerBody, index);
    RecordLocalChange(*component, owner.Get(), kSourceChange, state);
    return game::kScriptContinue;
}

const ScriptError& SetAnimation(const ComponentHandle& component, const InterfaceHandle& owner, Client&,
                                ScriptState& state)
{
    std::int32_t sequence = 0;
    if (!PopInt(state, sequence))
        return StackFault();
    ModelComponentBase* model = AsModel(*component);
    if (!model)
        return game::MakeScriptError("Tried to set a model anim on a non model component");
    model->SetAnimationId(sequence);
    // The animation has a change kind of its own, so it is recorded apart from the source that
    // SetId, SetNpc and the player commands record.
    RecordLocalChange(*component, owner.Get(), kAnimationChange, state);
    return game::kScriptContinue;
}

// A typed getter of one field; TypeError names the field.
struct ZoomError {
    // A string literal cannot be a template argument, so each failure text is wrapped in a small
    // type that GetTypedField takes as TypeError.
    static constexpr const char* kText = "Tried to get model zoom on a non model component";
};
struct OffsetXError {
    static constexpr const char* kText = "Tried to get model offset x on a non model component";
};
struct OffsetYError {
    static constexpr const char* kText = "Tried to get model offset y on a non model component";
};
template <std::int32_t ModelComponentBase::*Field, class TypeError>
const ScriptError& GetTypedField(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                 ScriptState& state)
{
    // The field is a pointer to member bound at compile time, so the zoom and both offsets share
    // this body and differ only in the member read and in the failure text.
    const ModelComponentBase* model = AsModel(*component);
    if (!model)
        return game::MakeScriptError(TypeError::kText);
    return PushIntResult(state, model->*Field);
}

// An untyped getter: 0 from another component.
template <std::int32_t ModelComponentBase::*Field>
const ScriptError& GetField(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    const ModelComponentBase* model = AsModel(*component);
    // Used for the three angles. A script cannot tell an angle of 0 from a component that is not a
    // model.
    return PushIntResult(state, model ? model->*Field : 0);
}

const ScriptError& SetZoom(const ComponentHandle& component, const InterfaceHandle& owner, Client&, ScriptState& state)
{
    std::int32_t zoom = 0;
    if (!PopInt(state, zoom))
        return StackFault();
    ModelComponentBase* model = AsModel(*component);
    if (!model)
        return game::MakeScriptError("Tried to set model zoom on a non model component");
    // Replaces only the zoom and leaves the angles and offsets alone, whereas SetView overwrites
    // all of them.
    model->m_zoom = zoom;
    RecordLocalChange(*component, owner.Get(), kViewChange, state);
    return game::kScriptContinue;
}

const ScriptError& SetOrtho(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t flag = 0;
    if (!PopInt(state, flag))
        return StackFault();
    ModelComponentBase* model = AsModel(*component);
    if (!model)
        return game::MakeScriptError("Tried to set model ortho on a non model component");
    // Only 1 turns the orthographic projection on; any other value, including 2 or -1, turns it
    // off. No local change is recorded for it.
    model->m_orthographic = flag == 1;
    return game::kScriptContinue;
}

const ScriptError& SetTint(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t d = 0, c = 0, b = 0, a = 0;
    // The values come off the stack last to first, so they are popped as d, c, b, a and stored
    // again as a, b, c, d. Changing one order without the other would swap the components.
    if (!PopInts(state, d, c, b, a))
        return StackFault();
    ModelComponentBase* model = AsModel(*component);
    if (!model)
        return game::MakeScriptError("Tried to set model tint on a non model component");
    model->m_tint = {a, b, c, d};
    return game::kScriptContinue;
}

const ScriptError& SetView(const ComponentHandle& component, const InterfaceHandle& owner, Client&, ScriptState& state)
{
    std::int32_t zoom = 0, angleZ = 0, angleY = 0, angleX = 0, offsetY = 0, offsetX = 0;
    // All six arguments are taken before the type test, so the stack ends up the same whether or
    // not the component is a model.
    if (!PopInts(state, zoom, angleZ, angleY, angleX, offsetY, offsetX))
        return StackFault();
    ModelComponentBase* model = AsModel(*component);
    if (!model)
        return game::kScriptContinue;
    model->m_offsetX = offsetX;
    model->m_offsetY = offsetY;
    // The command has no argument for the third offset, so it is reset to 0 and any earlier value
    // is lost.
    model->m_offsetZ = 0;
    model->m_angleX = angleX;
    model->m_angleY = angleY;
    model->m_angleZ = angleZ;
    model->m_zoom = zoom;
    // The command changes fields of two kinds, angles with zoom and offsets, so it records both.
    // With only one record the other half of the change would go unrecorded.
    RecordLocalChange(*component, owner.Get(), kViewChange, state);
    RecordLocalChange(*component, owner.Get(), kOffsetChange, state);
    return game::kScriptContinue;
}

const ScriptError& SetOrigin(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t y = 0, x = 0;
    // y lies above x on the stack, so it is popped first; the array is still filled with x at 0
    // and y at 1.
    if (!PopInts(state, y, x))
        return StackFault();
    if (ModelComponentBase* model = AsModel(*component)) {
        model->m_origin[0] = x;
        model->m_origin[1] = y;
    }
    return game::kScriptContinue;
}

const ScriptError& SetTransform(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t duration = 0, scaleZ = 0, scaleY = 0, scaleX = 0, rotZ = 0, rotY = 0, rotX = 0;
    std::int32_t moveZ = 0, moveY = 0, moveX = 0;
    // Ten values, popped from the duration back to moveX. The script thus pushes the move first,
    // then the rotation, the scale and finally the duration.
    if (!PopInts(state, duration, scaleZ, scaleY, scaleX, rotZ, rotY, rotX, moveZ, moveY, moveX))
        return StackFault();
    ModelComponentBase* model = AsModel(*component);
    if (!model)
        return game::kScriptContinue;
    // Rotations arrive in degrees and the track gets radians, so 180 becomes pi and 90 about
    // 1.571.
    constexpr float kRadians = std::numbers::pi_v<float> / 180.0f;
    const auto f = [](std::int32_t value) { return static_cast<float>(value); };
    // The clock is read once and the value shared, so that the three tracks start at the same
    // moment and stay in step over the one duration.
    const std::uint64_t now = NowMs(state);
    // Only the y of the move changes sign, so a moveY of 10 becomes -10; the rotations keep
    // theirs. Scales arrive in hundredths: 150 gives 1.5 and 100 gives 1.
    StartTrack(model->m_positionTrack, {f(moveX), -f(moveY), f(moveZ)}, now, duration);
    StartTrack(model->m_rotationTrack, {f(rotX) * kRadians, f(rotY) * kRadians, f(rotZ) * kRadians}, now, duration);
    StartTrack(model->m_scaleTrack, {f(scaleX) / 100.0f, f(scaleY) / 100.0f, f(scaleZ) / 100.0f}, now, duration);
    // Has to follow the three StartTrack calls, so that the transform is asked for with the new
    // tracks in place and at the time they started.
    model->GetTransform(true, now);
    return game::kScriptContinue;
}

// Colour channels are kept within 0..1; a direction without length keeps the one before.
const ScriptError& SetLighting(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t resource = 0, dirZ = 0, dirY = 0, dirX = 0, blue = 0, green = 0, red = 0;
    std::int32_t intensity3 = 0, intensity2 = 0, intensity1 = 0;
    if (!PopInts(state, resource, dirZ, dirY, dirX, blue, green, red, intensity3, intensity2, intensity1))
        return StackFault();
    ui::Model* model = AsLitModel(*component);
    if (!model)
        return game::kScriptContinue;
    ui::ModelLighting& lighting = model->m_lighting;
    // The intensities are divided by 256 and not clamped: 128 gives 0.5, 256 gives 1 and 512 gives
    // 2.
    lighting.intensityA = static_cast<float>(intensity1) / 256.0f;
    lighting.intensityB = static_cast<float>(intensity2) / 256.0f;
    lighting.intensityC = static_cast<float>(intensity3) / 256.0f;
    // Colours use 255 as full scale, unlike the intensities. 255 gives 1, while 300 is cut to 1
    // and -20 to 0.
    const auto channel = [](std::int32_t value) { return std::clamp(static_cast<float>(value) / 255.0f, 0.0f, 1.0f); };
    lighting.colour = {channel(red), channel(green), channel(blue)};
    // y is negated as in SetTransform. An input of (0, 3, 4) becomes (0, -3, 4) and, once
    // normalised, (0, -0.6, 0.8).
    math::Vector3 direction{static_cast<float>(dirX), -static_cast<float>(dirY), static_cast<float>(dirZ)};
    // A zero vector has no direction and cannot be normalised, so it is not stored. The rest of
    // the lighting is still updated in that case.
    if (direction.LengthSquared() > 0.0f) {
        direction.Normalise();
        lighting.vector = direction;
    }
    lighting.environmentTextureId = resource;
    // A resource of -1 means no environment texture, so the one in use is dropped in addition to
    // storing the id.
    if (resource == -1)
        model->DropEnvironmentTexture();
    return game::kScriptContinue;
}

const ScriptError& ResetLighting(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState&)
{
    if (ui::Model* model = AsLitModel(*component)) {
        // The whole block is replaced by a default-constructed one, so a field added to
        // ModelLighting is reset here through its default. The texture is not part of the block
        // and needs its own call.
        model->m_lighting = ui::ModelLighting{};
        model->DropEnvironmentTexture();
    }
    return game::kScriptContinue;
}

// Each row ties two opcodes to one handler, and a templated handler has a row for each of its
// uses. The table is constexpr with static storage, as it must be to serve as a template argument
// below.
constexpr ComponentCommandRow kCommands[] = {
    {664, 540, &SetId},
    {1826, 1180, &GetId},
    {1960, 1018, &SetNpc<ModelSource::NpcHead>},
    {1895, 2148, &SetNpc<ModelSource::NpcBody>},
    {431, 1776, &SetLocalPlayer<ModelSource::PlayerHead>},
    {1693, 16, &SetPlayerBody},
    {562, 258, &SetLocalPlayer<ModelSource::PlayerBody>},
    {941, 128, &SetAnimation},
    {93, 635, &GetTypedField<&ModelComponentBase::m_zoom, ZoomError>},
    {969, 2041, &SetZoom},
    {1281, 2186, &SetOrtho},
    {597, 34, &SetTint},
    {975, 666, &GetTypedField<&ModelComponentBase::m_offsetX, OffsetXError>},
    {1715, 776, &GetTypedField<&ModelComponentBase::m_offsetY, OffsetYError>},
    {2020, 1946, &GetField<&ModelComponentBase::m_angleX>},
    {1427, 200, &GetField<&ModelComponentBase::m_angleY>},
    {23, 436, &GetField<&ModelComponentBase::m_angleZ>},
    {1133, 426, &SetView},
    {1730, 408, &SetOrigin},
    {1093, 1161, &SetTransform},
    {1079, 167, &SetLighting},
    {1549, 339, &ResetLighting},
};

}  // namespace
}  // namespace model_commands

void RegisterModelComponentCommands(CommandTable& table)
{
    RegisterComponentCommands<model_commands::kCommands>(table);
}

}  // namespace kor::opcode
