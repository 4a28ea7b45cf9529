#pragma once

#include "content/assets/testing/RecordingModel.h"
#include "ui/components/models/ModelComponent.h"
#include "ui/components/models/ModelSprite.h"

#include <map>
#include <ostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Fakes of the model component's neighbours: sources answering per type, players, animations,
// sound slots, and recording stand-ins of the render seam, the target pool and the 2-D renderer.
namespace kor::testing {

class FakeModelPlayer final : public ui::ModelPlayer {
public:
    // GetDisplayName returns a view into this string, so a view taken earlier must not be used
    // once the name is changed.
    std::string name;
    Built body;
    Built head;
    std::int64_t changeCounter = 0;
    // A pointer because BuildHeadInto returns a reference; a test makes the head wait by pointing
    // it at LoadResult::Pending().
    const LoadResult* headInto = &LoadResult::Ready();
    shared_ptr<graphics::AssetModel> headIntoModel;
    std::vector<std::int32_t> overrides;

    std::string_view GetDisplayName() const override { return name; }
    // Hands back the same Built each time, so two builds share one model. Tests tell the builds
    // apart by the copy the component shows, body7-copy0 and then body7-copy1.
    Built BuildBody() override { return body; }
    Built BuildHead() override { return head; }
    void ApplySequenceOverrides(std::int32_t sequenceId) override { overrides.push_back(sequenceId); }
    std::int64_t GetChangeCounter() const override { return changeCounter; }
    const LoadResult& BuildHeadInto(util::AsyncModel& build) override
    {
        // The build slot is written on success alone; with any other result it keeps whatever it
        // held before the call.
        if (headInto->IsReady())
            build.resource = headIntoModel;
        return *headInto;
    }
};

class FakeModelAnimation final : public ui::ModelAnimation {
public:
    std::int32_t sequenceId = 0;
    bool hasLayer = true;
    // Stays as the test set it: neither StartAt nor Step moves it, so restart times can be worked
    // out from fixed numbers.
    ui::FramePosition position;
    // Start time in nanoseconds and the loop flag, one pair per StartAt call. An empty list means
    // the animation was taken up without an explicit start.
    std::vector<std::pair<std::int64_t, bool>> starts;
    std::vector<ui::FrameSound> soundsToRaise;
    std::int32_t steps = 0;

    std::int32_t GetSequenceId() const override { return sequenceId; }
    bool HasSequenceLayer() const override { return hasLayer; }
    ui::FramePosition GetPosition() const override { return position; }
    void StartAt(std::int64_t ns, bool loops) override { starts.emplace_back(ns, loops); }
    void Step(std::uint64_t, graphics::AssetModel&, const ui::FrameSoundHandler& sounds) override
    {
        ++steps;
        // Raises the whole list on each step, so one entry stepped six times reaches the handler
        // six times.
        for (const ui::FrameSound& sound : soundsToRaise)
            sounds(sound);
    }
};

class FakeAnimationRequest final : public ui::ModelAnimationRequest {
public:
    bool ready = true;
    shared_ptr<ui::ModelAnimation> animation;
    bool IsReady(std::int32_t, const util::AsyncModel&, std::uint64_t) override { return ready; }
    // Does not give up its pointer, so a second take returns the same animation. A test that needs
    // a fresh one replaces the field before the next build.
    shared_ptr<ui::ModelAnimation> TakeAnimation() override { return animation; }
};

// Five slots; a play finds no slot when all are taken.
class FakeSoundSlots final : public ui::ModelSoundSlots {
public:
    std::vector<ui::ModelSoundPlay> playing;
    // Counts plays turned away by a full list. StopAll empties the slots but leaves this count
    // standing.
    std::int32_t refused = 0;
    bool Play(const ui::ModelSoundPlay& play) override
    {
        // With five plays held, the sixth is counted and answered false, and the list stays at
        // five.
        if (playing.size() >= 5) {
            ++refused;
            return false;
        }
        playing.push_back(play);
        return true;
    }
    void StopAll() override { playing.clear(); }
    bool UpdatePosition(const math::Vector3&) override { return true; }
};

// Sources whose answers a test sets; every build call is noted.
class FakeModelSources final : public ui::ModelSources {
public:
    FakeModelSources();

    bool renderReady = true;
    std::uint64_t tick = 0;
    // These results are pointers so that a test can switch a build from Pending to Ready between
    // two draws without touching the component.
    const LoadResult* fileResult = &LoadResult::Ready();
    const LoadResult* itemResult = &LoadResult::Ready();
    const LoadResult* npcResult = &LoadResult::Ready();
    std::set<std::int32_t> containers;
    std::int32_t localIndex = -1;
    // Keyed by slot index and not owning: the players are locals of the test and must outlive the
    // draws that look them up.
    std::map<std::int32_t, FakeModelPlayer*> players;
    ui::ModelPlayer* localPlayer = nullptr;
    std::vector<std::int32_t> createdPlayers;
    // Tests set fields through this pointer without assigning it first, so it has to be non-null
    // from construction on.
    shared_ptr<FakeAnimationRequest> animationRequest;
    // Text such as "item 500 amount 3 player" or "decode 33 recolours 0". Tests compare whole
    // strings, so a change of wording breaks them.
    std::vector<std::string> calls;
    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    std::int32_t keptResident = 0;
    // The custom models the last NPC build was given.
    const config::CustomModel* lastCustomModel = nullptr;
    // When set, what every model file decodes to (else a recording model named after the file).
    shared_ptr<graphics::AssetModel> decodedFile;

    // A model at level 5 named after what built it.
    shared_ptr<graphics::AssetModel> MakeModel(const std::string& name);

    bool IsRenderReady() const override { return renderReady; }
    std::uint64_t GetAnimationTick() const override { return tick; }
    const LoadResult& FetchModelFile(std::int32_t modelId) override;
    // Only the first table has a name, as its size goes into the call text: 0 without recolours,
    // 16 once one slot has been set.
    shared_ptr<graphics::AssetModel> DecodeModelFile(std::int32_t modelId, std::span<const std::uint16_t> recolourFind,
                                                     std::span<const std::uint16_t>, std::span<const std::uint16_t>,
                                                     std::span<const std::uint16_t>) override;
    // Tests count on the variant being id plus amount: item 500 with amount 3 is shown as item503.
    const LoadResult& BuildItem(std::int32_t itemId, std::int64_t amount, bool withLocalAppearance,
                                util::AsyncModel& build, std::int32_t& variantId) override;
    const LoadResult& BuildNpc(bool head, std::int32_t npcId, util::AsyncModel& build,
                              const config::CustomModel* custom) override;
    bool ItemContainerExists(std::int32_t id) const override { return containers.count(id) != 0; }
    // Adds nothing to calls, so the container types 8 and 9 leave that list empty.
    shared_ptr<graphics::AssetModel> MakeEmptyModel() override { return MakeModel("empty"); }
    void KeepTexturesResident(const graphics::AssetModel&) override { ++keptResident; }
    std::int32_t GetLocalPlayerIndex() const override { return localIndex; }
    ui::ModelPlayer* GetLocalPlayer() override { return localPlayer; }
    ui::ModelPlayer* GetPlayer(std::int32_t index) override;
    ui::ModelPlayer* GetOrCreatePlayer(std::int32_t index) override;
    shared_ptr<ui::ModelAnimationRequest> RequestAnimation(std::int32_t animationId, ui::FrameSoundHandler) override;
};

// A target of the recording pool.
class FakeModelTarget final : public ui::ModelTarget {
public:
    explicit FakeModelTarget(ui::ModelTargetDesc desc) : m_desc(std::move(desc)) {}
    std::int32_t GetWidth() const override { return m_desc.width; }
    std::int32_t GetHeight() const override { return m_desc.height; }
    bool HasColour() const override { return true; }
    // The target's own address serves as a unique non-null handle, so a pointer logged by
    // RecordingModelCanvas::UnbindTexture can be matched to its target without a real texture.
    const void* GetColourTexture() const override { return this; }
    const ui::ModelTargetDesc& GetDesc() const { return m_desc; }

private:
    ui::ModelTargetDesc m_desc;
};

class RecordingTargetPool final : public ui::ModelTargetPool {
public:
    std::vector<ui::ModelTargetDesc> acquired;
    std::vector<std::string> released;
    std::int32_t sharedMade = 0;
    bool refuse = false;
    shared_ptr<ui::ModelTarget> sharedTarget;

    shared_ptr<ui::ModelTarget> Acquire(const ui::ModelTargetDesc& desc) override;
    void Release(shared_ptr<ui::ModelTarget>& target) override;
    shared_ptr<ui::ModelTarget> PrepareShared(const ui::ModelTargetDesc& desc, ui::ModelTarget* depthFrom) override;
};

class RecordingModelCanvas final : public ui::ModelCanvas {
public:
    // One DrawQuad call frozen: its arguments plus the mode and clip in force, which may have
    // changed again by the time the test looks.
    struct Quad {
        float x0, y0, x1, y1, u0, v0, u1, v1;
        std::uint32_t colour;
        // Good for comparing addresses; the quad does not keep the target alive.
        const ui::ModelTarget* texture;
        const void* mask;
        std::int32_t blend;
        std::int32_t modeAtDraw;
        Clip clipAtDraw;
    };
    std::int32_t mode = 1;
    std::int32_t width = 800;
    std::int32_t height = 600;
    Clip clip;
    std::int32_t flushes = 0;
    std::vector<Quad> quads;
    std::vector<const void*> unbound;

    void Flush() override { ++flushes; }
    std::int32_t GetOutputMode() const override { return mode; }
    std::int32_t GetTargetWidth() const override { return width; }
    std::int32_t GetTargetHeight() const override { return height; }
    // The getters follow at once, so code that redirects drawing has to save the old mode and size
    // and set them back afterwards.
    void SetTargetSize(std::int32_t w, std::int32_t h, std::int32_t outputMode) override
    {
        width = w;
        height = h;
        mode = outputMode;
    }
    Clip GetClip() const override { return clip; }
    void SetClip(const Clip& c) override { clip = c; }
    void DrawQuad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, std::uint32_t colour,
                  const ui::ModelTarget& texture, const void* mask, std::int32_t blend) override
    {
        // Filled by position, so the order here must match the declaration order of Quad; two
        // swapped floats would still compile.
        quads.push_back({x0, y0, x1, y1, u0, v0, u1, v1, colour, &texture, mask, blend, mode, clip});
    }
    void UnbindTexture(const void* texture) override { unbound.push_back(texture); }
    // Fixed, unlike GetTargetWidth: redirecting to a 64 by 64 target still leaves the screen at
    // 800 by 600.
    std::int32_t GetScreenWidth() const override { return 800; }
    std::int32_t GetScreenHeight() const override { return 600; }
};

class RecordingRenderSeam final : public ui::ModelRenderSeam {
public:
    struct Render {
        bool batch;
        ui::ModelSceneDraw draw;
        std::set<std::uint32_t> featuresOn;  // at render time
        ui::ModelRenderState state;
    };
    std::vector<Render> renders;
    std::vector<ui::PostProcessRecord> postProcesses;
    bool ready = true;
    bool forcesOpaque = false;
    // Two opposite corners of a box 20 by 40 by 20 that rests on y = 0 and is centred on the other
    // two axes.
    std::pair<math::Vector3, math::Vector3> bounds{{-10.0f, 0.0f, -10.0f}, {10.0f, 40.0f, 10.0f}};
    ui::ModelRenderState* watched = nullptr;
    // The word class declares FakeFeatureSwitch in passing, because its definition comes further
    // down.
    const class FakeFeatureSwitch* features = nullptr;

    // What RenderScene answers as drawn, and PostProcessedArea as reached (by default all of it).
    ui::ModelTargetArea drawnArea = ui::kWholeTargetArea;
    // While empty, PostProcessedArea passes on the drawn area it was given; set it to act out an
    // effect that reaches further or less far.
    std::optional<ui::ModelTargetArea> postProcessedArea;
    ui::ModelTargetArea RenderScene(ui::ModelSpriteTargets&, const ui::ModelSceneDraw& draw) override;
    void RenderBatch(ui::ModelSpriteTargets&, const ui::ModelSceneDraw& draw) override;
    void PostProcess(const ui::PostProcessRecord& settings, ui::ModelTarget&, ui::ModelTarget&) override
    {
        // Copies the settings and leaves both targets alone, so the order of effects can be
        // checked but no pixels can.
        postProcesses.push_back(settings);
    }
    ui::ModelTargetArea PostProcessedArea(const ui::ModelTargetArea& drawn, const ui::ModelTarget&,
                                          const ui::ModelTarget&) override
    {
        return postProcessedArea.value_or(drawn);
    }
    bool IsReadyToDraw(const graphics::AssetModel&) override { return ready; }
    std::pair<math::Vector3, math::Vector3> GetBounds(const graphics::AssetModel&) override { return bounds; }
    bool ForcesOpaque(const graphics::AssetModel&) override { return forcesOpaque; }

    struct ItemRender {
        const ui::ModelTarget* target;
        ui::ModelSceneDraw draw;
        std::set<std::uint32_t> featuresOn;
        ui::SunLight sun;
    };
    std::vector<ItemRender> itemRenders;
    // One list for three kinds of call, so their order relative to each other can be checked too.
    std::vector<std::string> targetCalls;  // "clear <name>", "over <from> <to>", "copy <name> x y w h"
    bool groupTexturesReady = true;
    bool copies = true;

    void RenderItem(ui::ModelTarget& target, const ui::ModelSceneDraw& draw) override;
    bool AreGroupTexturesReady(const graphics::AssetModel&) override { return groupTexturesReady; }
    void Clear(ui::ModelTarget& target) override;
    void DrawTargetOver(ui::ModelTarget& from, ui::ModelTarget& to) override;
    bool CopyToSprite(ui::ModelTarget& from, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                      const graphics::Sprite& sprite) override;
};

// A feature mask that keeps its state.
class FakeFeatureSwitch final : public ui::ModelFeatureSwitch {
public:
    // Holds just the enabled features. Enabling twice or disabling an absent one changes nothing,
    // so the set depends on the final state and not on the route to it.
    std::set<std::uint32_t> on;
    bool IsEnabled(std::uint32_t feature) const override { return on.count(feature) != 0; }
    void SetFeature(std::uint32_t feature, bool value) override
    {
        if (value)
            on.insert(feature);
        else
            on.erase(feature);
    }
};

// Everything a model render must leave as it found it.
struct RestoredState {
    ui::SunLight sun;
    std::set<std::uint32_t> features;
    std::vector<ui::ShadowSettings> shadowStack;
    std::int32_t aoQuality = 0;
    // Compared by address, as is the environment: an equal-looking replacement object counts as a
    // change.
    const ui::ModelTarget* aoTarget = nullptr;
    const void* environment = nullptr;
    std::vector<ui::PostProcessRecord> postProcessStack;
    std::int32_t mode = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    ui::ModelCanvas::Clip clip;
    ui::ModelViewport viewport;
    // Compares member by member, so a field added above takes part without further work, provided
    // its type has its own ==.
    bool operator==(const RestoredState&) const = default;
    // Printed by googletest when a comparison fails. It is a summary: stacks and features appear
    // as counts, while sun, clip, AO target and environment are left out, so two unequal states
    // can read the same.
    friend std::ostream& operator<<(std::ostream& out, const RestoredState& s)
    {
        return out << "mode " << s.mode << " size " << s.width << "x" << s.height << " viewport " << s.viewport.x0
                   << "," << s.viewport.y0 << "," << s.viewport.x1 << "," << s.viewport.y1 << " shadows "
                   << s.shadowStack.size() << " post " << s.postProcessStack.size() << " features "
                   << s.features.size() << " ao " << s.aoQuality;
    }
};
RestoredState SnapshotRestoredState(const ui::ModelRenderOwner& owner, const FakeFeatureSwitch& features,
                                    const RecordingModelCanvas& canvas);

// An owner wired to the recording stand-ins.
struct ModelRenderRig {
    RecordingTargetPool pool;
    RecordingRenderSeam seam;
    RecordingModelCanvas canvas;
    FakeFeatureSwitch features;
    std::uint64_t now = 0;
    ui::ModelRenderOwner owner;

    ModelRenderRig();
    // Take one before the render and one after it, then compare the two with ==.
    RestoredState Snapshot() const { return SnapshotRestoredState(owner, features, canvas); }
};

}  // namespace kor::testing
