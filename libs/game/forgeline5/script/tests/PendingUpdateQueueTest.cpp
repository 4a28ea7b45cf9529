/*
 * Drives a PendingUpdateQueue on a manual clock and checks what reaches the world around it. A
 * record is made by a server update, a local change or a direct lookup. Each tick moves the clock
 * and then calls Apply, which writes due records into components, client variables, the change log
 * or the stub targets. Local changes put a 500 ms hold on a key, and much of the timing below is
 * built around that moment. The stubs store what they are told, so a test reads effects back from
 * their fields or from the queue's own counts.
 */
#include "game/forgeline5/script/PendingUpdateQueue.h"

#include "game/forgeline5/config/VarDomainStorage.h"
#include "game/forgeline5/net/ChangeTracker.h"
#include "game/forgeline5/script/tests/ScriptTestBench.h"
#include "game/forgeline5/script/tests/LoadedDefinitionWorld.h"
#include "ui/components/Interface.h"
#include "ui/components/InterfaceList.h"
#include "ui/components/LayerBase.h"
#include "ui/components/Visuals.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kor::game::testing {
namespace {

// A component of any type code that keeps what the base class drops: the shown object's id and source,
// and the layout notifications it gets as a parent.
class StubComponent : public ui::Component {
public:
    explicit StubComponent(std::uint8_t type) : m_type(type) {}
    std::uint8_t GetType() const override { return m_type; }
    void Draw(ui::DrawContext*, std::int32_t, std::int32_t, float) override {}
    void Decode(io::ByteReader&, int) override {}
    // Counts the notice and passes nothing further up, so a parent's total equals the number of
    // notices sent directly to it.
    void MarkLayoutDirty() override { ++m_layoutNotices; }
    std::int32_t GetGraphicId() const override { return m_graphicId; }
    void SetGraphicId(std::int32_t id) override { m_graphicId = id; }
    std::int64_t GetGraphicSource() const override { return m_graphicSource; }
    void SetGraphicSource(std::int64_t source) override { m_graphicSource = source; }

    std::uint8_t m_type;
    // While this is -1 the component shows no object. The kind 8 cases set it to 5 to bring the
    // model's sizes into the zoom.
    std::int32_t m_graphicId = -1;
    std::int64_t m_graphicSource = 0;
    int m_layoutNotices = 0;
};

// Derives from LayerBase because kind 12 needs a real scroll position to write. The parent stub
// also reports type 0 but has no such base.
class StubContainer final : public ui::LayerBase {
public:
    std::uint8_t GetType() const override { return 0; }
    void Draw(ui::DrawContext*, std::int32_t, std::int32_t, float) override {}
    void Decode(io::ByteReader&, int) override {}
};

// Keeps the last value of each setter. The ids start at -1, so a test can tell a value that was
// written from one left alone.
class StubModel final : public ComponentModel {
public:
    void SetModelId(std::int32_t id) override { modelId = id; }
    void SetModelType(std::int32_t type) override { modelType = type; }
    void SetModelHash(std::int32_t hash) override { modelHash = hash; }
    bool HasPendingBuild() const override { return pendingBuild; }
    // Clears the flag that HasPendingBuild reports, so a test that raised it beforehand can see
    // that the build was dropped.
    void DiscardPendingBuild() override { pendingBuild = false; }
    // Appends instead of overwriting, so both the number of invalidations and the full flag of
    // each one can be compared.
    void Invalidate(bool full) override { invalidations.push_back(full); }
    std::int32_t GetAnimationId() const override { return animation; }
    void SetAnimationId(std::int32_t id) override { animation = id; }
    std::int32_t GetZoom() const override { return zoom; }
    // The third argument is the zoom here, whereas in SetOffsetsAndAngle it is the z angle. Mixing
    // them up would compile without complaint.
    void SetAnglesAndZoom(std::int32_t x, std::int32_t y, std::int32_t z) override
    {
        angleX = x;
        angleY = y;
        zoom = z;
    }
    void SetOffsetsAndAngle(std::int32_t x, std::int32_t y, std::int32_t z) override
    {
        offsetX = x;
        offsetY = y;
        angleZ = z;
    }
    std::int32_t GetObjectSize() const override { return objectSize; }
    std::int32_t GetBaseSize() const override { return baseSize; }
    void SetRecolour(std::int32_t slot, std::uint16_t from, std::uint16_t to) override { recolours[slot] = {from, to}; }
    void SetRetexture(std::int32_t slot, std::uint16_t from, std::uint16_t to) override
    {
        retextures[slot] = {from, to};
    }

    std::int32_t modelId = -1, modelType = -1, modelHash = -1, animation = -1;
    std::int32_t angleX = 0, angleY = 0, angleZ = 0, zoom = 0, offsetX = 0, offsetY = 0;
    std::int32_t objectSize = 0, baseSize = 0;
    bool pendingBuild = false;
    std::vector<bool> invalidations;
    std::map<std::int32_t, std::pair<std::uint16_t, std::uint16_t>> recolours, retextures;
};

// Logs calls by name in order, because the walk destination test depends on the sequence of
// retarget, fade and create as well as on their arguments.
class StubMarkers final : public WorldMarkerSide {
public:
    bool IsEnabled() const override { return enabled; }
    void FadeOutAll() override { calls.push_back("fade"); }
    // The result is chosen by the test through takes. False means that no existing marker accepted
    // the target, which sends the queue on to its fallback.
    bool Retarget(const Variant::Coordinate& at, const ScriptValue&, std::int64_t value) override
    {
        calls.push_back("retarget");
        target = at;
        retargetValue = value;
        return takes;
    }
    void Create(const Variant::Coordinate& at, const ScriptValue& second, std::int64_t value) override
    {
        calls.push_back("create");
        target = at;
        // Keeps just whether the value was empty, which is what the walk destination test asks
        // about it.
        createdEmpty = second.IsEmpty();
        createValue = value;
    }

    bool enabled = true;
    bool takes = false;
    std::vector<std::string> calls;
    Variant::Coordinate target{};
    std::int64_t retargetValue = 0, createValue = 0;
    bool createdEmpty = false;
};

// Text properties on types 2, 8, 9 and 11, graphic properties on 3, 8, 9 and 11, a model on 4.
class StubTargets final : public PendingUpdateTargets {
public:
    // Indexing the map creates the entry on first use, and std::map nodes do not move, so the
    // returned pointer stays good as more components are added. Other types return null without
    // creating an entry, which lets a test check with count that nothing was touched.
    ui::TextStyle* GetTextFields(ui::Component& component) override
    {
        const std::uint8_t type = component.GetType();
        return type == 2 || type == 8 || type == 9 || type == 11 ? &texts[&component] : nullptr;
    }
    ui::SlicedSprite* GetGraphicFields(ui::Component& component) override
    {
        const std::uint8_t type = component.GetType();
        return type == 3 || type == 8 || type == 9 || type == 11 ? &graphics[&component] : nullptr;
    }
    // Has no type check of its own and creates an entry for whatever component is passed. An
    // absent entry therefore proves that the queue never asked for that component's model.
    ComponentModel* GetModel(ui::Component& component) override { return &models[&component]; }
    void SetInputText(ui::Component& component, const std::string& text) override
    {
        inputTexts[&component].push_back(text);
    }
    MiniMapDestination* GetMiniMapDestination() override { return &destination; }
    WorldMarkerSide* GetWorldMarkers() override { return &markers; }
    std::optional<std::int32_t> GetLocalPlayerLevel() override { return playerLevel; }
    std::int32_t GetMainState() override { return mainState; }
    // A refused body is not stored, and the false result is what tells the queue to keep the
    // acknowledgement pending.
    bool SendAcknowledgement(std::span<const std::uint8_t> body) override
    {
        if (!connected)
            return false;
        sent.emplace_back(body.begin(), body.end());
        return true;
    }

    std::map<ui::Component*, ui::TextStyle> texts;
    std::map<ui::Component*, ui::SlicedSprite> graphics;
    std::map<ui::Component*, StubModel> models;
    std::map<ui::Component*, std::vector<std::string>> inputTexts;
    MiniMapDestination destination;
    StubMarkers markers;
    // Differs from every argument the destination test passes, so a marker level of 2 can be
    // traced back to here.
    std::optional<std::int32_t> playerLevel = 2;
    // One of the states in which acknowledgements go out, so tests that don't care about the state
    // can leave it alone.
    std::int32_t mainState = 30;
    bool connected = true;
    std::vector<std::vector<std::uint8_t>> sent;
};

class StubInterfaceList final : public ui::InterfaceList {
public:
    shared_ptr<ui::Interface> GetInterface(std::int32_t id) override
    {
        const auto found = interfaces.find(id);
        return found == interfaces.end() ? shared_ptr<ui::Interface>() : found->second;
    }
    // Finds nothing for any id, so components in these tests are reachable only through the
    // interface that GetInterface returns.
    shared_ptr<ui::Component> GetComponent(std::int32_t, std::uint16_t) override { return {}; }
    std::map<std::int32_t, shared_ptr<ui::Interface>> interfaces;
};

constexpr std::int32_t kInterface = 12;

// A queue on a manual clock, with client variables 1 to 40 (int) and 50 (string) of domain 2,
// interface 12 holding one component per type code at index = type (a container at 0, a parent at
// 20 whose children are the type components), and the stub targets.
class PendingUpdateQueueTest : public ::testing::Test {
public:
    void SetUp() override
    {
        // The three config tables are built in this order and TearDown frees them in reverse. The
        // variable definitions are added once the tables exist.
        config::MakeValueTypeHandlers();
        config::MakeScriptVarTypes();
        config::MakeVarDomains();
        for (std::int32_t id = 1; id <= 40; ++id)
            definitions.AddVar(2, id, 0);
        definitions.AddVar(2, 50, 36);
        // Fresh neighbours for each case of a table.
        now = 1000;
        // The fixture is also reset by hand between table cases, so these members must be replaced
        // here. Otherwise recorded calls and values would leak into the next case.
        targets = StubTargets();
        changes = ChangeTracker();
        clientVariables = PlainVarStore();
        // The clock reads the fixture's now on each call, so changing that member is enough to
        // move time for the queue.
        queue = std::make_unique<PendingUpdateQueue>([this] { return now; });
        queue->SetDefinitions(&definitions);
        queue->SetClientVariables(&clientVariables);
        queue->SetChangeLog(&changes);
        queue->SetInterfaces(&interfaces);
        queue->SetTargets(&targets);

        loaded = ui::InterfacePool::Create(kInterface, false);
        // Leaves room for indices 0 to 23. Slots that are not placed below, such as 23, stay empty
        // and serve as missing components.
        loaded->m_components.resize(24);
        parent = MakeShared<StubComponent>(0);
        Place(parent, 20);
        container = MakeShared<StubContainer>();
        Place(container, 0);
        container->SetScrollSize(500, 500);
        for (std::uint8_t type = 2; type <= 11; ++type) {
            components[type] = MakeShared<StubComponent>(type);
            // Kind 11 reports layout changes to the parent, so without this link there would be
            // nobody to count the notices.
            components[type]->m_parent = parent;
            Place(components[type], type);
        }
        interfaces.interfaces[kInterface] = loaded;
    }
    void TearDown() override
    {
        // The queue goes first because it was given pointers to the fixture's other members. The
        // remaining references to the components and the interface are dropped before the config
        // tables are freed.
        queue.reset();
        interfaces.interfaces.clear();
        components.clear();
        container = {};
        parent = {};
        loaded = {};
        definitions.vars.clear();
        config::FreeVarDomains();
        config::FreeScriptVarTypes();
        config::FreeValueTypeHandlers();
    }

    // Sets the ids on the component and also fills its slot in the interface, so the packed id and
    // the slot agree. Needs loaded to be set and index to be below 24.
    template <typename T>
    void Place(const shared_ptr<T>& component, std::uint16_t index)
    {
        component->m_interfaceId = kInterface;
        component->m_componentIndex = index;
        loaded->m_components[index] = ui::ChildEntry{0, component};
    }
    // Puts the interface in the high 16 bits and the index in the low ones. The shift binds
    // tighter than the or, so index 6 gives 12 * 65536 + 6 = 786438.
    static std::int32_t Packed(std::int32_t index) { return kInterface << 16 | index; }

    // A server update of key with the values (as the interface-state handlers do).
    void Server(std::int32_t kind, std::int32_t id, ScriptValue v1, ScriptValue v2 = {}, ScriptValue v3 = {})
    {
        // Finds the record or makes it, so a repeated update overwrites the values of the same
        // record. Values not given are reset to empty and do not survive from an earlier update.
        PendingUpdate& record = queue->Find(kind, id);
        queue->Mark(record, true);
        record.value1 = std::move(v1);
        record.value2 = std::move(v2);
        record.value3 = std::move(v3);
    }
    // Moves the clock before applying, so Tick(20) at 1000 applies at 1020.
    void Tick(std::uint64_t ms = 20)
    {
        now += ms;
        queue->Apply();
    }
    // Lists the ids logged in one ring, oldest first from the given position. In these tests int
    // variables show up in ring 1 and string variables in ring 2.
    std::vector<std::int32_t> RingIds(std::uint32_t ring, std::uint32_t from = 0) const
    {
        std::vector<std::int32_t> ids;
        for (std::uint32_t n = from; n < changes.GetCount(ring); ++n)
            ids.push_back(changes.GetId(ring, n));
        return ids;
    }
    // Returns -999 both when the variable was never stored and when it holds something other than
    // an int, so tests must not use -999 as a real value.
    std::int32_t ClientInt(std::int32_t id)
    {
        const ScriptValue* value = clientVariables.Find(id);
        return value && value->GetType() == Variant::Type::Int32 ? value->GetInt32() : -999;
    }
    // Creates the model entry if there is none, so a test can preset fields before the queue first
    // asks for the model.
    StubModel& Model() { return targets.models[components[4].Get()]; }

    std::uint64_t now = 1000;
    FakeScriptDefinitions definitions;
    PlainVarStore clientVariables;
    ChangeTracker changes;
    StubInterfaceList interfaces;
    StubTargets targets;
    std::unique_ptr<PendingUpdateQueue> queue;
    shared_ptr<ui::Interface> loaded;
    shared_ptr<StubComponent> parent;
    shared_ptr<StubContainer> container;
    std::map<std::uint8_t, shared_ptr<StubComponent>> components;
};

// The four cases of one key's timeline, the colour of component 6 as the target.
TEST_F(PendingUpdateQueueTest, TimelineOfOneKey)
{
    ui::Component& target = *components[6];
    const std::int32_t key = Packed(6);

    // 1: a server update alone is applied and erased on the next tick.
    Server(6, key, ScriptValue(0x111111));
    // Recording an update changes nothing on the component. The effect comes with the next Apply.
    EXPECT_EQ(target.m_colour, 0xffffffu);
    Tick();
    EXPECT_EQ(target.m_colour, 0x111111u);
    EXPECT_EQ(queue->GetSize(), 0u);

    // 2: a local change alone is erased without effect on the first tick at or after its hold.
    target.m_colour = 0x222222;
    queue->MarkLocal({6, key, 0});
    const std::uint64_t localAt = now;
    // Stops one step short of the end of the hold. With the local change at 1020 the loop ticks at
    // 1040 up to 1500, and the tick after it lands on 1520 exactly, which shows that the boundary
    // itself counts as ended.
    while (now + 20 < localAt + 500) {
        Tick();
        ASSERT_EQ(queue->GetSize(), 1u);
    }
    Tick(localAt + 500 - now);
    EXPECT_EQ(queue->GetSize(), 0u);
    EXPECT_EQ(target.m_colour, 0x222222u);

    // 3 and 4: server updates while held wait for the hold, which another local change pushes on.
    queue->MarkLocal({6, key, 0});
    const std::uint64_t firstLocal = now;
    Tick(100);
    Server(6, key, ScriptValue(0x333333));
    Tick(100);
    // Made at 1720, this moves the end of the hold from 2020 to 2220. The loop below passes 2020,
    // so it would fail if the first hold still decided.
    queue->MarkLocal({6, key, 0});
    const std::uint64_t secondLocal = now;
    // Replaces the waiting 0x333333, which therefore never reaches the component.
    Server(6, key, ScriptValue(0x444444));
    while (now + 20 < secondLocal + 500) {
        Tick();
        ASSERT_EQ(target.m_colour, 0x222222u) << "at " << now - firstLocal << " ms";
    }
    Tick(secondLocal + 500 - now);
    EXPECT_EQ(target.m_colour, 0x444444u);
    EXPECT_EQ(queue->GetSize(), 0u);
}

TEST_F(PendingUpdateQueueTest, TwoServerUpdatesInATickApplyOnceWithTheSecondValues)
{
    bool created = false;
    queue->Find(1, 7, &created);
    EXPECT_TRUE(created);
    // The inner Find runs first and clears created, because the record from the call above already
    // exists.
    queue->Mark(queue->Find(1, 7, &created), true);
    EXPECT_FALSE(created);
    Server(1, 7, ScriptValue(1));
    Server(1, 7, ScriptValue(2));
    EXPECT_EQ(queue->GetSize(), 1u);
    Tick();
    EXPECT_EQ(ClientInt(7), 2);
    // A single entry shows that the two updates led to one write, not to two writes that happen to
    // end on the same value.
    EXPECT_EQ(RingIds(1), std::vector<std::int32_t>{7});
}

TEST_F(PendingUpdateQueueTest, ServerThenLocalInOneTickAppliesAfterTheHold)
{
    Server(1, 8, ScriptValue(5));
    // Moves a record that was already due to the held side. Its server value is kept and applied
    // when the hold ends.
    queue->MarkLocal({1, 8, 0});
    const std::uint64_t localAt = now;
    while (now + 20 < localAt + 500) {
        Tick();
        ASSERT_EQ(ClientInt(8), -999);
    }
    Tick(localAt + 500 - now);
    EXPECT_EQ(ClientInt(8), 5);
}

// Ready records go first, then held ones whose hold ended, each in the order their keys were first
// recorded (not by id).
TEST_F(PendingUpdateQueueTest, ReadyBeforeHeldEachInFirstRecordOrder)
{
    queue->MarkLocal({1, 30, 0});  // held, never updated by the server: erased silently
    queue->MarkLocal({1, 31, 0});
    queue->MarkLocal({1, 29, 0});
    // Moves the clock without applying, so the holds, which end at 1500, and the new server
    // updates all meet in the single tick at 1500.
    now += 490;
    Server(1, 21, ScriptValue(1));
    Server(1, 20, ScriptValue(1));
    // Id 29 gets its server value before 31, yet 31 is expected first, because its local change
    // was recorded first.
    Server(1, 29, ScriptValue(1));
    Server(1, 31, ScriptValue(1));
    Tick(10);
    EXPECT_EQ(RingIds(1), (std::vector<std::int32_t>{21, 20, 31, 29}));
    EXPECT_EQ(queue->GetSize(), 0u);
}

TEST_F(PendingUpdateQueueTest, ClientVariablesWaitForTheirDefinition)
{
    // Variable 99 has no definition yet. Its record stays in the queue and is tried again on later
    // ticks, while the string for variable 50 goes through on the first one.
    Server(1, 99, ScriptValue(4));
    queue->SetVarString(true, definitions.vars[{2, 50}], "text");
    for (int tick = 0; tick < 3; ++tick) {
        Tick();
        EXPECT_EQ(queue->GetSize(), 1u);
    }
    definitions.AddVar(2, 99, 0);
    Tick();
    EXPECT_EQ(ClientInt(99), 4);
    EXPECT_EQ(RingIds(1), std::vector<std::int32_t>{99});
    EXPECT_EQ(RingIds(2), std::vector<std::int32_t>{50});
    EXPECT_EQ(clientVariables.Find(50)->GetString(), "text");
    EXPECT_EQ(queue->GetSize(), 0u);
}

// A client-varbit update while a script's change of the variable is held starts from the value in
// the client-variable storage (varbit 0: bits 3..5 of variable 0).
TEST(PendingUpdateQueueVarbitTest, StartsFromTheStoredValueWhileAScriptChangeIsHeld)
{
    LoadedDefinitionWorld world;
    world.Load();
    const shared_ptr<config::VarBitType> varbit = world.Varbit0();
    ASSERT_TRUE(varbit && varbit->GetBaseVariable());
    PlainVarStore clientVariables;
    std::uint64_t now = 1000;
    {
        // The inner scope destroys the queue before the world is unloaded.
        PendingUpdateQueue queue([&now] { return now; });
        queue.SetClientVariables(&clientVariables);
        // Bits 3 to 5 of 0x1003 are clear. Writing 5 there adds 5 << 3 = 0x28 and gives 0x102B,
        // with the other bits kept.
        clientVariables.SetValue(varbit->GetBaseVariable(), ScriptValue(0x1003));
        queue.MarkLocal({1, 0, 0});
        queue.SetVarbit(varbit, 5);
        queue.SetVarbit(varbit, 8);  // does not fit in three bits: unchanged
        // An empty varbit is ignored and must neither fail nor make a record.
        queue.SetVarbit({}, 1);
        const PendingUpdate* record = queue.FindExisting({1, 0, 0});
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->value1.GetInt32(), 0x102B);
        // The record carries a server value but still counts as held, because the earlier local
        // change decides when it may be applied.
        EXPECT_TRUE(record->fromServer);
        EXPECT_EQ(queue.GetHeldCount(), 1u);
        EXPECT_EQ(queue.GetReadyCount(), 0u);
    }
    world.Unload();
}

// One row of the table below. update runs before the shared tick and check after it. Both receive
// the fixture, so they see the state rebuilt for their own row.
struct KindCase {
    const char* name;
    std::function<void(PendingUpdateQueueTest&)> update;
    std::function<void(PendingUpdateQueueTest&)> check;
};

TEST_F(PendingUpdateQueueTest, KindsApplyToTheirComponents)
{
    using T = PendingUpdateQueueTest;
    const auto i = [](std::int32_t v) { return ScriptValue(v); };
    const std::vector<KindCase> cases = {
        {"3 on input", [&](T& t) { t.Server(3, Packed(11), ScriptValue(std::string_view("typed"))); },
         [](T& t) {
             // Type 11 has text fields too, so the empty text on the next line shows that the
             // value went through SetInputText alone.
             EXPECT_EQ(t.targets.inputTexts[t.components[11].Get()], std::vector<std::string>{"typed"});
             EXPECT_EQ(t.targets.texts[t.components[11].Get()].text, "");
         }},
        {"3 on text", [&](T& t) { t.Server(3, Packed(2), ScriptValue(std::string_view("label"))); },
         [](T& t) { EXPECT_EQ(t.targets.texts[t.components[2].Get()].text, "label"); }},
        {"3 on graphic", [&](T& t) { t.Server(3, Packed(3), ScriptValue(std::string_view("no"))); },
         [](T& t) {
             EXPECT_EQ(t.targets.texts.count(t.components[3].Get()), 0u);
             EXPECT_TRUE(t.targets.inputTexts.empty());
         }},
        {"4 with pending build",
         [&](T& t) {
             t.Model().pendingBuild = true;
             t.Server(4, Packed(4), i(77), i(3), {});
         },
         [](T& t) {
             EXPECT_EQ(t.Model().modelId, 77);
             EXPECT_EQ(t.Model().modelType, 3);
             EXPECT_EQ(t.Model().modelHash, -1);
             // A new model invalidates fully, while a new animation in the next case passes false.
             EXPECT_EQ(t.Model().invalidations, std::vector<bool>{true});
             EXPECT_FALSE(t.Model().pendingBuild);
         }},
        {"5 changed, then the same",
         [&](T& t) {
             t.Server(5, Packed(4), i(12));
             // Applies the first update, so that the second one meets an animation that is already
             // 12. The single invalidation in the check shows that an equal value is skipped.
             t.Tick();
             t.Server(5, Packed(4), i(12));
         },
         [](T& t) {
             EXPECT_EQ(t.Model().animation, 12);
             EXPECT_EQ(t.Model().invalidations, std::vector<bool>{false});
         }},
        {"5 on a graphic", [&](T& t) { t.Server(5, Packed(3), i(12)); },
         [](T& t) { EXPECT_EQ(t.targets.models.count(t.components[3].Get()), 0u); }},
        {"7", [&](T& t) { t.Server(7, Packed(9), i(1)); },
         [](T& t) { EXPECT_EQ(t.loaded->m_components[9].hidden, 1); }},
        {"8 without an object", [&](T& t) { t.Server(8, Packed(4), i(10), i(20), i(600)); },
         [](T& t) {
             EXPECT_EQ(t.Model().angleX, 10);
             EXPECT_EQ(t.Model().angleY, 20);
             EXPECT_EQ(t.Model().zoom, 600);
         }},
        {"8 object size",
         [&](T& t) {
             t.components[4]->m_graphicId = 5;
             // With both sizes set the object size wins. The results of this case and the next fit
             // 600 * 32 / size: 64 gives 300 here, and 16 gives 1200 there.
             t.Model().objectSize = 64;
             t.Model().baseSize = 16;
             t.Server(8, Packed(4), i(0), i(0), i(600));
         },
         [](T& t) { EXPECT_EQ(t.Model().zoom, 300); }},
        {"8 base size",
         [&](T& t) {
             t.components[4]->m_graphicId = 5;
             t.Model().baseSize = 16;
             t.Server(8, Packed(4), i(0), i(0), i(600));
         },
         [](T& t) { EXPECT_EQ(t.Model().zoom, 1200); }},
        {"9", [&](T& t) { t.Server(9, Packed(5), i(44), i(-5)); },
         [](T& t) {
             EXPECT_EQ(t.components[5]->m_graphicId, 44);
             EXPECT_EQ(t.components[5]->m_graphicSource, -5);
         }},
        {"10", [&](T& t) { t.Server(10, Packed(4), i(1), i(2), i(3)); },
         [](T& t) {
             EXPECT_EQ(t.Model().offsetX, 1);
             EXPECT_EQ(t.Model().offsetY, 2);
             EXPECT_EQ(t.Model().angleZ, 3);
         }},
        {"11 notifies only on change",
         [&](T& t) {
             // Starts from a mode other than 0, so that the reset to 0 counts as a change and
             // sends a notice.
             t.components[7]->m_xMode = 2;
             t.Server(11, Packed(7), i(0), i(40));
         },
         [](T& t) {
             const StubComponent& moved = *t.components[7];
             EXPECT_EQ(moved.m_xMode, 0);
             EXPECT_EQ(moved.m_x, 0);
             EXPECT_EQ(moved.m_y, 40);
             EXPECT_EQ(t.parent->m_layoutNotices, 2);  // x mode and y; y mode and x stayed
         }},
        {"12", [&](T& t) { t.Server(12, Packed(0), i(70)); },
         [](T& t) { EXPECT_EQ(t.container->m_scrollY, 70); }},
        {"12 on no container", [&](T& t) { t.Server(12, Packed(6), i(70)); },
         [](T& t) { EXPECT_EQ(t.queue->GetSize(), 0u); }},
        {"13", [&](T& t) { t.Server(13, Packed(8), i(91)); },
         [](T& t) {
             EXPECT_EQ(t.targets.graphics[t.components[8].Get()].spriteId, 91);
             EXPECT_EQ(t.targets.graphics[t.components[8].Get()].cacheKey, -1);
         }},
        {"15", [&](T& t) { t.Server(15, Packed(9), i(495)); },
         [](T& t) { EXPECT_EQ(t.targets.texts[t.components[9].Get()].fontId, 495); }},
        {"17 and 18 slots apart",
         [&](T& t) {
             t.queue->SetRecolour(true, Packed(4), 1, 100, 200);
             t.queue->SetRecolour(true, Packed(4), 2, 300, 400);
             t.queue->SetRetexture(true, Packed(4), 1, 5, 6);
             // The slot is part of the key, and recolours and retextures are separate kinds, so
             // three changes to one component make three records.
             EXPECT_EQ(t.queue->GetSize(), 3u);
         },
         [](T& t) {
             EXPECT_EQ(t.Model().recolours[1], std::make_pair(std::uint16_t{100}, std::uint16_t{200}));
             EXPECT_EQ(t.Model().recolours[2], std::make_pair(std::uint16_t{300}, std::uint16_t{400}));
             EXPECT_EQ(t.Model().retextures[1], std::make_pair(std::uint16_t{5}, std::uint16_t{6}));
         }},
        {"19, 20 and 21",
         [&](T& t) {
             // Type 8 has both text and graphic fields. The exact comparisons show that 0x01 was
             // cleared in the text flags, and that a value of 7 acts as a plain on switch, leaving
             // one bit and not its own digits.
             t.targets.texts[t.components[8].Get()].flags = 0x01;
             t.Server(19, Packed(8), i(0));
             t.Server(21, Packed(8), i(1));
             t.Server(20, Packed(8), i(7));
         },
         [](T& t) {
             EXPECT_EQ(t.targets.texts[t.components[8].Get()].flags, 0x04);
             EXPECT_EQ(t.targets.graphics[t.components[8].Get()].flags, 0x10);
         }},
        {"22", [&](T& t) { t.Server(22, Packed(5), i(3), ScriptValue(std::int64_t{1} << 40)); },
         [](T& t) { EXPECT_EQ(t.components[5]->m_graphicSource, std::int64_t{1} << 40); }},
        {"6 with a text value", [&](T& t) { t.Server(6, Packed(6), ScriptValue(std::string_view("red"))); },
         [](T& t) { EXPECT_EQ(t.components[6]->m_colour, 0xffffffu); }},
        {"missing component", [&](T& t) { t.Server(6, Packed(23), i(1)); },
         [](T& t) { EXPECT_EQ(t.queue->GetSize(), 0u); }},
    };
    for (const KindCase& kind : cases) {
        SCOPED_TRACE(kind.name);
        // The framework has already run SetUp once, so each row tears down first. After the last
        // row one built state is left for the framework's own TearDown.
        TearDown();
        SetUp();
        kind.update(*this);
        Tick();
        kind.check(*this);
        // Holds for each row, whether or not the update had an effect.
        EXPECT_EQ(queue->GetSize(), 0u);
    }
}

TEST_F(PendingUpdateQueueTest, WalkDestination)
{
    // Off the map: every marker fades, the destination shows -1.
    queue->SetDestination(true, -1, -1, 0, 0, 0, 0, 0);
    Tick();
    EXPECT_EQ(targets.destination.x, -1);
    EXPECT_EQ(targets.destination.z, -1);
    EXPECT_EQ(targets.markers.calls, std::vector<std::string>{"fade"});

    // A tile: no marker takes it, so they fade and one is made at the tile's centre.
    targets.markers.calls.clear();
    queue->SetDestination(true, 3200, 1600, 7, 1, 10, 20, 1);
    Tick();
    EXPECT_EQ(targets.destination.x, 3200);
    EXPECT_EQ(targets.destination.z, 1600);
    EXPECT_TRUE(targets.destination.shown);
    EXPECT_EQ(targets.markers.calls, (std::vector<std::string>{"retarget", "fade", "create"}));
    // The key passed to the markers is 64 bits wide, with 1 in the high half and 7 in the low
    // half.
    EXPECT_EQ(targets.markers.retargetValue, (std::int64_t{1} << 32) | 7);
    EXPECT_EQ(targets.markers.target.level, 2);
    // The centre is 256 units in from the tile's corner on both axes: 3200 + 256 = 3456 and 1600 +
    // 256 = 1856.
    EXPECT_EQ(targets.markers.target.x, 3456.0f);
    EXPECT_EQ(targets.markers.target.z, 1856.0f);
    EXPECT_TRUE(targets.markers.createdEmpty);
    EXPECT_EQ(targets.markers.createValue, -1);

    // A marker that takes the target, or a disabled list, makes none.
    for (const bool takes : {true, false}) {
        targets.markers.calls.clear();
        targets.markers.takes = takes;
        // In the second round the retarget is refused, yet neither a fade nor a create follows.
        // The enabled flag holds back the fallback but not the retarget itself.
        targets.markers.enabled = false;
        queue->SetDestination(true, 10, 10, 0, 0, 0, 0, 0);
        Tick();
        EXPECT_EQ(targets.markers.calls, std::vector<std::string>{"retarget"});
    }
}

TEST_F(PendingUpdateQueueTest, AcknowledgementGoesOutInGameStatesWhenAConnectionIsUp)
{
    struct Case {
        std::int32_t state;
        bool connected;
        bool sent;
    };
    const Case cases[] = {{10, true, false}, {20, true, true}, {23, true, true}, {30, true, true},
                          {30, false, false}, {35, true, false}};
    // Mirrors the queue's own count, which also grows in rows where nothing can be sent. The
    // second row therefore sends 2, not 1.
    std::uint32_t counter = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        targets.sent.clear();
        targets.mainState = c.state;
        targets.connected = c.connected;
        queue->AddAcknowledgement();
        ++counter;
        Tick();
        if (!c.sent) {
            EXPECT_TRUE(targets.sent.empty());
            EXPECT_TRUE(queue->IsAcknowledgementPending());
            continue;
        }
        ASSERT_EQ(targets.sent.size(), 1u);
        EXPECT_EQ(targets.sent[0], (std::vector<std::uint8_t>{0, 0, 0, static_cast<std::uint8_t>(counter)}));
        EXPECT_FALSE(queue->IsAcknowledgementPending());
        // Nothing new was added, so a second tick must not repeat the message.
        Tick();
        EXPECT_EQ(targets.sent.size(), 1u);
    }
    // A connection that comes back sends what was pending; big-endian.
    for (int n = 0; n < 0x100; ++n)
        queue->AddAcknowledgement();
    targets.connected = true;
    targets.mainState = 20;
    targets.sent.clear();
    Tick();
    ASSERT_EQ(targets.sent.size(), 1u);
    EXPECT_EQ(targets.sent[0], (std::vector<std::uint8_t>{0, 0, 1, static_cast<std::uint8_t>(counter)}));
}

TEST_F(PendingUpdateQueueTest, MainStateChangeEmptiesUnlessItTouchesState35)
{
    for (const auto& [from, to, kept] : {std::tuple{30, 35, true}, {35, 30, true}, {30, 10, false}, {20, 30, false}}) {
        SCOPED_TRACE(::testing::Message() << from << " -> " << to);
        // Each round starts with one ready and one held record, so both sets are checked for being
        // kept or emptied together.
        Server(1, 3, ScriptValue(1));
        queue->MarkLocal({6, Packed(6), 0});
        queue->AddAcknowledgement();
        queue->OnMainStateChanged(from, to);
        EXPECT_EQ(queue->GetSize(), kept ? 2u : 0u);
        EXPECT_EQ(queue->GetReadyCount() + queue->GetHeldCount(), kept ? 2u : 0u);
        EXPECT_EQ(queue->IsAcknowledgementPending(), kept);
        EXPECT_EQ(queue->GetAcknowledgementCounter() == 0, !kept);
        // Empties the queue after rounds that kept their records, so the next round starts from
        // nothing.
        queue->OnMainStateChanged(20, 30);
    }
    // The sequence keeps counting: a record made now still orders after older ones.
    bool created = false;
    const std::uint32_t sequence = queue->Find(1, 4, &created).sequence;
    EXPECT_TRUE(created);
    // Four rounds made two new records each, so eight sequence numbers are used up. A smaller
    // number here would mean that emptying had restarted the count.
    EXPECT_GE(sequence, 8u);
}

// Past the inline room the map, the records and the sets grow onto the heap and stay correct;
// within it nothing grows.
TEST_F(PendingUpdateQueueTest, GrowsPastItsRoomAndErasesCleanly)
{
    // Each step adds 1 to the interface part of the id, so the keys are distinct and none leads to
    // a component. The tick below drops them all.
    for (std::int32_t id = 0; id < static_cast<std::int32_t>(PendingUpdateQueue::kSetRoom); ++id)
        Server(6, Packed(23) + id * 0x10000, ScriptValue(id));
    EXPECT_FALSE(queue->HasAllocated());
    Tick();
    EXPECT_EQ(queue->GetSize(), 0u);

    constexpr std::int32_t kMany = 5000;
    // Find alone makes records that are neither ready nor held. Apply passes over them, which is
    // why the odd ids survive it.
    for (std::int32_t id = 0; id < kMany; ++id)
        queue->Find(7, id);
    for (std::int32_t id = 0; id < kMany; id += 2)
        queue->MarkLocal({7, id, 0});
    EXPECT_TRUE(queue->HasAllocated());
    EXPECT_EQ(queue->GetHeldCount(), static_cast<std::size_t>(kMany / 2));
    // Lands exactly on the end of the hold for the even ids, which have no server value and are
    // erased without effect.
    now += 500;
    queue->Apply();
    EXPECT_EQ(queue->GetSize(), static_cast<std::size_t>(kMany / 2));
    // Looks up each key, not just the total, because erasing half of a grown map must leave the
    // other half findable.
    for (std::int32_t id = 0; id < kMany; ++id)
        ASSERT_EQ(queue->FindExisting({7, id, 0}) != nullptr, id % 2 == 1) << id;
    std::vector<PendingUpdateKey> odd;
    for (std::int32_t id = 1; id < kMany; id += 2)
        odd.push_back({7, id, 0});
    // Erases by key without Apply, which would never remove these unmarked records.
    queue->EraseKeys(odd);
    EXPECT_EQ(queue->GetSize(), 0u);
    for (std::int32_t id = 0; id < kMany; ++id)
        ASSERT_EQ(queue->FindExisting({7, id, 0}), nullptr);
}

}  // namespace
}  // namespace kor::game::testing
