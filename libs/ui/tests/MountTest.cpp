#include "ui/SubInterfaceMount.h"

#include "core/testing/CapturedLog.h"
#include "ui/InterfaceManager.h"
#include "ui/components/ComponentFactory.h"
#include "ui/components/models/ModelComponent.h"
#include "ui/components/models/testing/ModelFakes.h"
#include "ui/testing/ManagerFixture.h"

#include <gtest/gtest.h>

namespace kor::ui {
namespace {

using testing::LayerRecord;
using testing::ToyRecord;

constexpr std::int32_t kRoot = 51;
constexpr std::int32_t kA = 52;
constexpr std::int32_t kB = 53;
constexpr std::int32_t kC = 54;
constexpr std::uint8_t kHook41 = 41;

kor::shared_ptr<SubInterfaceMount> MakeMount(std::int32_t interfaceId, std::int32_t parentId, std::int32_t type = 1,
                                             bool byScript = false)
{
    return kor::MakeShared<SubInterfaceMount>(interfaceId, parentId, type, byScript);
}

class MountTest : public testing::ManagerFixture {
protected:
    MountTest()
    {
        // Root: layer 0 holding layer 1 and toy 2; each mounted interface: layer 0 holding toy 1.
        AddInterface(kRoot, {LayerRecord(), LayerRecord(0), ToyRecord(4, 0)});
        for (std::int32_t id : {kA, kB, kC})
            AddInterface(id, {LayerRecord(), ToyRecord(4, 0)});
        OpenRoot(kRoot);
        m_manager->SetMessageSink(&m_messages);
        m_hooks.m_runs.clear();
        m_hooks.m_loads.clear();
    }
    static std::int32_t Id(std::int32_t interfaceId, std::int32_t index) { return interfaceId << 16 | index; }
    kor::shared_ptr<Component> Get(std::int32_t interfaceId, std::int32_t index)
    {
        return m_manager->GetInterfaceList().FindComponent(Id(interfaceId, index));
    }
    // The packed ids hook 41 ran on, in order.
    std::vector<std::int32_t> Hook41Runs() const
    {
        std::vector<std::int32_t> ids;
        for (const auto& run : m_hooks.m_runs)
            if (run.hook == kHook41)
                ids.push_back(static_cast<std::int32_t>(run.key));
        return ids;
    }

    testing::RecordingMessageSink m_messages;
};

TEST_F(MountTest, ServerMountsRunLoadHooksAndRaise41OnTheRootChildrenFirst)
{
    for (std::int32_t index : {0, 1, 2})
        GiveHook(*Root(static_cast<std::size_t>(index)), kHook41);
    ASSERT_TRUE(m_manager->OpenSubInterface(MakeMount(kA, Id(kRoot, 1)), false));
    GiveHook(*Get(kA, 0), kHook41);
    GiveHook(*Get(kA, 1), kHook41);
    ASSERT_EQ(m_hooks.m_loads.size(), 1u);
    EXPECT_EQ(m_hooks.m_loads[0].interfaceId, kA);
    EXPECT_EQ(m_hooks.m_loads[0].budget, HookRunner::kLoadHookBudget);
    EXPECT_EQ(Hook41Runs(), (std::vector<std::int32_t>{Id(kRoot, 0), Id(kRoot, 1), Id(kRoot, 2)}));
    // A mounted interface's components run before the container it hangs under.
    m_hooks.m_runs.clear();
    EXPECT_TRUE(m_manager->RaiseHookOnInterface(kRoot, kHook41));
    EXPECT_EQ(Hook41Runs(), (std::vector<std::int32_t>{Id(kRoot, 0), Id(kA, 0), Id(kA, 1), Id(kRoot, 1), Id(kRoot, 2)}));
    EXPECT_FALSE(m_manager->RaiseHookOnInterface(999, kHook41));
    // The mounted interface is laid out inside its parent.
    EXPECT_EQ(Get(kA, 0)->m_width, Root(1)->m_width);

    // Reopening A under the parent showing A keeps it loaded and runs its load hooks again.
    const kor::shared_ptr<Component> before = Get(kA, 1);
    ASSERT_TRUE(m_manager->OpenSubInterface(MakeMount(kA, Id(kRoot, 1)), false));
    EXPECT_EQ(Get(kA, 1).Get(), before.Get());
    EXPECT_EQ(m_hooks.m_loads.size(), 2u);
    // Another interface under that parent unloads A.
    ASSERT_TRUE(m_manager->OpenSubInterface(MakeMount(kB, Id(kRoot, 1)), false));
    EXPECT_NE(m_manager->GetInterfaceList().GetInterface(kA, false)->GetComponent(1).Get(), before.Get());
    EXPECT_EQ(m_manager->m_mounts.size(), 1u);
    EXPECT_EQ(m_manager->FindMount(Id(kRoot, 1))->m_interfaceId, kB);
}

TEST_F(MountTest, ScriptMountsAreQuietAndCloseWithTheirInterface)
{
    GiveHook(*Root(2), kHook41);
    const auto a = MakeMount(kA, Id(kRoot, 1), 5);
    ASSERT_TRUE(m_manager->OpenSubInterface(a, false));
    m_hooks.m_runs.clear();
    m_hooks.m_loads.clear();
    const auto b = MakeMount(kB, Id(kA, 0), SubInterfaceMount::kTypeScript, true);
    const auto c = MakeMount(kC, Id(kA, 1), 1);  // a server mount inside A
    ASSERT_TRUE(m_manager->OpenSubInterface(b, true));
    ASSERT_TRUE(m_manager->OpenSubInterface(c, true));
    EXPECT_TRUE(m_hooks.m_runs.empty());
    EXPECT_TRUE(m_hooks.m_loads.empty());
    EXPECT_EQ(b->m_state, SubInterfaceMount::kStateOpen);
    m_manager->SetComponentEvents(Id(kB, 1), -1, -1, 0x10, 0, false);
    m_manager->SetComponentEvents(Id(kRoot, 2), -1, -1, 0x10, 0, false);

    m_manager->CloseSubInterface(a, true, false);
    EXPECT_EQ(a->m_state, SubInterfaceMount::kStateClosed);
    EXPECT_EQ(b->m_state, SubInterfaceMount::kStateClosed);  // type 3: cascades
    EXPECT_EQ(c->m_state, SubInterfaceMount::kStateOpen);    // other types stay in the table
    EXPECT_EQ(m_manager->m_mounts.size(), 1u);
    EXPECT_TRUE(m_manager->FindMount(Id(kA, 1)));
    // Closing A raises 41 on the root, and so does the cascade of the same close.
    EXPECT_EQ(Hook41Runs(), (std::vector<std::int32_t>{Id(kRoot, 2), Id(kRoot, 2)}));
    EXPECT_EQ(m_manager->FindComponentEvents(*Get(kB, 1)).mask, 0);
    EXPECT_EQ(m_manager->FindComponentEvents(*Root(2)).mask, 0x10);
}

TEST_F(MountTest, ModalMountsCloseQuietlyAfterMessage58)
{
    GiveHook(*Root(2), kHook41);
    m_manager->CloseModalSubInterfaces();
    ASSERT_EQ(m_messages.m_sent.size(), 1u);  // sent with no modal mount open
    EXPECT_EQ(m_messages.m_sent[0].opcode, 58);
    EXPECT_TRUE(m_messages.m_sent[0].body.empty());
    const auto modal = MakeMount(kA, Id(kRoot, 1), SubInterfaceMount::kTypeModal);
    const auto other = MakeMount(kB, Id(kRoot, 0), 1);
    ASSERT_TRUE(m_manager->OpenSubInterface(modal, false));
    ASSERT_TRUE(m_manager->OpenSubInterface(other, false));
    m_hooks.m_runs.clear();
    m_manager->CloseModalSubInterfaces();
    EXPECT_EQ(m_messages.m_sent.size(), 2u);
    EXPECT_EQ(modal->m_state, SubInterfaceMount::kStateClosed);
    EXPECT_FALSE(m_manager->FindMount(Id(kRoot, 1)));
    EXPECT_TRUE(m_manager->FindMount(Id(kRoot, 0)));
    EXPECT_TRUE(m_hooks.m_runs.empty());

    // Moving raises 41; the table follows the mount.
    m_manager->MoveSubInterface(other, Id(kRoot, 1));
    EXPECT_EQ(Hook41Runs(), (std::vector<std::int32_t>{Id(kRoot, 2)}));
    EXPECT_FALSE(m_manager->FindMount(Id(kRoot, 0)));
    EXPECT_EQ(m_manager->FindMount(Id(kRoot, 1)).Get(), other.Get());
    // CloseAll closes every mount.
    m_manager->CloseAll();
    EXPECT_TRUE(m_manager->m_mounts.empty());
    EXPECT_EQ(other->m_state, SubInterfaceMount::kStateClosed);
}

TEST_F(MountTest, ReplacedDynamicChildGetsNo41)
{
    auto& layer = static_cast<LayerBase&>(*Root(1));
    std::vector<kor::shared_ptr<Component>> children;
    for (int i = 0; i < 2; ++i) {
        auto child = kor::MakeShared<testing::ToyComponent>(std::uint8_t{2}, 0);
        child->AttachToParent(Root(1), 6);
        GiveHook(*child, kHook41);
        ASSERT_TRUE(layer.AddDynamicChild({0, child}, true));
        children.emplace_back(child);
    }
    // The first (replaced) child still listed where the walk visits it.
    std::vector<ChildEntry> entries{{0, children[0]}, {0, children[1]}};
    m_manager->RaiseHookOnComponents(entries, kHook41);
    ASSERT_EQ(m_hooks.m_runs.size(), 1u);
    EXPECT_EQ(m_hooks.m_runs[0].component, children[1].Get());
    EXPECT_EQ(m_hooks.m_runs[0].key, std::uint64_t{7} << 32 | std::uint32_t(Id(kRoot, 1)));
}

// A hook-41 script that closes the interface being walked: the walk holds its own handles.
TEST_F(MountTest, ScriptClosingTheWalkedInterfaceIsSafe)
{
    const auto a = MakeMount(kA, Id(kRoot, 1), 1);
    ASSERT_TRUE(m_manager->OpenSubInterface(a, false));
    for (std::int32_t index : {0, 1})
        GiveHook(*Get(kA, index), kHook41);
    GiveHook(*Root(2), kHook41);
    m_hooks.m_onRun = [&](const HookRequest& request) {
        if (request.m_component->m_interfaceId == kA && a->m_state == SubInterfaceMount::kStateOpen)
            m_manager->CloseSubInterface(a, true, true);
    };
    m_hooks.m_runs.clear();
    EXPECT_TRUE(m_manager->RaiseHookOnInterface(kRoot, kHook41));
    EXPECT_EQ(a->m_state, SubInterfaceMount::kStateClosed);
    EXPECT_TRUE(m_manager->m_mounts.empty());
    // The walk goes on over its copy of the closed interface's components.
    EXPECT_EQ(Hook41Runs(), (std::vector<std::int32_t>{Id(kA, 0), Id(kA, 1), Id(kRoot, 2)}));
}

// A hook-41 script that empties the container whose dynamic children are being walked.
TEST_F(MountTest, ScriptClearingTheWalkedChildrenIsSafe)
{
    auto& layer = static_cast<LayerBase&>(*Root(1));
    for (std::uint16_t sub = 0; sub < 4; ++sub) {
        auto child = kor::MakeShared<testing::ToyComponent>(std::uint8_t{2}, 0);
        child->AttachToParent(Root(1), sub);
        GiveHook(*child, kHook41);
        ASSERT_TRUE(layer.AddDynamicChild({0, child}, true));
    }
    m_hooks.m_onRun = [&](const HookRequest&) { layer.ClearDynamicChildren(); };
    EXPECT_TRUE(m_manager->RaiseHookOnInterface(kRoot, kHook41));
    EXPECT_EQ(m_hooks.m_runs.size(), 1u);  // the others were no longer held by their parent
}

// Closing runs hook 41 between the closes of a cascade; a script opening mounts then changes the
// table the close collected from.
TEST_F(MountTest, ScriptsOpeningMountsDuringACascadeAreSafe)
{
    GiveHook(*Root(2), kHook41);
    const auto a = MakeMount(kA, Id(kRoot, 1), 1);
    ASSERT_TRUE(m_manager->OpenSubInterface(a, false));
    const auto b = MakeMount(kB, Id(kA, 0), SubInterfaceMount::kTypeScript, true);
    const auto c = MakeMount(kC, Id(kA, 1), SubInterfaceMount::kTypeScript, true);
    ASSERT_TRUE(m_manager->OpenSubInterface(b, true));
    ASSERT_TRUE(m_manager->OpenSubInterface(c, true));
    std::int32_t runs = 0;
    const auto again = MakeMount(kB, Id(kRoot, 1), 1);
    m_hooks.m_onRun = [&](const HookRequest&) {
        if (++runs != 2)
            return;
        for (std::int32_t i = 0; i < 64; ++i)
            m_manager->OpenSubInterface(MakeMount(kC, Id(kRoot, 100 + i), 1), true);
        // A new mount where the closing one was: it stays.
        m_manager->OpenSubInterface(again, true);
    };
    m_manager->CloseSubInterface(a, true, false);
    EXPECT_EQ(b->m_state, SubInterfaceMount::kStateClosed);
    EXPECT_EQ(c->m_state, SubInterfaceMount::kStateClosed);
    EXPECT_EQ(m_manager->m_mounts.size(), 65u);
    EXPECT_EQ(m_manager->FindMount(Id(kRoot, 1)).Get(), again.Get());
    EXPECT_EQ(again->m_state, SubInterfaceMount::kStateOpen);
}

TEST_F(MountTest, MountsThatWouldHoldThemselvesAreRefused)
{
    ASSERT_TRUE(m_manager->OpenSubInterface(MakeMount(kA, Id(kRoot, 1)), false));
    ASSERT_TRUE(m_manager->OpenSubInterface(MakeMount(kB, Id(kA, 0)), false));
    auto& log = core::testing::CapturedLog::Start();
    EXPECT_FALSE(m_manager->OpenSubInterface(MakeMount(kA, Id(kA, 1)), false));     // its own
    EXPECT_FALSE(m_manager->OpenSubInterface(MakeMount(kA, Id(kB, 1)), false));     // above the parent
    EXPECT_FALSE(m_manager->OpenSubInterface(MakeMount(kRoot, Id(kB, 1)), true));  // the root
    const std::vector<std::string> lines = log.Take();
    ASSERT_EQ(lines.size(), 2u);  // once per interface
    EXPECT_NE(lines[0].find("interface 52 not mounted under 52:1: it would hold itself"), std::string::npos);
    const auto b = m_manager->FindMount(Id(kA, 0));
    m_manager->MoveSubInterface(m_manager->FindMount(Id(kRoot, 1)), Id(kB, 1));  // A under B under A
    EXPECT_TRUE(m_manager->FindMount(Id(kRoot, 1)));
    EXPECT_EQ(m_manager->m_mounts.size(), 2u);
    // Hook raising and layout end.
    EXPECT_TRUE(m_manager->RaiseHookOnInterface(kRoot, kHook41));
    m_client.m_windowUnits = {640, 480};
    m_manager->Update(true);
    EXPECT_EQ(b->m_interfaceId, kB);
}

TEST_F(MountTest, ClearDragRecordKeepsFramesAndSeenFlags)
{
    m_manager->m_dragComponent = Root(2);
    m_manager->m_dragLayer = Root(1);
    m_manager->m_dragInterface = m_manager->GetRootInterface();
    m_manager->m_dragging = true;
    m_manager->m_dragInWindow = true;
    m_manager->m_dragFrames = 7;
    m_manager->m_dragComponentSeen = true;
    m_manager->ClearDragRecord();
    EXPECT_FALSE(m_manager->m_dragComponent.Lock());
    EXPECT_FALSE(m_manager->m_dragLayer.Lock());
    EXPECT_FALSE(m_manager->m_dragInterface.Lock());
    EXPECT_FALSE(m_manager->m_dragging);
    EXPECT_FALSE(m_manager->m_dragInWindow);
    EXPECT_EQ(m_manager->m_dragFrames, 7);
    EXPECT_TRUE(m_manager->m_dragComponentSeen);
}

// Mounting an interface restarts the animations of its models, each from its first frame with its
// loop setting and its sounds stopped; a model without an animation and an interface that is not
// loaded are left alone.
TEST_F(MountTest, MountingRestartsTheModelsOfTheMountedInterface)
{
    constexpr std::int32_t kModels = 55;
    kor::testing::FakeModelSources sources;
    const ComponentCreator previous = RegisterComponentClass(6, nullptr);
    RegisterModelClasses(&sources, nullptr);
    // Model payload: no model id, no flags, no animation id.
    testing::ComponentRecord model = ToyRecord(6, 0);
    model.classData = {0x7f, 0xff, 0, 0x7f, 0xff};
    AddInterface(kModels, {LayerRecord(), model, model});
    const kor::shared_ptr<Interface> loaded = m_manager->GetInterfaceList().GetInterface(kModels, false);
    ASSERT_TRUE(loaded);
    auto& animated = dynamic_cast<ModelComponentBase&>(*loaded->GetComponent(1));
    auto& still = dynamic_cast<ModelComponentBase&>(*loaded->GetComponent(2));
    auto animation = kor::MakeShared<kor::testing::FakeModelAnimation>();
    animation->position.loops = true;
    animated.m_animation = shared_ptr<ModelAnimation>(animation);
    kor::testing::FakeSoundSlots slots;
    slots.playing.resize(2);
    animated.SetSoundSlots(&slots);
    kor::testing::FakeSoundSlots stillSlots;
    stillSlots.playing.resize(1);
    still.SetSoundSlots(&stillSlots);

    ASSERT_TRUE(m_manager->OpenSubInterface(MakeMount(kModels, Id(kRoot, 1)), false));
    EXPECT_EQ(animation->starts, (std::vector<std::pair<std::int64_t, bool>>{{0, true}}));
    EXPECT_TRUE(slots.playing.empty());
    EXPECT_EQ(stillSlots.playing.size(), 1u);

    const std::size_t cached = m_manager->GetInterfaceList().GetCacheSize();
    m_manager->ResetModelAnimations(kC);
    m_manager->ResetModelAnimations(-1);
    EXPECT_EQ(m_manager->GetInterfaceList().GetCacheSize(), cached);
    EXPECT_FALSE(m_manager->GetInterfaceList().FindLoaded(kC));
    m_manager->ResetModelAnimations(kModels);
    EXPECT_EQ(animation->starts.size(), 2u);
    RegisterComponentClass(6, previous);
}

}  // namespace
}  // namespace kor::ui
