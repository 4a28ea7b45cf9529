// The scene walk and the focus update against flat loops doing the same work: CollectVisible over
// 15,000 nodes in 3 x 3 groups with one ninth in view (whole groups rejected at their box) and with
// all in view, against one loop of the same per-node tests; UpdateFocus over 25 built squares with
// the focus at rest, against a loop of the same 25 slot lookups.
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "CHeapCounter.h"
#include "RatioReport.h"
#include "game/forgeline5/entities/GroundItems.h"
#include "game/forgeline5/entities/WorldServices.h"
#include "game/forgeline5/entities/testing/RootedWorld.h"
#include "game/forgeline5/world/World.h"
#include "game/forgeline5/world/scene/SceneNode.h"

namespace {

using kor::graphics::DrawItem;
using kor::graphics::SceneNode;
using kor::graphics::SceneNodeOwner;
namespace math = kor::math;

// Times three pairs of benchmarks, each a real update against a plain reference loop over the same
// data: a scene tree, a world of map squares and a set of ground item piles. Each data set lives
// in a function-local static that both benchmarks of its pair use, and main passes a callback that
// creates all three. The owner here gives fixed answers, so that every node carrying it counts as
// drawable and costs next to nothing to ask. The results are compared as items per second within
// each pair.
struct Owner final : SceneNodeOwner {
    bool IsStaticScenery() const override { return false; }
    bool IsDrawable() const override { return true; }
    std::int32_t HitTest(kor::graphics::SceneHitList*, const math::Vector4&, std::int32_t, std::int32_t) override
    {
        return 0;
    }
    std::int8_t GetKind() const override { return 0; }
    float GetLoadWeight() const override { return 0.0f; }
    float GetLoadProgress() const override { return 1.0f; }
    void Update(kor::graphics::Renderer*, std::uint32_t, const math::Matrix4&) override {}
    void AdvanceLoadState(bool) override {}
};

constexpr int kGroups = 9;
// The group node takes one place of its share: 15000 / 9 is 1666, so there are 1665 leaves and one
// group node, and 14,994 nodes in all without the root.
constexpr int kLeavesPerGroup = 15000 / kGroups - 1;
constexpr float kCell = 1000.0f;

struct Scene {
    Owner owner;
    SceneNode* root = nullptr;
    std::vector<SceneNode*> nodes;  // every node but the root
    math::Frustum ninth;            // the planes around one group
    math::Frustum all;              // the planes around all
};

// Each plane is a normal and a distance, with dot(normal, point) + distance at or above zero on
// the inner side. With maxX = 990, the first plane gives 490 for x = 500 and -10 for x = 1000. The
// y range is fixed at -1000..1000, wide enough for every node here.
math::Frustum BoxView(float minX, float maxX, float minZ, float maxZ)
{
    math::Frustum view;
    view.planes[0] = {-1, 0, 0, maxX};
    view.planes[1] = {1, 0, 0, -minX};
    view.planes[2] = {0, -1, 0, 1000};
    view.planes[3] = {0, 1, 0, 1000};
    view.planes[4] = {0, 0, -1, maxZ};
    view.planes[5] = {0, 0, 1, -minZ};
    view.matrix = math::Matrix4{};
    // BM_FlatLoop hands this matrix to ProjectedSize for nodes flagged for small object culling.
    view.matrix.m[3][3] = 1.0f;
    return view;
}

Scene& GetScene()
{
    static Scene scene = [] {
        Scene s;
        s.root = SceneNode::Create(kGroups);
        // The fixed seed places the leaves identically on every run of the same build.
        std::mt19937 random(15000);
        // Offsets stay below 900 in a cell of 1000, so with its box of one unit each way a leaf
        // never reaches the next cell. The gap is what lets a view take in one group and nothing
        // of its neighbours.
        std::uniform_real_distribution<float> offset(0.0f, kCell * 0.9f);
        for (int g = 0; g < kGroups; ++g) {
            SceneNode* group = SceneNode::Create(kLeavesPerGroup);
            group->SetOwner(&s.owner);
            // Groups fill a 3 x 3 grid row by row: g = 5 sits at x 2000, z 1000.
            group->localPosition = {static_cast<float>(g % 3) * kCell, 0.0f, static_cast<float>(g / 3) * kCell};
            s.root->AddChild(group);
            s.nodes.push_back(group);
            math::AABB box;
            box.min = {-1, -1, -1};
            box.max = {1, 1, 1};
            for (int i = 0; i < kLeavesPerGroup; ++i) {
                SceneNode* leaf = SceneNode::Create(0);
                leaf->SetOwner(&s.owner);
                leaf->SetLocalBounds(box);
                leaf->localPosition = {offset(random), 0.0f, offset(random)};
                group->AddChild(leaf);
                s.nodes.push_back(leaf);
            }
            // Starts from a point at the group's origin and grows it over the children, so this
            // has to follow the leaf loop. Leaves added or moved later would not be covered by the
            // box the walk rejects groups with.
            group->SetLocalBounds(math::AABB{{0, 0, 0}, {0, 0, 0}});
            group->ExtendBoundsFromChildren(false);
        }
        // Covers -10..990 on x and z. The first group's boxes lie within -1..901 and the next
        // group's begin at 999, so exactly one group is in view.
        s.ninth = BoxView(-10.0f, kCell - 10.0f, -10.0f, kCell - 10.0f);
        // The far groups start at 2000 and reach at most 2901, inside the limit of 3000.
        s.all = BoxView(-10.0f, 3 * kCell, -10.0f, 3 * kCell);
        return s;
    }();
    return scene;
}

// Accepts every node, so the planes decide what is drawn and both loops pay for the same call.
bool KeepAll(std::uint8_t*, math::Vector4*, const math::Frustum&, int, const math::AABB&, const math::OBB&)
{
    return true;
}

void BM_CollectVisible(benchmark::State& state)
{
    Scene& scene = GetScene();
    // Argument 0 selects the view of one group and argument 1 the view of all.
    const math::Frustum& view = state.range(0) ? scene.all : scene.ninth;
    const kor::graphics::PassVisibilityTest test = KeepAll;
    std::vector<DrawItem> items;
    std::int32_t frame = 0;
    for (auto _ : state) {
        // Keeps the capacity, so once the vector has grown, later passes append without
        // allocating.
        items.clear();
        // The frame number rises with each pass, so a stamp left by the previous pass never equals
        // the current one.
        scene.root->CollectVisible(items, ++frame, view, 1, test);
        benchmark::DoNotOptimize(items.data());
    }
    // The size of the last pass's list. For the same view it should equal the flat loop's count; a
    // difference means the two are not doing the same work.
    state.counters["drawn"] = static_cast<double>(items.size());
    // Counts every node in the scene, not just those visited, so skipping whole groups shows up as
    // a higher rate.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * scene.nodes.size()));
}

// The same per-node tests (owner, planes, pass test, size, stamp, item) over every node.
void BM_FlatLoop(benchmark::State& state)
{
    Scene& scene = GetScene();
    const math::Frustum& view = state.range(0) ? scene.all : scene.ninth;
    const kor::graphics::PassVisibilityTest test = KeepAll;
    std::vector<DrawItem> items;
    std::int32_t frame = 0;
    for (auto _ : state) {
        items.clear();
        ++frame;
        // The list holds the group nodes as well as the leaves, so groups are tested and drawn as
        // nodes of their own here.
        for (SceneNode* node : scene.nodes) {
            if (!node->GetOwner() || !node->GetOwner()->IsDrawable())
                continue;
            const math::AABB& box = node->GetWorldBounds();
            if (!kor::graphics::IsBoxInsidePlanes(view, box))
                continue;
            DrawItem item;
            // The preset has to come before the pass test, which is handed these parameters and
            // may write to them.
            DrawItem::PresetParameters(item.parameters);
            if (!test(node->GetPassClassification(), item.parameters, view, 1, box, node->GetWorldOrientedBounds()))
                continue;
            if (node->HasFlag(SceneNode::kSmallObjectCulling) &&
                kor::graphics::ProjectedSize(view.matrix, node->GetWorldOrientedBounds()) <
                    kor::graphics::kPassMinimumSize[1])
                continue;
            node->SetPassStamp(1, frame);
            item.owner = node->GetOwner();
            // Points at the node's own transform, so an item is valid only while its node lives.
            item.transform = &node->GetWorldTransform();
            items.push_back(item);
        }
        benchmark::DoNotOptimize(items.data());
    }
    state.counters["drawn"] = static_cast<double>(items.size());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * scene.nodes.size()));
}

// Built at once: the square reaches its target.
struct BuildingStep final : kor::game::SquareLoadStep {
    std::int32_t Update(kor::game::MapSquare& square, const kor::game::SquareUpdateArgs&) override
    {
        square.SetLoadState(square.GetTargetLoadState());
        return 0;
    }
    void Unload(kor::game::MapSquare&) override {}
    void OnChunkMapChanged(kor::game::MapSquare&, const kor::shared_ptr<kor::game::SquareChunkTable>&,
                           std::int32_t) override
    {
    }
};

struct FocusWorld {
    BuildingStep step;
    kor::shared_ptr<kor::game::World> world;
    // Halfway between 15 and 16 times 32768, which is 507,904 on both axes, so the focus does not
    // rest on a multiple.
    math::Vector3 focus{15.5f * 32768, 0.0f, 15.5f * 32768};
};

FocusWorld& GetFocusWorld()
{
    static FocusWorld made = [] {
        FocusWorld f;
        kor::game::WorldContext context;
        context.loadStep = &f.step;
        f.world = kor::game::World::Create(context, {}, 3, 10, 10, 20, 20, {});
        f.world->SetDrawDistanceSetting(2);
        // The first update is made here, with the same arguments as the timed calls, so that
        // loading the squares stays out of the measurement.
        f.world->UpdateFocus(false, f.focus, nullptr, 0);
        return f;
    }();
    return made;
}

void BM_UpdateFocus(benchmark::State& state)
{
    FocusWorld& f = GetFocusWorld();
    for (auto _ : state)
        benchmark::DoNotOptimize(f.world->UpdateFocus(false, f.focus, nullptr, 0));
    // The 25 is written out here and in BM_SlotLoop. It has to follow the length of the wanted
    // list if the draw distance setting changes.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 25));
}

// The same slot lookups and state checks over the wanted list.
void BM_SlotLoop(benchmark::State& state)
{
    FocusWorld& f = GetFocusWorld();
    for (auto _ : state) {
        std::int32_t ready = 0;
        for (const kor::game::WantedSquare& entry : f.world->GetWantedList()) {
            // The slot is looked up by coordinates on every pass, because that lookup is the cost
            // being compared.
            kor::game::SquareSlot& slot = f.world->GetSquareSlot(entry.x, entry.z);
            // The square pointer is tested first, so an empty slot adds 0 without being
            // dereferenced.
            ready += slot.square && slot.square->IsLoadReady() && slot.GetState().IsReady() ? 1 : 0;
        }
        benchmark::DoNotOptimize(ready);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 25));
}

// Ground item piles placed once, then ticked: per tick a pile only refreshes its models' lighting
// and lists them for the frame. The reference copies the same seven lighting rows and takes one
// weak reference per model in a plain loop.
constexpr int kPiles = 2000;
// With 2,000 piles this makes 6,000 models per tick.
constexpr int kPileItems = 3;

// The environment creates no other kind of model, which is what makes the static_casts to this
// type valid in CopySquareLighting and BM_LightingCopyLoop.
struct LitModel final : kor::game::GroundItemModel {
    float lighting[7][4] = {};
    kor::math::AABB GetLocalBounds() const override { return {{-8, 0, -8}, {8, 16, 8}}; }
};

// Must keep the shape of LitModel::lighting, since the copies take their size from here: 7 * 4
// floats, or 112 bytes. Only the first row is given values; the rest are zero.
struct LightingRows {
    float rows[7][4] = {{0.5f, 0.5f, 0.5f, 1.0f}};
};

// Answers the piles' questions with constants, so a tick measures the pile code and not a real
// world. The two parts that do work are the lighting copy and the list of models to prepare, which
// the reference loop repeats.
struct PileEnvironment final : kor::game::GroundItemEnvironment {
    LightingRows ambient;
    // Weak references, so being listed does not keep a model alive.
    std::vector<kor::weak_ptr<kor::game::GroundItemModel>> prepared;
    kor::game::GroundItemInfo GetItem(std::int32_t id) override { return {true, id, 0, false}; }
    void BuildModel(std::int32_t, std::uint32_t, kor::shared_ptr<kor::game::GroundItemModel>& model) override
    {
        model = kor::MakeShared<LitModel>();
    }
    kor::shared_ptr<kor::game::GroundItemModel> Instantiate(const kor::game::GroundItemModel&) override
    {
        // Returns a new model each time, so every instance has lighting rows of its own to be
        // written.
        return kor::MakeShared<LitModel>();
    }
    bool IsGroundReady(std::int32_t, std::int32_t) override { return true; }
    float GetGroundHeightAt(const kor::game::Entity&, std::int32_t, std::int32_t, std::int32_t) override { return 64.0f; }
    std::int32_t GetEffectiveLevel(const kor::game::Entity& e, std::int32_t, std::int32_t) override { return e.GetLevel(); }
    std::int32_t GetRoofLevelBelow(std::int32_t, std::int32_t, std::int32_t) override { return 4; }
    bool OrientToGround(std::int32_t, const kor::math::AABB&, kor::math::Matrix4&) override { return true; }
    void CopySquareLighting(float, float, kor::game::GroundItemModel& model) override
    {
        std::memcpy(static_cast<LitModel&>(model).lighting, ambient.rows, sizeof ambient.rows);
    }
    void AddModelToPrepare(const kor::shared_ptr<kor::game::GroundItemModel>& model) override
    {
        prepared.emplace_back(model);
    }
};

// The map is declared last and so is built after, and would be destroyed before, the environment
// and world its piles are created with.
struct PileScene {
    PileEnvironment environment;
    kor::shared_ptr<kor::game::WorldServices> world = kor::game::testing::RootedWorld::Make();
    kor::game::GroundItemMap map{0, 0, 100};
    PileScene()
    {
        // Room for one entry per model, 6,000 in all, so listing them does not grow the vector
        // during the timed loop.
        environment.prepared.reserve(kPiles * kPileItems);
        // Each pile gets a tile of its own, 50 to a row: pile 1234 lies at x 34, z 24. Items 1 to
        // 3 go on the same tile and form one pile.
        for (int i = 0; i < kPiles; ++i)
            for (int item = 0; item < kPileItems; ++item)
                map.AddItem(world, environment, {0, static_cast<std::uint32_t>(i % 50), static_cast<std::uint32_t>(i / 50)},
                            item + 1, 1);
        for (int round = 0; round < 2; ++round)
            map.Tick();  // models built, then instantiated
        Prepare();  // placed once
    }
    // As the scene manager's walk does it: every owner of a node under the world's root.
    void Prepare()
    {
        // Without this the list would gain 6,000 entries per tick and outgrow its reserve.
        environment.prepared.clear();
        const kor::math::Matrix4 identity;
        for (kor::graphics::SceneNode* node : world->GetRootNode()->GetChildren())
            if (kor::graphics::SceneNodeOwner* owner = node->GetOwner())
                owner->Update(nullptr, 0, identity);
    }
};

PileScene& GetPileScene()
{
    // Created on first use and kept until the process ends; its destructor never runs.
    static PileScene* scene = new PileScene();
    return *scene;
}

void BM_GroundItemTick(benchmark::State& state)
{
    PileScene& scene = GetPileScene();
    // Read after the scene exists, so the allocations made while building it are not counted.
    const std::uint64_t before = kor::bench::CHeapCalls();
    for (auto _ : state) {
        scene.map.Tick();
        scene.Prepare();
        benchmark::DoNotOptimize(scene.environment.prepared.data());
    }
    // A total over all iterations, not a figure per tick, so even a rare allocation shows.
    state.counters["allocations"] = static_cast<double>(kor::bench::CHeapCalls() - before);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPiles));
}

void BM_LightingCopyLoop(benchmark::State& state)
{
    PileScene& scene = GetPileScene();
    std::vector<kor::shared_ptr<kor::game::GroundItemModel>> models;
    // Collects the very instances the tick lights, before timing starts. Walking the map of piles
    // is therefore not part of the reference's cost.
    for (const auto& [key, pile] : scene.map.GetPiles())
        for (const auto& entry : pile->GetDrawList())
            models.push_back(entry.modelInstance);
    std::vector<kor::weak_ptr<kor::game::GroundItemModel>> prepared;
    prepared.reserve(models.size());
    const LightingRows ambient;
    for (auto _ : state) {
        prepared.clear();
        for (const auto& model : models) {
            std::memcpy(static_cast<LitModel&>(*model).lighting, ambient.rows, sizeof ambient.rows);
            prepared.emplace_back(model);
        }
        benchmark::DoNotOptimize(prepared.data());
    }
    // Counts piles rather than models, as BM_GroundItemTick does, so the two rates can be divided
    // directly.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPiles));
}

// Each argument becomes part of the run's name, such as BM_CollectVisible/0, and main looks the
// runs up by those names.
BENCHMARK(BM_CollectVisible)->Arg(0)->Arg(1);
BENCHMARK(BM_FlatLoop)->Arg(0)->Arg(1);
BENCHMARK(BM_UpdateFocus);
BENCHMARK(BM_SlotLoop);
BENCHMARK(BM_GroundItemTick);
BENCHMARK(BM_LightingCopyLoop);

}  // namespace

int main(int argc, char** argv)
{
    const auto build = [] {
        GetScene();
        GetFocusWorld();
        GetPileScene();
        return true;
    };
    // These tables divide rates, not times, so higher is better: a result of 1/3 means the update
    // takes three times as long per item as its loop.
    const auto printRatios = [](const kor::bench::RecordedRuns& runs) {
        kor::bench::PrintRatioTable(runs, "nodes walked per second, tree walk / flat loop (above 1 is faster):",
                                    {{"BM_CollectVisible/0", "BM_FlatLoop/0"}, {"BM_CollectVisible/1", "BM_FlatLoop/1"}}, "items_per_second");
        kor::bench::PrintRatioTable(runs, "squares per second, focus update / slot loop (above 1/3 meets the bound):",
                                    {{"BM_UpdateFocus", "BM_SlotLoop"}}, "items_per_second");
        kor::bench::PrintRatioTable(runs, "piles per second, ground item tick / lighting copy loop (goal at least 1/3):",
                                    {{"BM_GroundItemTick", "BM_LightingCopyLoop"}}, "items_per_second");
        // The lookup can come back null, for instance when a filter left this benchmark out, and
        // the line is then not printed.
        if (const kor::bench::RecordedRun* tick = kor::bench::FindRun(runs, "BM_GroundItemTick"))
            std::printf("ground item tick allocations: %.0f (goal 0)\n", tick->Counter("allocations"));
    };
    return kor::bench::RunBenchmarks(argc, argv, printRatios, build);
}
