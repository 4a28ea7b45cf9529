/*
 * Checks how components get their resolved places and sizes: trees are built from records, opened
 * as the root of a 1280 x 720 window, and compared with boxes worked out by hand. Opening, Update,
 * LayoutSingle and LayoutComponent reach the sizing by different ways, and the tests fix where
 * their margin and hook rules part. Size hooks wait in the manager's request list until an Update
 * runs them, so tests clear the recorded runs after setting up and then count. Other tests cover
 * the margins taken at construction, the component factory, and children given to a layer that was
 * laid out empty.
 */
#include "ui/InterfaceManager.h"
#include "ui/SubInterfaceMount.h"

#include "ui/components/ComponentFactory.h"
#include "ui/components/Layer.h"
#include "ui/testing/ManagerFixture.h"

#include <gtest/gtest.h>

#include <typeinfo>
#include <utility>
#include <vector>

namespace kor::ui {
namespace {

using testing::LayerRecord;
using testing::Placed;
using testing::ToyRecord;

constexpr std::uint8_t kText = 4;
constexpr std::uint8_t kPanelByte = 11;     // toy container, type code 20
constexpr std::uint8_t kPagedByte = 18;     // toy container, type code 22
constexpr std::uint8_t kGroupBoxByte = 23;  // toy container, type code 23
constexpr std::uint8_t kCutsceneByte = 27;  // toy container, type code 7

struct Box {
    std::int32_t x, y, w, h;
    // Compares all four numbers, so one check covers both place and size.
    friend bool operator==(const Box&, const Box&) = default;
};
// The test library finds this operator through the type's namespace and prints a failed box as
// (320, 10, 640 x 700) instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Box& b)
{
    return out << "(" << b.x << ", " << b.y << ", " << b.w << " x " << b.h << ")";
}
// Reads the stored fields rather than GetWidth and GetHeight, which a component may override to
// report another size.
Box BoxOf(const Component& c) { return {c.m_layoutX, c.m_layoutY, c.m_width, c.m_height}; }
// The cast is unchecked, so the argument must be a layer or another container; a plain component
// here would be undefined behaviour.
LayerBase& AsContainer(const kor::shared_ptr<Component>& layer) { return static_cast<LayerBase&>(*layer); }

// Margins are packed one byte to a side: bytes 0 and 2 come off the width, bytes 1 and 3 off the
// height. The place and size are left for Placed to fill in.
testing::ComponentRecord Container(std::uint8_t typeByte, std::uint16_t parent, std::uint32_t margins)
{
    testing::ComponentRecord record;
    record.typeByte = typeByte;
    record.parentIndex = parent;
    record.classData = testing::ToyContainerPayload(margins);
    return record;
}

class InterfaceLayoutTest : public testing::ManagerFixture {
protected:
    // The nested tree of the hand-computed table, as interface 1.
    void AddNestedTree()
    {
        testing::ComponentRecord root = LayerRecord(0xffff, 5 | 6 << 8 | 7 << 16 | 8u << 24);
        testing::ComponentRecord scroller = LayerRecord(0);
        // The content is 1000 wide, while the height of 0 leaves the layer's own 300 in force; the
        // child's y depends on that.
        scroller.classData = testing::LayerPayload(1000, 0, 0);
        testing::ComponentRecord aspect = ToyRecord(kText);
        aspect.aspectWidth = 16;
        aspect.aspectHeight = 9;
        // After the record come pairs of mode and value for width, height, x and y. In the
        // proportional modes 16384 is the whole, so the root's 8192 takes half of 1280. A parent
        // is named by its index in this list.
        AddInterface(1, {
            Placed(root, 2, 8192, 1, 20, 1, 0, 0, 10),
            Placed(ToyRecord(kText, 0), 0, 100, 2, 16384, 2, 8, 0, 0),
            Placed(scroller, 0, 200, 0, 300, 3, 8192, 5, 0),
            Placed(ToyRecord(kText, 2), 1, 100, 0, 50, 4, 8192, 1, -10),
            Placed(aspect, 4, 0, 0, 90, 0, 0, 0, 0),
        });
    }
};

TEST_F(InterfaceLayoutTest, HandComputedNestedTree)
{
    AddNestedTree();
    OpenRoot(1);
    ASSERT_TRUE(m_manager->GetRootInterface());
    // The second box's x is 628 - 100 - 8 = 520. The third takes half of 628 for x and 686 - 300
    // for y. The fourth is 1000 - 100 = 900 wide; its x is the centred (1000 - 900) / 2 plus half
    // of 1000, and its y is (300 - 50) / 2 - 10 = 115. The last width is 90 x 16 / 9 = 160.
    const Box expected[] = {
        {320, 10, 640, 700},   // half the width, centred; parent minus 20
        {520, 0, 100, 686},    // inside 628 x 686 (margins 5, 6, 7, 8): 8 from the far edge
        {314, 386, 200, 300},  // proportional from start and from end
        {550, 115, 900, 50},   // inside the 1000-wide scroll content
        {0, 0, 160, 90},       // 16:9 from the height
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(BoxOf(*Root(i)), expected[i]);
    }
    EXPECT_EQ(m_manager->m_windowWidth, 1280);
    EXPECT_EQ(m_manager->m_windowHeight, 720);
}

TEST_F(InterfaceLayoutTest, SizeHooksOnChangeOrOnAForcedPass)
{
    AddNestedTree();
    OpenRoot(1);
    // The hooks are given after opening, so the layout done while opening is not among the runs
    // counted below.
    for (std::size_t i = 0; i < 5; ++i)
        GiveHook(*Root(i), InterfaceManager::kHookSizeChanged);
    m_hooks.m_runs.clear();

    m_manager->Update(true);  // nothing changed
    EXPECT_TRUE(m_hooks.m_runs.empty());

    m_manager->OnWindowResized();  // a few pixels: the same size in units, yet every hook
    m_manager->Update(true);
    ASSERT_EQ(m_hooks.m_runs.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(m_hooks.m_runs[i].component, Root(i).Get());
        EXPECT_EQ(m_hooks.m_runs[i].hook, 43);
        EXPECT_EQ(m_hooks.m_runs[i].scriptId, 143);
        EXPECT_EQ(m_hooks.m_runs[i].budget, 500000);
    }
    // The key holds the interface id above the low 16 bits and the component's index in them: here
    // component 1 of interface 1.
    EXPECT_EQ(m_hooks.m_runs[1].key, std::uint64_t{1 << 16 | 1});
    // One pass uses the forced flag up; left set, it would run every hook again at the next pass.
    EXPECT_FALSE(m_manager->m_forceRelayout);

    m_hooks.m_runs.clear();
    // The root layer goes from 640 to 500 wide. Its children have fixed widths, or take theirs
    // from the 1000-wide scroll content, so they only move, and a change of place alone runs no
    // hook.
    m_client.m_windowUnits = {1000, 720};  // only the root layer's width changes
    m_manager->Update(true);
    ASSERT_EQ(m_hooks.m_runs.size(), 1u);
    EXPECT_EQ(m_hooks.m_runs[0].component, Root(0).Get());
}

TEST_F(InterfaceLayoutTest, ArrangingContainersGiveEveryChildTheHookEachPass)
{
    // Entry 0 is the panel with entry 1 as its child; entry 2 is an ordinary layer with entry 3 as
    // its child, for comparison.
    AddInterface(2, {
        Placed(Container(kPanelByte, 0xffff, 0), 0, 300, 0, 200, 0, 0, 0, 0),
        Placed(ToyRecord(kText, 0), 0, 10, 0, 10, 0, 0, 0, 0),
        Placed(LayerRecord(0xffff), 0, 50, 0, 50, 0, 0, 0, 0),
        Placed(ToyRecord(kText, 2), 0, 10, 0, 10, 0, 0, 0, 0),
    });
    OpenRoot(2);
    for (std::size_t i = 0; i < 4; ++i)
        GiveHook(*Root(i), InterfaceManager::kHookSizeChanged);
    m_hooks.m_runs.clear();
    // One unit less makes Update lay out again, yet every width and height in this interface is a
    // fixed number, so no size changes.
    m_client.m_windowUnits = {1279, 720};  // sizes stay: only the panel's child gets the hook
    m_manager->Update(true);
    ASSERT_EQ(m_hooks.m_runs.size(), 1u);
    EXPECT_EQ(m_hooks.m_runs[0].component, Root(1).Get());
    // The panel's children are not sized by the pass: the panel arranges them.
    EXPECT_EQ(Root(1)->m_width, 0);

    // A panel that answers false from Relayout stops there.
    static_cast<testing::ToyContainer&>(*Root(0)).m_arranges = false;
    m_hooks.m_runs.clear();
    // The width has to differ once more, or the pass would have nothing to do and the empty log
    // would prove nothing.
    m_client.m_windowUnits = {1278, 720};
    m_manager->Update(true);
    EXPECT_TRUE(m_hooks.m_runs.empty());
}

TEST_F(InterfaceLayoutTest, LayoutEntriesWithoutTheHookQueuesNone)
{
    AddNestedTree();
    OpenRoot(1);
    for (std::size_t i = 0; i < 5; ++i)
        GiveHook(*Root(i), InterfaceManager::kHookSizeChanged);
    m_hooks.m_runs.clear();
    // A forced pass would otherwise give every component its hook, so an empty request list can
    // only come from the false argument. The root still takes half of the 300 passed in.
    m_manager->m_forceRelayout = true;
    m_manager->LayoutEntries(m_manager->GetRootInterface()->m_roots, 300, 300, false);
    EXPECT_TRUE(m_manager->m_hookRequests.empty());
    EXPECT_EQ(Root(0)->m_width, 150);
}

TEST_F(InterfaceLayoutTest, ContentMarginRules)
{
    struct Case {
        const char* name;
        std::uint8_t typeByte;
        std::uint32_t margins;
        ContainerLayoutDefaults defaults;
        Box child;  // of a 100 x 100 child with size mode 1 value 0 (the content box)
    };
    // With every margin byte unset, the group box loses 2 + 4 from its width, leaving 194, and 3 +
    // 5 plus the bands 10 + 6 from its height, leaving 176. The paged defaults carry large bands
    // of 50 to show that they are not taken.
    const ContainerLayoutDefaults groupDefaults{2 | 3 << 8 | 4 << 16 | 5u << 24, 10, 6};
    const ContainerLayoutDefaults pagedDefaults{1 | 1 << 8 | 1 << 16 | 1u << 24, 50, 50};
    // A byte of 255 means unset. A plain layer counts it as 0, while the group box and the paged
    // layer put their default there. In the oversized case 150 + 100 is more than the height of
    // 200, so no vertical margin is taken. In the 8-bit case 200 + 100 = 300 wraps to 44, and 200
    // - 44 leaves 156.
    const Case cases[] = {
        {"layer, unset bytes count 0", 0, 10 | 255 << 8 | 255 << 16 | 20u << 24, {}, {0, 0, 190, 180}},
        {"group box takes its defaults and title bands", kGroupBoxByte, 255 | 255 << 8 | 255 << 16 | 255u << 24,
         groupDefaults, {0, 0, 194, 176}},
        {"group box keeps set bytes", kGroupBoxByte, 20 | 255 << 8 | 255 << 16 | 255u << 24, groupDefaults,
         {0, 0, 176, 176}},
        {"paged layer takes defaults, no title band", kPagedByte, 255 | 0 << 8 | 255 << 16 | 0u << 24, pagedDefaults,
         {0, 0, 198, 200}},
        {"oversized vertical margins keep the full box", 0, 0 | 150 << 8 | 0 << 16 | 100u << 24, {}, {0, 0, 200, 200}},
        {"sums kept to 8 bits", 0, 200 | 0 << 8 | 100 << 16 | 0u << 24, {}, {0, 0, 156, 200}},
        {"cutscene layer lays its content out like a layer", kCutsceneByte, 10 | 10 << 8 | 10 << 16 | 10u << 24, {},
         {0, 0, 180, 180}},
    };
    std::int32_t id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // These defaults are static, so each case writes both; a case with empty ones would
        // otherwise work with the numbers of the case before.
        testing::ToyContainerScope::s_groupBoxDefaults = c.defaults;
        testing::ToyContainerScope::s_pagedLayerDefaults = c.defaults;
        testing::ComponentRecord container =
            c.typeByte == 0 ? LayerRecord(0xffff, c.margins) : Container(c.typeByte, 0xffff, c.margins);
        AddInterface(id, {Placed(container, 0, 200, 0, 200, 0, 0, 0, 0),
                          Placed(ToyRecord(kText, 0), 1, 0, 1, 0, 0, 0, 0, 0)});
        OpenRoot(id);
        ASSERT_TRUE(Root(1));
        EXPECT_EQ(BoxOf(*Root(1)), c.child);
        ++id;
    }
}

TEST_F(InterfaceLayoutTest, LayoutSingleMarginRuleDiffersFromThePass)
{
    struct Case {
        const char* name;
        std::uint32_t margins;
        Box pass;
        Box single;
    };
    // The first case takes 5 + 7 from the width and 6 + 8 from the height in both ways. With one
    // byte unset the pass still takes 5, leaving 95, and LayoutSingle drops all the margins. In
    // the last case 50 + 50 equals the width of 100, so the pass leaves 0 and LayoutSingle the
    // full 100.
    const Case cases[] = {
        {"all four set: the same", 5 | 6 << 8 | 7 << 16 | 8u << 24, {0, 0, 88, 86}, {0, 0, 88, 86}},
        {"one unset: the pass takes the others, LayoutSingle none", 5 | 6 << 8 | 255 << 16 | 8u << 24,
         {0, 0, 95, 86}, {0, 0, 100, 100}},
        {"equal to the size: the pass (>=) takes it, LayoutSingle (>) keeps it", 50 | 0 << 8 | 50 << 16 | 0u << 24,
         {0, 0, 0, 100}, {0, 0, 100, 100}},
    };
    std::int32_t id = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AddInterface(id, {Placed(LayerRecord(0xffff, c.margins), 0, 100, 0, 100, 0, 0, 0, 0),
                          Placed(ToyRecord(kText, 0), 1, 0, 1, 0, 0, 0, 0, 0)});
        OpenRoot(id);
        ASSERT_TRUE(Root(1));
        EXPECT_EQ(BoxOf(*Root(1)), c.pass);
        // Works on the component that the pass has just laid out, with the same record and parent,
        // so a different box comes from the margin rule alone.
        m_manager->LayoutSingle(Root(1), m_manager->GetRootInterface());
        EXPECT_EQ(BoxOf(*Root(1)), c.single);
        ++id;
    }
    // A root lays out against the window; no hook is queued.
    GiveHook(*Root(0), InterfaceManager::kHookSizeChanged);
    // Mode 1 with value 0 takes the whole parent, which for a root is the 1280-wide window. The
    // width really changes and the hook is present, yet the request list stays empty.
    Root(0)->m_widthMode = 1;
    Root(0)->m_widthValue = 0;
    m_manager->LayoutSingle(Root(0), m_manager->GetRootInterface());
    EXPECT_EQ(Root(0)->m_width, 1280);
    EXPECT_TRUE(m_manager->m_hookRequests.empty());
}

// A root of a mounted interface lays out against the container it is mounted under, unless the
// interface was made by a script.
TEST_F(InterfaceLayoutTest, LayoutSingleFindsAMountedRootsParentThroughItsMount)
{
    AddInterface(40, {Placed(LayerRecord(), 0, 1280, 0, 720, 0, 0, 0, 0),
                      Placed(LayerRecord(0), 0, 200, 0, 120, 0, 0, 0, 0)});
    AddInterface(41, {Placed(ToyRecord(kText), 1, 0, 1, 0, 0, 0, 0, 0)});
    OpenRoot(40);
    // The mount names component 1 of interface 40, which is the 200 x 120 layer, so the mounted
    // root should fill exactly that box.
    ASSERT_TRUE(m_manager->OpenSubInterface(kor::MakeShared<SubInterfaceMount>(41, 40 << 16 | 1, 1, false), false));
    const kor::shared_ptr<Interface> mounted = m_manager->GetInterfaceList().GetInterface(41, false);
    ASSERT_TRUE(mounted);
    const kor::shared_ptr<Component> root = mounted->GetComponent(0);
    // Wiped so that the box checked below cannot be left over from the layout done while opening.
    root->m_width = root->m_height = 0;
    m_manager->LayoutSingle(root, mounted);
    EXPECT_EQ(BoxOf(*root), (Box{0, 0, 200, 120}));
    // With the flag set the mount is ignored, and the same root takes the window's size.
    mounted->m_scriptFlag = true;
    m_manager->LayoutSingle(root, mounted);
    EXPECT_EQ(BoxOf(*root), (Box{0, 0, 1280, 720}));
}

TEST_F(InterfaceLayoutTest, ViewportMarginsAreTheMarginsOfEveryResolveSize)
{
    m_client.m_viewportMargins = {3, 4, 5, 6};
    m_manager->OnWindowResized();
    AddInterface(30, {Placed(ToyRecord(kText), 0, 100, 0, 100, 0, 10, 0, 10)});
    m_manager->SetRootInterface(30);
    m_manager->OpenRootInterface();
    ASSERT_TRUE(Root(0));
    // Set on the component that is already open, so it takes effect with the ResizeRoot that
    // follows.
    Root(0)->m_subtractParentMargins = true;
    m_manager->ResizeRoot();
    // Left 3 and top 4 move the place from (10, 10) to (13, 14). The width loses 3 + 5 and the
    // height 4 + 6, which leaves 92 x 90.
    EXPECT_EQ(BoxOf(*Root(0)), (Box{13, 14, 92, 90}));
}

TEST_F(InterfaceLayoutTest, ResetMarginsTakesTheConvertedMarginsAndLaysOutOnceMore)
{
    m_client.m_viewportMargins = {3, 4, 5, 6};
    m_manager->OnWindowResized();
    AddInterface(30, {Placed(ToyRecord(kText), 0, 100, 0, 100, 0, 10, 0, 10)});
    m_manager->SetRootInterface(30);
    m_manager->OpenRootInterface();
    ASSERT_TRUE(Root(0));
    Root(0)->m_subtractParentMargins = true;
    GiveHook(*Root(0), InterfaceManager::kHookSizeChanged);
    // This pass settles the flag set above, so that the next one finds nothing changed and the log
    // can be shown to stay empty.
    m_manager->Update(true);
    m_hooks.m_runs.clear();
    m_manager->Update(true);  // nothing changed
    EXPECT_TRUE(m_hooks.m_runs.empty());

    // The client converts margins of 0 (here to none at all) each time the window asks.
    m_client.m_viewportMargins = {};
    // Takes the new margins and only asks for a layout; the component keeps its old box until the
    // next Update.
    m_manager->ResetMargins();
    EXPECT_TRUE(m_manager->m_forceRelayout);
    m_manager->Update(true);  // the same window size, laid out again
    EXPECT_EQ(m_hooks.m_runs.size(), 1u);
    EXPECT_FALSE(m_manager->m_forceRelayout);
    // Without margins the place and size are those of the record again.
    EXPECT_EQ(BoxOf(*Root(0)), (Box{10, 10, 100, 100}));

    m_client.m_viewportMargins = {1, 2, 3, 4};
    // The stored margins are new right after the call, with no Update in between.
    m_manager->ResetMargins();
    EXPECT_EQ(m_manager->m_viewportOffset.left, 1);
    EXPECT_EQ(m_manager->m_viewportOffset.bottom, 4);
}

// A manager made with a main window starts with the client's converted margins and no relayout
// asked for; without one its margins stay 0.
TEST_F(InterfaceLayoutTest, ConstructionTakesTheConvertedMarginsOnlyWithAWindow)
{
    m_client.m_viewportMargins = {3, 4, 5, 6};
    for (const bool window : {true, false}) {
        m_client.m_hasWindow = window;
        // A second manager beside the fixture's, sharing its client, hooks and records. It ends
        // with each round, so the clock function, which holds the fixture's address, does not
        // outlive it.
        InterfaceManager manager(m_client, m_hooks, m_records, &m_resources, [this] { return m_now; });
        EXPECT_EQ(manager.m_viewportOffset.left, window ? 3 : 0);
        EXPECT_EQ(manager.m_viewportOffset.top, window ? 4 : 0);
        EXPECT_EQ(manager.m_viewportOffset.right, window ? 5 : 0);
        EXPECT_EQ(manager.m_viewportOffset.bottom, window ? 6 : 0);
        EXPECT_FALSE(manager.m_forceRelayout);
    }
}

// Interfaces are built through the manager's factory, which makes what CreateComponent makes for the
// type byte and content kind (with the manager as the components' environment).
TEST_F(InterfaceLayoutTest, TheFactoryMakesWhatCreateComponentMakes)
{
    const ComponentFactoryCallback& factory = m_manager->GetInterfaceList().GetFactory();
    ASSERT_TRUE(factory);
    for (const std::uint8_t typeByte : {kText, kPanelByte, std::uint8_t{0x7F}}) {
        SCOPED_TRACE(static_cast<int>(typeByte));
        const kor::shared_ptr<Component> made = factory(typeByte, 0);
        const kor::shared_ptr<Component> direct = CreateComponent(ComponentEnvironment{m_manager.get(), nullptr}, typeByte, 0);
        // Both sides may make nothing for a byte; they then agree, and there is no type left to
        // compare.
        ASSERT_EQ(static_cast<bool>(made), static_cast<bool>(direct));
        if (made) {
            // Applied to the objects and not to the pointers, so typeid gives the type actually
            // made. It needs pointers that are not null, hence the check around it.
            EXPECT_EQ(typeid(*made), typeid(*direct));
        }
    }
}

TEST_F(InterfaceLayoutTest, DynamicChildrenLayingThemselvesOut)
{
    AddInterface(40, {Placed(LayerRecord(), 0, 300, 0, 200, 0, 0, 0, 0),
                      Placed(Container(kPanelByte, 0xffff, 0), 0, 100, 0, 100, 0, 0, 0, 0)});
    OpenRoot(40);
    auto& layer = static_cast<LayerBase&>(*Root(0));
    auto child = kor::MakeShared<testing::ToyComponent>(std::uint8_t{2}, 0);
    // The link to the parent and the entry in its list are made separately. The link is what gives
    // the child a size to be laid out against, as the orphan at the end shows.
    child->AttachToParent(Root(0), 5);
    // Mode 1 takes the value from the parent's width: 300 - 50 = 250.
    child->m_widthMode = 1;
    child->m_widthValue = 50;
    ASSERT_TRUE(layer.AddDynamicChild({0, child}, true));
    GiveHook(*child, InterfaceManager::kHookSizeChanged);
    m_manager->LayoutComponent(child, true, true);
    EXPECT_EQ(child->m_width, 250);
    EXPECT_EQ(m_manager->m_hookRequests.size(), 1u);

    // A child of a panel makes the panel arrange again instead.
    auto& panel = static_cast<testing::ToyContainer&>(*Root(1));
    auto inPanel = kor::MakeShared<testing::ToyComponent>(std::uint8_t{2}, 0);
    inPanel->AttachToParent(Root(1), 6);
    ASSERT_TRUE(panel.AddDynamicChild({0, inPanel}, true));
    // Read after the child was added, so that only the arranging caused by LayoutComponent is
    // counted.
    const std::int32_t before = panel.m_relayouts;
    m_manager->LayoutComponent(inPanel, false, true);
    EXPECT_EQ(panel.m_relayouts, before + 1);

    // A child whose parent is gone skips its own sizing.
    kor::shared_ptr<Component> orphan = kor::MakeShared<testing::ToyComponent>(std::uint8_t{2}, 0);
    {
        // The test's only hold on the layer ends with this block, so the parent no longer exists
        // when the orphan is laid out.
        kor::shared_ptr<Component> gone = kor::MakeShared<Layer>(nullptr);
        orphan->AttachToParent(gone, 9);
    }
    // An arbitrary width that resolving mode 1 would overwrite, so it shows whether the sizing was
    // skipped.
    orphan->m_width = 77;
    orphan->m_widthMode = 1;
    m_manager->LayoutComponent(orphan, true, true);
    EXPECT_EQ(orphan->m_width, 77);
}

// A layer laid out while it held nothing has a child given to it later laid out by the next pass,
// whichever way the child reached its lists: the pass ends at a layer without reading its lists
// only while none of them was ever given an entry.
TEST_F(InterfaceLayoutTest, ChildrenGivenToALayerLaidOutEmptyAreLaidOut)
{
    using Give = void (*)(const kor::shared_ptr<Component>& layer, const kor::shared_ptr<Component>& child);
    // The lambdas capture nothing, so they convert to plain function pointers. A failed ASSERT
    // inside one leaves only that lambda, and the test goes on.
    const std::pair<const char*, Give> ways[] = {
        {"static child", [](const auto& layer, const auto& child) { AsContainer(layer).AddStaticChild({0, child}); }},
        {"dynamic child",
         [](const auto& layer, const auto& child) {
             child->AttachToParent(layer, 7);
             ASSERT_TRUE(AsContainer(layer).AddDynamicChild({0, child}, false));
         }},
        {"static draw order", [](const auto& layer, const auto& child) { AsContainer(layer).GetStaticDrawOrder() = {{0, child}}; }},
        {"dynamic draw order", [](const auto& layer, const auto& child) { AsContainer(layer).GetDynamicDrawOrder() = {{0, child}}; }},
        {"static list handed out",
         [](const auto& layer, const auto& child) { AsContainer(layer).GetStaticChildren().push_back({0, child}); }},
        {"dynamic list handed out",
         [](const auto& layer, const auto& child) { AsContainer(layer).GetDynamicChildren().push_back({0, child}); }},
        {"static list reserved, then filled",
         [](const auto& layer, const auto& child) {
             // The entry is put straight into the member, past the calls that hand the list out,
             // so the reservation itself has to let the layer know that children may come.
             AsContainer(layer).ReserveStaticChildren(1);
             AsContainer(layer).m_staticChildren.push_back({0, child});
         }},
    };
    std::vector<testing::ComponentRecord> layers;
    // One layer for each way, so that no way is covered by another having touched the same layer.
    for (std::size_t i = 0; i < std::size(ways); ++i)
        layers.push_back(Placed(LayerRecord(), 0, 300, 0, 200, 0, 0, 0, 0));
    AddInterface(41, layers);
    OpenRoot(41);
    ASSERT_TRUE(m_manager->m_mounts.empty());  // a mount would have every layer laid out
    std::vector<kor::shared_ptr<Component>> children;
    for (std::size_t i = 0; i < std::size(ways); ++i) {
        SCOPED_TRACE(ways[i].first);
        // The layer must be laid out and still known to be empty before it gets a child; otherwise
        // the pass would read its lists anyway and the test would prove nothing.
        ASSERT_EQ(Root(i)->m_width, 300);
        ASSERT_FALSE(AsContainer(Root(i)).MayHoldChildren());
        children.push_back(kor::MakeShared<testing::ToyComponent>(std::uint8_t{2}, 0));
        // The width mode keeps its default, under which the value is a plain width. A child the
        // pass does not reach would not get 40.
        children.back()->m_widthValue = 40;
        ways[i].second(Root(i), children.back());
    }
    // Runs the pass directly with the window's size, so it does not depend on Update finding a
    // change.
    m_manager->LayoutChildren(m_manager->GetRootInterface()->m_roots, 1280, 720);
    for (std::size_t i = 0; i < std::size(ways); ++i) {
        SCOPED_TRACE(ways[i].first);
        EXPECT_EQ(children[i]->m_width, 40);
    }
}

}  // namespace
}  // namespace kor::ui
