// What an NPC shown on one model component looks like, for that component only: single body or head
// models replaced, a body model's scale and vectors, recolour and retexture pairs per model, and the
// NPC's own recolour and retexture replacements (all in the component's custom model record); and
// the component-wide recolour and retexture pair tables that every model component has.
#include "game/forgeline5/config/NpcModels.h"
#include "game/forgeline5/config/NpcType.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/ComponentCommandList.h"
#include "sk2client/commands/opcodes/DefinitionSides.h"
#include "sk2client/commands/opcodes/ScriptStack.h"
#include "sk2client/commands/opcodes/TypedComponent.h"
#include "ui/components/Component.h"
#include "ui/components/models/ModelComponent.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace kor::opcode {
namespace custom_models {
namespace {

using game::ScriptError;
using game::ScriptState;
using ui::ModelComponentBase;
using ui::ModelSource;

// The component-wide pair tables: their slots and local-change kinds.
constexpr std::int32_t kPairSlots = 16;
constexpr std::int32_t kRecolourChange = 17;
constexpr std::int32_t kRetextureChange = 18;

// The custom record's slots, 1-based in the scripts.
constexpr std::int32_t kBodyModelSlots = 12;
constexpr std::int32_t kHeadModelSlots = 5;
constexpr std::int32_t kCustomPairSlots = 16;
constexpr std::int32_t kNpcConfigType = 9;

// The component-wide recolour (Retexture false) and retexture pairs, slots 0 to 15; anything else,
// and another component, is left as it is. The model keeps what it accepts of the pair (a retexture
// pair wants find 0..65534 and replace 0..65534 or -1).
template <bool Retexture>
const ScriptError& SetPairSlot(const ComponentHandle& component, const InterfaceHandle& owner, Client&,
                               ScriptState& state)
{
    std::int32_t replace = 0, find = 0, slot = 0;
    if (!PopInts(state, replace, find, slot))
        return StackFault();
    ModelComponentBase* model = AsTyped<ModelComponentBase>(*component, ModelComponentBase::kTypeCode);
    if (!model || slot < 0 || slot >= kPairSlots)
        return game::kScriptContinue;
    if (Retexture)
        model->SetRetexture(slot, static_cast<std::uint32_t>(find), static_cast<std::uint32_t>(replace));
    else
        model->SetRecolour(slot, find, replace);
    if (LocalChangeRecorder* changes = LocalChangesFor(*component, owner.Get(), state))
        changes->MarkLocalSlotChange(Retexture ? kRetextureChange : kRecolourChange, component->GetPackedId(), slot);
    return game::kScriptContinue;
}

// Which NPC source a custom command needs, and its two texts for the first failures.
enum class CustomSource : std::uint8_t { Body, Head, Either };

struct CustomTexts {
    CustomSource source;
    const char* notModel;
    const char* wrongSource;
};

constexpr CustomTexts kBodyModelTexts{CustomSource::Body, "Tried to set a custom body model on a non model component",
                                      "Tried to set a custom body model on a non NPC body component"};
constexpr CustomTexts kHeadModelTexts{CustomSource::Head, "Tried to set a custom head model on a non model component",
                                      "Tried to set a custom head model on a non NPC head component"};
constexpr CustomTexts kBodyRetexTexts{CustomSource::Body,
                                      "Tried to set a custom body model retex on a non model component",
                                      "Tried to set a custom body model retex on a non NPC body component"};
constexpr CustomTexts kBodyRecolTexts{CustomSource::Body,
                                      "Tried to set a custom body model recol on a non model component",
                                      "Tried to set a custom body model recol on a non NPC body component"};
constexpr CustomTexts kHeadRetexTexts{CustomSource::Head,
                                      "Tried to set a custom head model retex on a non model component",
                                      "Tried to set a custom head model retex on a non NPC head component"};
// The head recolour command fails on another source without a text of its own.
constexpr CustomTexts kHeadRecolTexts{CustomSource::Head,
                                      "Tried to set a custom head model recol on a non model component", ""};
constexpr CustomTexts kRecolourToTexts{CustomSource::Either, "Tried to set a custom model recol on a non model component",
                                       "Tried to set a custom recol on a non NPC component"};
constexpr CustomTexts kRetextureToTexts{CustomSource::Either, "Tried to set a custom retex on a non model component",
                                        "Tried to set a custom retex on a non NPC component"};

constexpr const char* kBodySlotError = "Invalid body model slot index: %i Must be between 1 and %u";
constexpr const char* kHeadSlotError = "Invalid head model slot index: %i Must be between 1 and %u";
constexpr const char* kRetexSlotError = "Invalid retex model slot index: %i Must be between 1 and %u";
constexpr const char* kRecolSlotError = "Invalid recol model slot index: %i Must be between 1 and %u";

bool ShowsNpc(const ModelComponentBase& model, CustomSource source)
{
    const bool body = model.m_modelType == static_cast<std::int32_t>(ModelSource::NpcBody);
    const bool head = model.m_modelType == static_cast<std::int32_t>(ModelSource::NpcHead);
    switch (source) {
    case CustomSource::Body:
        return body;
    case CustomSource::Head:
        return head;
    case CustomSource::Either:
        return body || head;
    }
    return false;
}

// The first two tests of every custom command: the model component, showing the NPC source the
// command needs. Null with the failure set otherwise.
ModelComponentBase* CustomTarget(ui::Component& component, const CustomTexts& texts, const ScriptError*& failure)
{
    auto* model = AsTyped<ModelComponentBase>(component, ModelComponentBase::kTypeCode);
    if (!model) {
        failure = &game::MakeScriptError(texts.notModel);
        return nullptr;
    }
    if (!ShowsNpc(*model, texts.source)) {
        failure = &game::MakeScriptError(texts.wrongSource);
        return nullptr;
    }
    return model;
}

// The component's record, made from the definition of the NPC it shows when it has none (a body
// record when body is set; the type's empty definition where none is loaded gives empty lists).
config::CustomModel& CustomRecordOf(ModelComponentBase& model, bool body, ScriptState& state)
{
    if (!model.m_customModel) {
        const shared_ptr<config::NpcType> npc =
            GetDefinitionOrEmpty<config::NpcType>(state, kNpcConfigType, model.m_modelId);
        model.m_customModel = MakeShared<config::CustomModel>(config::CustomModel::FromDefinition(*npc, body));
        model.Invalidate(true);
    }
    return *model.m_customModel;
}

bool InSlotRange(std::int32_t slot, std::int32_t count) { return slot >= 1 && slot <= count; }

// numerator / denominator as floats; 1 where that is not a finite number.
float CustomScale(std::int32_t numerator, std::int32_t denominator)
{
    if (denominator == 0)
        return 1.0f;
    const float scale = static_cast<float>(numerator) / static_cast<float>(denominator);
    return std::isfinite(scale) ? scale : 1.0f;
}

// Body (or head) model slot := model id; a body slot with its scale and vectors A and B.
template <bool Transform>
const ScriptError& SetBodyModel(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t bz = 0, by = 0, bx = 0, az = 0, ay = 0, ax = 0, denominator = 1, numerator = 1;
    if (Transform && !PopInts(state, bz, by, bx, az, ay, ax, denominator, numerator))
        return StackFault();
    std::int32_t modelId = 0, slot = 0;
    if (!PopInts(state, modelId, slot))
        return StackFault();
    const ScriptError* failure = nullptr;
    ModelComponentBase* model = CustomTarget(*component, kBodyModelTexts, failure);
    if (!model)
        return *failure;
    if (!InSlotRange(slot, kBodyModelSlots))
        return game::MakeScriptError(kBodySlotError, slot, kBodyModelSlots);
    config::CustomModel& record = CustomRecordOf(*model, true, state);
    const auto asFloat = [](std::int32_t v) { return static_cast<float>(v); };
    record.SetModel(slot - 1, modelId, CustomScale(numerator, denominator),
                    config::CustomModel::Vector3{asFloat(ax), asFloat(ay), asFloat(az)},
                    config::CustomModel::Vector3{asFloat(bx), asFloat(by), asFloat(bz)});
    model->Invalidate(true);
    return game::kScriptContinue;
}

const ScriptError& SetHeadModel(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t modelId = 0, slot = 0;
    if (!PopInts(state, modelId, slot))
        return StackFault();
    const ScriptError* failure = nullptr;
    ModelComponentBase* model = CustomTarget(*component, kHeadModelTexts, failure);
    if (!model)
        return *failure;
    if (!InSlotRange(slot, kHeadModelSlots))
        return game::MakeScriptError(kHeadSlotError, slot, kHeadModelSlots);
    CustomRecordOf(*model, false, state).SetModel(slot - 1, modelId, 1.0f, {}, {});
    model->Invalidate(true);
    return game::kScriptContinue;
}

// A recolour (Retexture false) or retexture pair of one body (Body) or head model slot.
template <bool Body, bool Retexture>
const ScriptError& SetModelPair(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t replace = 0, find = 0, pairSlot = 0, modelSlot = 0;
    if (!PopInts(state, replace, find, pairSlot, modelSlot))
        return StackFault();
    const CustomTexts& texts = Body ? (Retexture ? kBodyRetexTexts : kBodyRecolTexts)
                                    : (Retexture ? kHeadRetexTexts : kHeadRecolTexts);
    const ScriptError* failure = nullptr;
    ModelComponentBase* model = CustomTarget(*component, texts, failure);
    if (!model)
        return *failure;
    const std::int32_t modelSlots = Body ? kBodyModelSlots : kHeadModelSlots;
    if (!InSlotRange(modelSlot, modelSlots))
        return game::MakeScriptError(Body ? kBodySlotError : kHeadSlotError, modelSlot, modelSlots);
    if (!InSlotRange(pairSlot, kCustomPairSlots))
        return game::MakeScriptError(Retexture ? kRetexSlotError : kRecolSlotError, pairSlot, kCustomPairSlots);
    config::CustomModel& record = CustomRecordOf(*model, Body, state);
    if (Retexture)
        record.SetRetexturePair(modelSlot - 1, pairSlot - 1, find, replace);
    else
        record.SetRecolourPair(modelSlot - 1, pairSlot - 1, find, replace);
    model->Invalidate(true);
    return game::kScriptContinue;
}

// One entry of the record's copy of the NPC's recolour (Retexture false) or retexture
// replacements, 16 bits. The slot is tested once the record exists.
template <bool Retexture>
const ScriptError& SetReplacement(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t value = 0, slot = 0;
    if (!PopInts(state, value, slot))
        return StackFault();
    const ScriptError* failure = nullptr;
    ModelComponentBase* model = CustomTarget(*component, Retexture ? kRetextureToTexts : kRecolourToTexts, failure);
    if (!model)
        return *failure;
    const bool body = model->m_modelType == static_cast<std::int32_t>(ModelSource::NpcBody);
    config::CustomModel& record = CustomRecordOf(*model, body, state);
    std::vector<std::int16_t>& replacements = Retexture ? record.retextureTo : record.recolourTo;
    if (!InSlotRange(slot, static_cast<std::int32_t>(replacements.size())))
        return game::MakeScriptError(Retexture ? "Invalid retex slot index (or NPC has no retex slots): %i"
                                               : "Invalid recol slot index (or NPC has no recol slots): %i",
                                     slot);
    replacements[static_cast<std::size_t>(slot - 1)] = static_cast<std::int16_t>(value);
    record.TakeSerial();
    model->Invalidate(true);
    return game::kScriptContinue;
}

constexpr ComponentCommandRow kCommands[] = {
    {1686, 716, &SetPairSlot<false>},
    {527, 1855, &SetPairSlot<true>},
    {669, 1446, &SetBodyModel<false>},
    {2048, 1383, &SetBodyModel<true>},
    {291, 245, &SetHeadModel},
    {168, 1679, &SetModelPair<true, true>},
    {1475, 451, &SetModelPair<true, false>},
    {1614, 33, &SetModelPair<false, true>},
    {62, 67, &SetModelPair<false, false>},
    {103, 2208, &SetReplacement<false>},
    {838, 681, &SetReplacement<true>},
};

}  // namespace
}  // namespace custom_models

void RegisterCustomModelCommands(CommandTable& table)
{
    RegisterComponentCommands<custom_models::kCommands>(table);
}

}  // namespace kor::opcode
