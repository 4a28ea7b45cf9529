/*
 * Stands in for the model sources, target pool and render seam during tests, noting each request
 * and answering from values the test sets beforehand. Requests are kept as text lines or as copies
 * of their arguments, so a test can check both their content and their order. The render seam also
 * copies the features and render state in force at the moment of a call, which shows what the code
 * under test had set up. The rig wires these fakes into one render owner, and
 * SnapshotRestoredState gathers the state a render must put back, for comparison before and after.
 */
#include "ui/components/models/testing/ModelFakes.h"

#include "graphics/shaders/Feature.h"

namespace kor::testing {

FakeModelSources::FakeModelSources() : animationRequest(kor::MakeShared<FakeAnimationRequest>()) {}

// Every model made here shares the one log, so calls on different models appear in a single
// sequence.
shared_ptr<graphics::AssetModel> FakeModelSources::MakeModel(const std::string& name)
{
    return shared_ptr<graphics::AssetModel>(kor::MakeShared<RecordingModel>(name, log, 5));
}

// The result is the one the test set, whatever the id; the id only shows in the call list.
const LoadResult& FakeModelSources::FetchModelFile(std::int32_t modelId)
{
    calls.push_back("fetch " + std::to_string(modelId));
    return *fileResult;
}

// Only the number of entries in the first span is noted. A model set by the test wins; otherwise a
// new one is named after the id, such as "file7".
shared_ptr<graphics::AssetModel> FakeModelSources::DecodeModelFile(std::int32_t modelId,
                                                                   std::span<const std::uint16_t> recolourFind,
                                                                   std::span<const std::uint16_t>,
                                                                   std::span<const std::uint16_t>,
                                                                   std::span<const std::uint16_t>)
{
    calls.push_back("decode " + std::to_string(modelId) + " recolours " + std::to_string(recolourFind.size()));
    return decodedFile ? decodedFile : MakeModel("file" + std::to_string(modelId));
}

// Fills the outputs only when the prepared result is ready, so a pending or failed build leaves
// them as the caller had them. The variant is the id plus the amount: item 100 with amount 5 gives
// 105 and a model named "item105".
const LoadResult& FakeModelSources::BuildItem(std::int32_t itemId, std::int64_t amount, bool withLocalAppearance,
                                              util::AsyncModel& build, std::int32_t& variantId)
{
    calls.push_back("item " + std::to_string(itemId) + " amount " + std::to_string(amount) +
                    (withLocalAppearance ? " player" : ""));
    if (itemResult->IsReady()) {
        variantId = itemId + static_cast<std::int32_t>(amount);
        build.resource = MakeModel("item" + std::to_string(variantId));
    }
    return *itemResult;
}

const LoadResult& FakeModelSources::BuildNpc(bool head, std::int32_t npcId, util::AsyncModel& build,
                                             const config::CustomModel* custom)
{
    // Keeps the bare pointer, so a test may compare it but must keep the object alive to read
    // through it.
    lastCustomModel = custom;
    calls.push_back(std::string(head ? "npc head " : "npc body ") + std::to_string(npcId));
    if (npcResult->IsReady())
        build.resource = MakeModel("npc" + std::to_string(npcId));
    return *npcResult;
}

ui::ModelPlayer* FakeModelSources::GetPlayer(std::int32_t index)
{
    const auto it = players.find(index);
    return it == players.end() ? nullptr : it->second;
}

// Creates nothing: it notes the index and looks it up, so an index the test didn't register gives
// null here too.
ui::ModelPlayer* FakeModelSources::GetOrCreatePlayer(std::int32_t index)
{
    createdPlayers.push_back(index);
    return GetPlayer(index);
}

// Every request gets the same object, which lets a test steer the animation through it; the sound
// handler is ignored.
shared_ptr<ui::ModelAnimationRequest> FakeModelSources::RequestAnimation(std::int32_t animationId,
                                                                         ui::FrameSoundHandler)
{
    calls.push_back("animation " + std::to_string(animationId));
    return animationRequest;
}

// The description is noted before the refusal, so a test can see what was asked for even when it
// makes the pool fail. Each success is a new target, never a reused one.
shared_ptr<ui::ModelTarget> RecordingTargetPool::Acquire(const ui::ModelTargetDesc& desc)
{
    acquired.push_back(desc);
    if (refuse)
        return {};
    return shared_ptr<ui::ModelTarget>(kor::MakeShared<FakeModelTarget>(desc));
}

// The target must not be empty and must come from this pool, as it is dereferenced and cast
// without a check. The caller's pointer is empty afterwards.
void RecordingTargetPool::Release(shared_ptr<ui::ModelTarget>& target)
{
    released.push_back(static_cast<FakeModelTarget&>(*target).GetDesc().name);
    target.Reset();
}

shared_ptr<ui::ModelTarget> RecordingTargetPool::PrepareShared(const ui::ModelTargetDesc& desc, ui::ModelTarget*)
{
    // One target is kept and replaced only when the size changes; a different name or sample count
    // alone doesn't count. The refuse switch has no effect here.
    if (!sharedTarget || sharedTarget->GetWidth() != desc.width || sharedTarget->GetHeight() != desc.height) {
        sharedTarget = shared_ptr<ui::ModelTarget>(kor::MakeShared<FakeModelTarget>(desc));
        ++sharedMade;
    }
    return sharedTarget;
}

// The leading false marks a scene and true a batch, so one list keeps the order of both kinds.
// Without a watched state or feature set, default values are noted.
ui::ModelTargetArea RecordingRenderSeam::RenderScene(ui::ModelSpriteTargets&, const ui::ModelSceneDraw& draw)
{
    renders.push_back({false, draw, features ? features->on : std::set<std::uint32_t>{},
                       watched ? *watched : ui::ModelRenderState{}});
    return drawnArea;
}

void RecordingRenderSeam::RenderBatch(ui::ModelSpriteTargets&, const ui::ModelSceneDraw& draw)
{
    renders.push_back({true, draw, features ? features->on : std::set<std::uint32_t>{},
                       watched ? *watched : ui::ModelRenderState{}});
}

namespace {
std::string TargetName(const ui::ModelTarget& target)
{
    return static_cast<const FakeModelTarget&>(target).GetDesc().name;
}
}  // namespace

// Notes the target's address and, of the watched state, only the sun.
void RecordingRenderSeam::RenderItem(ui::ModelTarget& target, const ui::ModelSceneDraw& draw)
{
    itemRenders.push_back({&target, draw, features ? features->on : std::set<std::uint32_t>{},
                           watched ? watched->sun : ui::SunLight{}});
}

void RecordingRenderSeam::Clear(ui::ModelTarget& target) { targetCalls.push_back("clear " + TargetName(target)); }

void RecordingRenderSeam::DrawTargetOver(ui::ModelTarget& from, ui::ModelTarget& to)
{
    targetCalls.push_back("over " + TargetName(from) + " " + TargetName(to));
}

// Writes one line such as "copy name 1 2 30 40" and returns the outcome the test chose; no pixels
// are copied.
bool RecordingRenderSeam::CopyToSprite(ui::ModelTarget& from, std::int32_t x, std::int32_t y, std::int32_t width,
                                       std::int32_t height, const graphics::Sprite&)
{
    targetCalls.push_back("copy " + TargetName(from) + " " + std::to_string(x) + " " + std::to_string(y) + " " +
                          std::to_string(width) + " " + std::to_string(height));
    return copies;
}

// Take one snapshot before a render and one after it; equal values show that the render undid its
// changes. It covers the canvas and viewport as well as the render state.
RestoredState SnapshotRestoredState(const ui::ModelRenderOwner& owner, const FakeFeatureSwitch& features,
                                    const RecordingModelCanvas& canvas)
{
    const ui::ModelRenderState& state = owner.state;
    return {state.sun,
            features.on,
            state.shadowStack,
            state.ambientOcclusionQuality,
            state.ambientOcclusionTarget,
            state.environmentOverride,
            state.postProcessStack,
            canvas.mode,
            canvas.width,
            canvas.height,
            canvas.clip,
            owner.viewport};
}

// The owner and seam hold pointers to this rig's own members, and the clock captures the rig
// itself, so it must stay at one address while they are in use.
ModelRenderRig::ModelRenderRig()
{
    owner.viewport = {0, 0, 600, 300};
    owner.pool = &pool;
    owner.seam = &seam;
    owner.canvas = &canvas;
    owner.state.features = &features;
    // Reads the member on each call, so a test moves time on by changing it.
    owner.clockMs = [this] { return now; };
    // The seam looks at the live state through this pointer, so each noted render shows the values
    // of that moment and not those from construction.
    seam.watched = &owner.state;
    seam.features = &features;
    // A few features on before any render, so that undoing them is seen.
    features.on = {static_cast<std::uint32_t>(graphics::Feature::FOG_DISTANCE),
                   static_cast<std::uint32_t>(graphics::Feature::SSAO)};
}

}  // namespace kor::testing
