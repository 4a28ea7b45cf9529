/*
 * Turns a LocType definition and a per-instance request into a model build, and picks which of the
 * definition's animations to play. BuildLocModel settles the model ids first, gathers their
 * records, then fills one build request in layers: definition values, instance replacements, then
 * state overrides, so a later layer wins over an earlier one. Nothing is submitted until every
 * earlier step is ready, so a caller can repeat the call while it reports Pending.
 */
#include "game/forgeline5/config/LocModels.h"

#include "game/forgeline5/config/LocType.h"

#include <algorithm>
#include <cmath>

namespace kor::config {
namespace {

constexpr std::uint8_t kLocModelLevel = 3;
constexpr std::uint16_t kLocNoReplacement = 0xFFFF;

// Both ends are inclusive, so low 3 and high 3 matches exactly the value 3.
bool LocOverrideApplies(std::int32_t low, std::int32_t high, std::int32_t value) { return low <= value && value <= high; }

// The "to" array with the instance's replacements written at the definition's slots; slots
// outside the array are ignored.
std::vector<std::uint16_t> ReplacementsAtSlots(const std::vector<std::uint16_t>& to,
                                               const std::vector<std::uint8_t>& slots,
                                               const std::vector<std::uint16_t>& replacements)
{
    // Positions that no slot names hold 0xFFFF, not the definition's value. With three entries in
    // "to", slots {2} and replacements {7}, the result is {0xFFFF, 0xFFFF, 7}.
    std::vector<std::uint16_t> out(to.size(), kLocNoReplacement);
    for (std::size_t j = 0; j < replacements.size() && j < slots.size(); ++j) {
        if (slots[j] < out.size())
            out[slots[j]] = replacements[j];
    }
    return out;
}

}  // namespace

// Folds shapes that share models onto the one shape they are listed under: 5 to 8 and 24 use the
// list of shape 4, 11 uses 10 and 23 uses 2. Other values pass through.
std::uint8_t ModelShapeOf(std::uint8_t shape)
{
    if (shape == 11)
        return 10;
    if ((shape >= 4 && shape <= 8) || shape == 24)
        return 4;
    if (shape == 23)
        return 2;
    return shape;
}

std::int32_t PreloadLocModels(const LocType& loc, std::int32_t shape, ModelContentSource& models)
{
    std::int32_t asked = 0;
    // The two lists run in parallel, so the shorter one bounds the walk.
    const std::size_t entries = std::min(loc.shapes.size(), loc.modelLists.size());
    for (std::size_t k = 0; k < entries; ++k) {
        // The shape is compared as passed, without the folding of ModelShapeOf; a caller passing
        // 11 does not reach models listed under 10.
        if (loc.shapes[k] != shape)
            continue;
        for (const std::int32_t id : loc.modelLists[k])
            if (id >= 0) {
                models.Ensure(id);
                ++asked;
            }
    }
    return asked;
}

const LoadResult& BuildLocModel(const LocType& loc, const ModelBuildContext& context, util::AsyncModel& slot,
                                const LocModelRequest& in)
{
    if (loc.shapes.empty())
        return LoadResult::Failed();
    const std::uint8_t shape = ModelShapeOf(in.shape);
    if (const LoadResult* held = CheckModelSlot(slot))
        return *held;
    if (!IsReadyToBuild(context))
        return LoadResult::Pending();
    const StateOverrides& state = loc.state;
    // Without a variable source the value equals the default, which switches off every state
    // override below.
    const std::int32_t value = in.source ? state.CurrentValue(in.provider, *in.source) : state.defaultValue;
    const bool changed = value != state.defaultValue;

    std::size_t index = 0;
    while (index < loc.shapes.size() && loc.shapes[index] != shape)
        ++index;
    if (index == loc.shapes.size() || index >= loc.modelLists.size())
        return LoadResult::Failed();
    // The instance's model list replaces the definition's list as a whole; the two are not merged.
    std::vector<std::int32_t> ids =
        in.overrides && !in.overrides->models.empty() ? in.overrides->models : loc.modelLists[index];
    if (changed) {
        for (const StateOverrides::HeadModel& entry : loc.GetModelOverrides()) {
            if (!LocOverrideApplies(entry.low, entry.high, value) || entry.slot < 0)
                continue;
            // A slot past the end grows the list, with -1 in the gap: one id and slot 3 give four
            // entries, of which 1 and 2 are -1. Where several ranges match the same slot, the last
            // entry wins.
            if (ids.size() <= static_cast<std::size_t>(entry.slot))
                ids.resize(static_cast<std::size_t>(entry.slot) + 1, -1);
            ids[entry.slot] = entry.model;
        }
    }

    std::vector<graphics::ModelRecord> records;
    bool nothing = false;
    const LoadResult& files = GatherModelRecords(*context.content, ids, MissingRecord::Fails, records, nothing);
    if (!files.IsReady())
        return files;
    if (nothing)
        return LoadResult::Ready();

    std::vector<std::uint16_t> recolourTo = loc.recolourTo;
    if (in.overrides && !in.overrides->recolours.empty() && !loc.recolourSlots.empty())
        recolourTo = ReplacementsAtSlots(loc.recolourTo, loc.recolourSlots, in.overrides->recolours);
    std::vector<std::uint16_t> retextureTo = loc.retextureTo;
    if (in.overrides && !in.overrides->retextures.empty() && !loc.retextureSlots.empty())
        retextureTo = ReplacementsAtSlots(loc.retextureTo, loc.retextureSlots, in.overrides->retextures);

    shared_ptr<graphics::ModelBuildTask> task =
        MakeModelBuildTask(context, ids, in.priority, kLocModelLevel, 1, std::move(records));
    graphics::ModelBuildRequest& request = *task->GetRequestObject();
    // The two flags do not cancel out: a mirrored request for a mirrored definition is still
    // mirrored.
    request.mirror = (in.mirror || loc.mirrored) ? 1 : 0;
    request.recolourFrom = loc.recolourFrom;
    request.recolourTo = std::move(recolourTo);
    request.retextureFrom = loc.retextureFrom;
    request.retextureTo = std::move(retextureTo);
    if (changed) {
        ApplyReplacementOverrides(state.recolourOverrides, value, request.recolourFrom, request.recolourTo);
        ApplyReplacementOverrides(state.retextureOverrides, value, request.retextureFrom, request.retextureTo);
    }
    request.lightness = loc.ambient;
    std::array<std::uint8_t, 4> tint = loc.tint;
    if (changed) {
        for (const StateOverrides::Tint& entry : state.tintOverrides) {
            if (LocOverrideApplies(entry.low, entry.high, value))
                tint = {entry.hue, entry.saturation, entry.lightness, entry.weight};
        }
    }
    SetRequestTint(request, tint[0], tint[1], tint[2], tint[3]);
    request.meshByte = loc.modelFlag ? 1 : 0;
    const float ox = loc.offset[0], oy = loc.offset[1], oz = loc.offset[2];
    const float sx = loc.scale[0], sy = loc.scale[1], sz = loc.scale[2];
    // Only the low two bits count, so 5 acts as 1. Each quarter turn maps (x, z) to (-z, x):
    // offset (4, 0, 8) becomes (-8, 0, 4) at rotation 1. Scale has no sign to turn, so x and z
    // merely swap on odd turns.
    switch (in.rotation & 3) {
    case 0:
        request.finalOffset = math::Vector3{ox, oy, oz};
        request.scale = math::Vector3{sx, sy, sz};
        break;
    case 1:
        request.finalOffset = math::Vector3{-oz, oy, ox};
        request.scale = math::Vector3{sz, sy, sx};
        break;
    case 2:
        request.finalOffset = math::Vector3{-ox, oy, -oz};
        request.scale = math::Vector3{sx, sy, sz};
        break;
    default:
        request.finalOffset = math::Vector3{oz, oy, -ox};
        request.scale = math::Vector3{sz, sy, sx};
        break;
    }
    return SubmitModelBuild(context, task, slot);
}

std::int32_t PickAnimation(const LocType& loc, math::CrtRandom& random)
{
    const auto& animations = loc.animations;
    if (animations.empty())
        return -1;
    if (animations.size() == 1)
        return animations[0].id;
    // The draw is stretched to the 65535 total that LocType::Decode scales weights to. With
    // weights 16383 and 49151, a draw of 20000 passes the first, leaves 3617 and picks the second.
    std::int32_t r = static_cast<std::int32_t>(std::floor(random.Next() / 32767.0 * 65535.0));
    for (const LocType::Animation& animation : animations) {
        if (r <= animation.weight)
            return animation.id;
        r -= animation.weight;
    }
    // Scaled weights are rounded down and may add up to less than 65535, so the highest draws can
    // pass every entry; the last one then takes them.
    return animations.back().id;
}

}  // namespace kor::config
