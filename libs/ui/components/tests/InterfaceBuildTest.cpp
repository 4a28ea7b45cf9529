#include "ui/components/Interface.h"

#include "core/testing/CapturedLog.h"
#include "ui/components/ComponentFactory.h"
#include "ui/components/Layer.h"
#include "ui/components/testing/InterfaceRecords.h"
#include "ui/components/testing/ToyComponents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <thread>

namespace kor::ui {
namespace {

using testing::InterfaceRecords;
using testing::LayerRecord;
using testing::ToyComponent;
using testing::ToyRecord;

constexpr std::uint8_t kTextByte = 4;     // toy, type code 2
constexpr std::uint8_t kGraphicByte = 5;  // toy, type code 3
constexpr std::uint8_t kTabsByte = 19;    // replaced by a linking toy below

ComponentFactoryCallback ToyFactory()
{
    return [](std::uint8_t typeByte, std::int32_t contentKind) {
        return CreateComponent(ComponentEnvironment{}, typeByte, contentKind);
    };
}

kor::shared_ptr<Interface> Build(std::int32_t id, const InterfaceRecords& records,
                                 const ComponentFactoryCallback& factory = ToyFactory())
{
    kor::shared_ptr<Interface> made = InterfacePool::Create(id, false);
    BuildInterface(*made, records.Spans(), factory);
    return made;
}

std::vector<std::uint16_t> IndexesOf(const std::vector<ChildEntry>& list)
{
    std::vector<std::uint16_t> out;
    for (const ChildEntry& entry : list)
        out.push_back(entry.component->m_componentIndex);
    return out;
}

const std::vector<ChildEntry>& StaticChildrenOf(const Interface& made, std::size_t index)
{
    return static_cast<LayerBase&>(*made.GetComponent(index)).GetStaticChildren();
}

class InterfaceBuildTest : public ::testing::Test {
protected:
    testing::ToyClassScope m_toys;
};

TEST_F(InterfaceBuildTest, RootsAndStaticChildrenInIndexOrder)
{
    InterfaceRecords records;
    records.Add(LayerRecord());
    records.Add(ToyRecord(kTextByte, 0));
    records.Add(ToyRecord(kGraphicByte));
    records.Add(ToyRecord(kTextByte, 0));
    const kor::shared_ptr<Interface> made = Build(7, records);
    EXPECT_EQ(IndexesOf(made->m_roots), (std::vector<std::uint16_t>{0, 2}));
    EXPECT_EQ(IndexesOf(StaticChildrenOf(*made, 0)), (std::vector<std::uint16_t>{1, 3}));
    EXPECT_EQ(made->GetComponent(3)->m_parent.Lock(), made->GetComponent(0));
    EXPECT_TRUE(made->GetComponent(2)->m_parent.Expired());
    EXPECT_EQ(made->GetComponent(3)->GetPackedId(), 7 << 16 | 3);
    std::vector<std::int32_t> ids;
    made->CollectComponentIds(ids);
    EXPECT_EQ(ids, (std::vector<std::int32_t>{7 << 16, 7 << 16 | 1, 7 << 16 | 3, 7 << 16 | 2}));
}

TEST_F(InterfaceBuildTest, VersionTypeNameAndEmptyRecords)
{
    InterfaceRecords records;
    testing::ComponentRecord old = ToyRecord(kTextByte);
    old.version = -1;
    records.Add(old);
    records.AddEmpty();
    testing::ComponentRecord named = ToyRecord(kGraphicByte);
    named.name = "editor name";  // written as type byte 0x85 with the name
    named.flags = 1;             // hidden
    records.Add(named);
    const kor::shared_ptr<Interface> made = Build(3, records);
    ASSERT_EQ(made->m_components.size(), 3u);
    EXPECT_EQ(static_cast<ToyComponent&>(*made->GetComponent(0)).m_decodedVersion, -1);
    EXPECT_FALSE(made->m_components[1].component);
    EXPECT_EQ(made->GetComponent(2)->GetType(), 3);
    EXPECT_EQ(made->m_components[2].hidden, 1);
    EXPECT_EQ(made->m_roots.size(), 2u);
    EXPECT_TRUE(made->IsComponentHidden(*made->GetComponent(2)));
}

TEST_F(InterfaceBuildTest, RecordsWithoutClassOrCutShortLeaveTheirIndexEmpty)
{
    InterfaceRecords records;
    records.Add(ToyRecord(1));  // type byte 1 names no class
    records.Add(ToyRecord(kTextByte));
    records.bytes.back().resize(records.bytes.back().size() - 1);
    records.Add(ToyRecord(kTextByte));
    auto& log = core::testing::CapturedLog::Start();
    const kor::shared_ptr<Interface> made = Build(4, records);
    const std::vector<std::string> lines = log.Take();
    EXPECT_FALSE(made->m_components[0].component);
    EXPECT_FALSE(made->m_components[1].component);
    EXPECT_TRUE(made->m_components[2].component);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("interface 4 component 0"), std::string::npos);
    EXPECT_NE(lines[1].find("interface 4 component 1"), std::string::npos);
}

TEST_F(InterfaceBuildTest, BadParentsLeaveTheComponentAttachedToNothing)
{
    InterfaceRecords records;
    records.Add(LayerRecord());              // 0 root
    records.Add(ToyRecord(kTextByte, 9));    // 1 beyond the records
    records.AddEmpty();                      // 2
    records.Add(ToyRecord(kTextByte, 2));    // 3 names an empty record
    records.Add(ToyRecord(kTextByte, 1));    // 4 names a non-container
    records.Add(LayerRecord(5));             // 5 itself
    records.Add(LayerRecord(7));             // 6 -> 7 -> 8 -> 6: a cycle, 8 loses its link
    records.Add(LayerRecord(8));             // 7
    records.Add(LayerRecord(6));             // 8
    records.Add(ToyRecord(kTextByte, 0));    // 9 fine
    auto& log = core::testing::CapturedLog::Start();
    const kor::shared_ptr<Interface> made = Build(2, records);
    const std::vector<std::string> lines = log.Take();
    EXPECT_EQ(IndexesOf(made->m_roots), (std::vector<std::uint16_t>{0}));
    EXPECT_EQ(IndexesOf(StaticChildrenOf(*made, 0)), (std::vector<std::uint16_t>{9}));
    for (std::size_t i : {1, 3, 4, 5, 8}) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(made->GetComponent(i));
        EXPECT_TRUE(made->GetComponent(i)->m_parent.Expired());
    }
    EXPECT_EQ(IndexesOf(StaticChildrenOf(*made, 8)), (std::vector<std::uint16_t>{7}));
    EXPECT_EQ(IndexesOf(StaticChildrenOf(*made, 7)), (std::vector<std::uint16_t>{6}));
    EXPECT_TRUE(StaticChildrenOf(*made, 6).empty());
    ASSERT_EQ(lines.size(), 5u);
    for (const char* expected : {"component 1:", "component 3:", "component 4:", "component 5:", "component 8:"}) {
        const bool logged = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(std::string("interface 2 ") + expected) != std::string::npos;
        });
        EXPECT_TRUE(logged) << expected;
    }
}

// A toy that links to the component at a fixed index once built.
class LinkingToy final : public ToyComponent {
public:
    LinkingToy() : ToyComponent(14, 0) {}
    std::int32_t GetLinkedComponentIndex() const override { return 0; }
    bool LinkComponent(const kor::shared_ptr<Component>& component) override
    {
        m_linked = component;
        return true;
    }
    kor::shared_ptr<Component> m_linked;
};

TEST_F(InterfaceBuildTest, ChildrenOfEarlierAndLaterParentsJoinInIndexOrder)
{
    InterfaceRecords records;
    records.Add(ToyRecord(kTextByte, 2));     // 0 a later parent
    records.Add(LayerRecord(2));              // 1 a later parent
    records.Add(LayerRecord());               // 2 root
    records.Add(ToyRecord(kTextByte, 2));     // 3 an earlier parent
    records.Add(ToyRecord(kGraphicByte, 1));  // 4 an earlier parent
    records.Add(ToyRecord(kTextByte, 4));     // 5 an earlier non-container
    records.Add(ToyRecord(kTextByte, 30));    // 6 beyond the records
    records.Add(ToyRecord(kTextByte, 2));     // 7 cut short
    records.bytes.back().resize(records.bytes.back().size() - 1);
    auto& log = core::testing::CapturedLog::Start();
    const kor::shared_ptr<Interface> made = Build(6, records);
    const std::vector<std::string> lines = log.Take();
    EXPECT_EQ(IndexesOf(made->m_roots), (std::vector<std::uint16_t>{2}));
    const std::vector<ChildEntry>& children = StaticChildrenOf(*made, 2);
    EXPECT_EQ(IndexesOf(children), (std::vector<std::uint16_t>{0, 1, 3}));
    EXPECT_EQ(children.capacity(), children.size());  // sized once, before the first child
    EXPECT_EQ(IndexesOf(StaticChildrenOf(*made, 1)), (std::vector<std::uint16_t>{4}));
    EXPECT_EQ(made->GetComponent(0)->m_parent.Lock(), made->GetComponent(2));
    EXPECT_EQ(made->GetComponent(4)->m_parent.Lock(), made->GetComponent(1));
    EXPECT_TRUE(made->GetComponent(5)->m_parent.Expired());
    EXPECT_TRUE(made->GetComponent(6)->m_parent.Expired());
    EXPECT_FALSE(made->m_components[7].component);
    // What the records lack comes as they are read; the links' problems after, in index order.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("interface 6 component 7: record runs out"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("interface 6 component 5: parent is no container"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("interface 6 component 6: parent index beyond"), std::string::npos) << lines[2];
}

TEST_F(InterfaceBuildTest, LinkPassConnectsLinkedComponents)
{
    const ComponentCreator previous = RegisterComponentClass(kTabsByte, [](const ComponentEnvironment&) {
        return kor::shared_ptr<Component>(kor::MakeShared<LinkingToy>());
    });
    InterfaceRecords records;
    records.Add(LayerRecord());
    records.Add(ToyRecord(kTabsByte));
    const kor::shared_ptr<Interface> made = Build(1, records);
    RegisterComponentClass(kTabsByte, previous);
    EXPECT_EQ(static_cast<LinkingToy&>(*made->GetComponent(1)).m_linked, made->GetComponent(0));
}

TEST_F(InterfaceBuildTest, HiddenStateOfStaticAndDynamicComponents)
{
    InterfaceRecords records;
    records.Add(LayerRecord());
    records.Add(ToyRecord(kTextByte, 0));
    records.Add(ToyRecord(kTextByte, 0));
    const kor::shared_ptr<Interface> made = Build(5, records);
    auto& layer = static_cast<LayerBase&>(*made->GetComponent(0));
    layer.BringChildToFront(layer.GetStaticChildren()[0]);  // a static draw order now exists
    made->SetComponentHidden(*made->GetComponent(2), 1);
    EXPECT_EQ(layer.GetStaticChildren()[1].hidden, 1);
    EXPECT_EQ(layer.GetStaticDrawOrder()[0].hidden, 1);  // draw order 2, 1
    EXPECT_EQ(made->m_components[2].hidden, 1);
    EXPECT_TRUE(made->IsComponentHidden(*made->GetComponent(2)));
    EXPECT_FALSE(made->IsComponentHidden(*made->GetComponent(1)));

    made->SetComponentHidden(*made->GetComponent(0), 1);  // a root: the root list
    EXPECT_EQ(made->m_roots[0].hidden, 1);

    auto child = kor::MakeShared<ToyComponent>(std::uint8_t{2}, 0);
    child->AttachToParent(made->GetComponent(0), 12);
    ASSERT_TRUE(layer.AddDynamicChild({0, child}, true));
    EXPECT_FALSE(made->IsComponentHidden(*child));
    made->SetComponentHidden(*child, 1);
    EXPECT_TRUE(made->IsComponentHidden(*child));
    layer.RemoveDynamicChild(12);
    EXPECT_TRUE(made->IsComponentHidden(*child));  // no longer listed
}

// Components that note their index as they are destroyed.
std::vector<std::uint16_t>* g_destroyed = nullptr;

class NotingLayer final : public Layer {
public:
    NotingLayer() : Layer(nullptr) {}
    ~NotingLayer() override { g_destroyed->push_back(m_componentIndex); }
};

class NotingToy final : public ToyComponent {
public:
    NotingToy() : ToyComponent(2, 0) {}
    ~NotingToy() override { g_destroyed->push_back(m_componentIndex); }
};

// Dropping an interface runs its components' destructors as the lists go: the roots give up their
// entries first, then the components go in index order, a parent before the children it still
// lists; a component held elsewhere stays until that handle goes.
TEST_F(InterfaceBuildTest, DroppingAnInterfaceDestroysItsComponentsInIndexOrder)
{
    std::vector<std::uint16_t> destroyed;
    g_destroyed = &destroyed;
    InterfaceRecords records;
    records.Add(LayerRecord());               // 0 root
    records.Add(ToyRecord(kTextByte, 0));     // 1
    records.Add(LayerRecord());               // 2 root
    records.Add(ToyRecord(kTextByte, 2));     // 3
    records.Add(ToyRecord(kTextByte, 0));     // 4
    records.Add(LayerRecord(2));              // 5
    records.Add(ToyRecord(kTextByte, 5));     // 6
    records.Add(ToyRecord(kTextByte));        // 7 root, held below
    for (int i = 0; i < 12; ++i)              // more than the teardown reads ahead
        records.Add(ToyRecord(kTextByte, 5));  // 8 to 19
    kor::shared_ptr<Interface> made = Build(9, records, [](std::uint8_t typeByte, std::int32_t) {
        return typeByte == 0 ? kor::shared_ptr<Component>(kor::MakeShared<NotingLayer>())
                             : kor::shared_ptr<Component>(kor::MakeShared<NotingToy>());
    });
    ASSERT_EQ(IndexesOf(made->m_roots), (std::vector<std::uint16_t>{0, 2, 7}));
    kor::shared_ptr<Component> held = made->GetComponent(7);
    made = {};
    std::vector<std::uint16_t> expected{0, 1, 2, 3, 4, 5, 6};
    for (std::uint16_t i = 8; i < 20; ++i)
        expected.push_back(i);
    EXPECT_EQ(destroyed, expected);
    held = {};
    expected.push_back(7);
    EXPECT_EQ(destroyed, expected);
    g_destroyed = nullptr;
}

// What outlives a dropped interface keeps its links and counts as if every list had let go one
// entry at a time: a component held elsewhere stays with its dead parent's link reading expired
// (not empty), a live container keeps its children and their links, and the blocks of dead
// components go once nothing refers to them; children listed twice (children and draw order) or
// listed by a later parent go in index order all the same.
TEST_F(InterfaceBuildTest, DroppingAnInterfaceLeavesWhatOutlivesItLinkedAndCounted)
{
    std::vector<std::uint16_t> destroyed;
    g_destroyed = &destroyed;
    InterfaceRecords records;
    records.Add(LayerRecord());             // 0 root
    records.Add(ToyRecord(kTextByte, 3));   // 1 child of a later parent
    records.Add(ToyRecord(kTextByte, 0));   // 2 held below
    records.Add(LayerRecord(0));            // 3
    records.Add(ToyRecord(kTextByte, 3));   // 4
    records.Add(ToyRecord(kTextByte, 0));   // 5
    records.Add(LayerRecord());             // 6 root, held below
    records.Add(ToyRecord(kTextByte, 6));   // 7
    for (int i = 0; i < 10; ++i)
        records.Add(ToyRecord(kTextByte, 3));  // 8 to 17
    kor::shared_ptr<Interface> made = Build(9, records, [](std::uint8_t typeByte, std::int32_t) {
        return typeByte == 0 ? kor::shared_ptr<Component>(kor::MakeShared<NotingLayer>())
                             : kor::shared_ptr<Component>(kor::MakeShared<NotingToy>());
    });
    auto& root = static_cast<LayerBase&>(*made->GetComponent(0));
    root.BringChildToFront(root.GetStaticChildren().front());
    ASSERT_EQ(IndexesOf(root.m_staticDrawOrder), (std::vector<std::uint16_t>{3, 5, 2}));
    ASSERT_EQ(IndexesOf(StaticChildrenOf(*made, 3)).front(), 1);
    kor::shared_ptr<Component> held = made->GetComponent(2);
    kor::shared_ptr<Component> liveContainer = made->GetComponent(6);
    kor::weak_ptr<Component> deadContainer = made->GetComponent(3);
    kor::weak_ptr<Component> deadLeaf = made->GetComponent(4);
    made = {};

    std::vector<std::uint16_t> expected{0, 3, 1, 4, 5};
    for (std::uint16_t i = 8; i < 18; ++i)
        expected.push_back(i);
    EXPECT_EQ(destroyed, expected);
    EXPECT_EQ(held.UseCount(), 1);
    EXPECT_TRUE(held->m_parent.Expired());
    EXPECT_NE(held->m_parent.GetControlBlock(), nullptr);
    EXPECT_FALSE(held->m_parent.Lock());
    // The root's block stays for the held child's link alone.
    EXPECT_EQ(held->m_parent.GetControlBlock()->GetWeakCount(), 1);
    kor::shared_ptr<Component> child =
        static_cast<LayerBase&>(*liveContainer).GetStaticChildren().front().component;
    EXPECT_EQ(child.UseCount(), 2);
    EXPECT_EQ(child->m_parent.Lock(), liveContainer);
    EXPECT_EQ(liveContainer.GetControlBlock()->GetWeakCount(), 2);  // the strong handles' and the child's link
    for (const kor::weak_ptr<Component>* gone : {&deadContainer, &deadLeaf}) {
        EXPECT_TRUE(gone->Expired());
        EXPECT_EQ(gone->GetControlBlock()->GetWeakCount(), 1);  // this handle's alone
    }
    held = {};
    EXPECT_EQ(destroyed.back(), 2);
    child = {};
    liveContainer = {};
    EXPECT_EQ(std::vector<std::uint16_t>(destroyed.end() - 2, destroyed.end()), (std::vector<std::uint16_t>{6, 7}));
    g_destroyed = nullptr;
}

ComponentFactoryCallback NotingFactory()
{
    return [](std::uint8_t typeByte, std::int32_t) {
        return typeByte == 0 ? kor::shared_ptr<Component>(kor::MakeShared<NotingLayer>())
                             : kor::shared_ptr<Component>(kor::MakeShared<NotingToy>());
    };
}

// The build's entries carry their children's table indexes, which spare the teardown reading the
// children; a dying container hands a listed child to the child's own turn whatever index its entry
// carries (an entry copied from another child's, or made outside the build, names another index or
// none): every component still goes in index order and leaves its block's counts whole.
TEST_F(InterfaceBuildTest, AListedChildGoesAtItsOwnTurnWhateverIndexItsEntryNames)
{
    InterfaceRecords records;
    records.Add(LayerRecord());            // 0 root, also lists 3 below
    records.Add(LayerRecord(0));           // 1
    records.Add(ToyRecord(kTextByte, 0));  // 2
    records.Add(ToyRecord(kTextByte, 1));  // 3
    records.Add(ToyRecord(kTextByte, 0));  // 4
    // The owner, a later container, a later leaf, the child's own, beyond the table, none.
    for (const std::uint16_t named : {0, 1, 2, 3, 5, 0xffff}) {
        SCOPED_TRACE(::testing::Message() << "the entry names " << named);
        std::vector<std::uint16_t> destroyed;
        g_destroyed = &destroyed;
        kor::shared_ptr<Interface> made = Build(9, records, NotingFactory());
        ASSERT_EQ(IndexesOf(StaticChildrenOf(*made, 0)), (std::vector<std::uint16_t>{1, 2, 4}));
        const std::vector<ChildEntry>& table = made->m_components;
        for (const std::vector<ChildEntry>* list : {&table, &StaticChildrenOf(*made, 0)}) {
            for (const ChildEntry& entry : *list)
                EXPECT_EQ(entry.tableIndex, entry.component->m_componentIndex);
        }
        static_cast<LayerBase&>(*made->GetComponent(0)).AddStaticChild(ChildEntry{0, made->GetComponent(3), named});
        std::vector<kor::weak_ptr<Component>> watched;
        for (std::size_t i = 0; i < 5; ++i)
            watched.push_back(made->GetComponent(i));
        made = {};
        EXPECT_EQ(destroyed, (std::vector<std::uint16_t>{0, 1, 2, 3, 4}));
        for (const kor::weak_ptr<Component>& gone : watched) {
            EXPECT_TRUE(gone.Expired());
            EXPECT_EQ(gone.GetControlBlock()->GetWeakCount(), 1);  // this handle's alone
        }
        g_destroyed = nullptr;
    }
}

// Taken down while a scratch keeps child lists, a container empties its lists where their members
// would have gone, so everything goes in the same order as without keeping; the next build gets the
// storage for its lists of the same sizes, holding only its own children. A container held
// elsewhere keeps its list.
TEST_F(InterfaceBuildTest, KeptChildListsLeaveTheTeardownOrderAndServeTheNextBuild)
{
    InterfaceRecords records;
    records.Add(LayerRecord());            // 0 root
    records.Add(ToyRecord(kTextByte, 3));  // 1 child of a later parent: goes with its list
    records.Add(ToyRecord(kTextByte, 0));  // 2
    records.Add(LayerRecord(0));           // 3 with a draw order and a dynamic child
    records.Add(ToyRecord(kTextByte, 3));  // 4
    records.Add(LayerRecord());            // 5 root, held below
    records.Add(ToyRecord(kTextByte, 5));  // 6
    InterfaceBuildScratch scratch;
    std::vector<std::uint16_t> destroyed[2];
    std::vector<const ChildEntry*> keptStorage;
    kor::shared_ptr<Component> held[2];
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept" : "freed");
        g_destroyed = &destroyed[keep];
        kor::shared_ptr<Interface> made = InterfacePool::Create(9, false);
        BuildInterface(*made, records.Spans(), NotingFactory(), scratch);
        auto& container = static_cast<LayerBase&>(*made->GetComponent(3));
        container.BringChildToFront(container.GetStaticChildren().front());
        auto dynamic = kor::MakeShared<NotingToy>();
        dynamic->AttachToParent(made->GetComponent(3), 12);  // notes 3 as it goes
        ASSERT_TRUE(container.AddDynamicChild({0, dynamic}, true));
        dynamic = {};
        keptStorage = {StaticChildrenOf(*made, 0).data(), container.GetStaticChildren().data()};
        held[keep] = made->GetComponent(5);
        {
            std::optional<InterfaceBuildScratch::ChildListKeeping> keeping;
            if (keep)
                keeping.emplace(scratch);
            made = {};
        }
        EXPECT_EQ(destroyed[keep], (std::vector<std::uint16_t>{0, 2, 3, 3, 1, 4}));
        EXPECT_EQ(IndexesOf(static_cast<LayerBase&>(*held[keep]).GetStaticChildren()), (std::vector<std::uint16_t>{6}));
        EXPECT_EQ(scratch.GetKeptListEntries(), keep ? 4u : 0u);
    }
    EXPECT_EQ(destroyed[1], destroyed[0]);

    std::vector<std::uint16_t> later;
    g_destroyed = &later;
    kor::shared_ptr<Interface> next = InterfacePool::Create(10, false);
    BuildInterface(*next, records.Spans(), NotingFactory(), scratch);
    EXPECT_EQ(scratch.GetKeptListEntries(), 0u);
    const std::vector<std::vector<std::uint16_t>> expected{{2, 3}, {1, 4}, {6}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::vector<ChildEntry>& list = StaticChildrenOf(*next, i == 0 ? 0 : i == 1 ? 3 : 5);
        EXPECT_EQ(IndexesOf(list), expected[i]);
        EXPECT_EQ(list.capacity(), list.size());
        for (const ChildEntry& entry : list)
            EXPECT_EQ(entry.component->GetPackedId() >> 16, 10);
        const bool reused = std::find(keptStorage.begin(), keptStorage.end(), list.data()) != keptStorage.end();
        EXPECT_EQ(reused, i != 2) << "list " << i;
    }
    EXPECT_EQ(IndexesOf(static_cast<LayerBase&>(*held[1]).GetStaticChildren()), (std::vector<std::uint16_t>{6}));
    held[0] = {};
    held[1] = {};
    next = {};
    g_destroyed = nullptr;
}

// What a teardown leaves for the next build stays within the bounds: lists of up to 64 entries, as
// many as fit in 8,192 entries and 2,048 lists; the next build frees what it does not take.
TEST_F(InterfaceBuildTest, KeptChildListsStayWithinTheBoundsUntilTheNextBuild)
{
    struct Case {
        std::uint16_t containers;
        std::uint16_t childrenEach;
        std::size_t kept;
    };
    const Case cases[] = {
        {140, 64, InterfaceBuildScratch::kKeptEntries},  // 8,960 entries
        {2100, 1, InterfaceBuildScratch::kKeptLists},
        {1, 65, 1},  // the root's list alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.containers << " x " << c.childrenEach);
        InterfaceRecords records;
        records.Add(LayerRecord());  // 0, too many children to keep in the first two cases
        for (std::uint16_t i = 1; i <= c.containers; ++i)
            records.Add(LayerRecord(0));
        for (std::uint16_t parent = 1; parent <= c.containers; ++parent) {
            for (std::uint16_t i = 0; i < c.childrenEach; ++i)
                records.Add(ToyRecord(kTextByte, parent));
        }
        InterfaceBuildScratch scratch;
        kor::shared_ptr<Interface> made = InterfacePool::Create(1, false);
        BuildInterface(*made, records.Spans(), ToyFactory(), scratch);
        {
            InterfaceBuildScratch::ChildListKeeping keeping(scratch);
            made = {};
        }
        EXPECT_EQ(scratch.GetKeptListEntries(), c.kept);
        InterfaceRecords small;
        small.Add(LayerRecord());
        small.Add(ToyRecord(kTextByte, 0));
        made = InterfacePool::Create(2, false);
        BuildInterface(*made, small.Spans(), ToyFactory(), scratch);
        EXPECT_EQ(scratch.GetKeptListEntries(), 0u);
        EXPECT_EQ(IndexesOf(StaticChildrenOf(*made, 0)), (std::vector<std::uint16_t>{1}));
    }
}

// Keeping is the opening thread's alone: an interface whose last handle goes on another thread
// meanwhile is taken down there and leaves its lists out of the scratch.
TEST_F(InterfaceBuildTest, KeptChildListsComeOnlyFromTheKeepingThread)
{
    InterfaceRecords records;
    records.Add(LayerRecord());
    records.Add(ToyRecord(kTextByte, 0));
    InterfaceBuildScratch scratch;
    kor::shared_ptr<Interface> made = InterfacePool::Create(1, false);
    BuildInterface(*made, records.Spans(), ToyFactory(), scratch);
    const kor::weak_ptr<Component> root = made->GetComponent(0);
    {
        InterfaceBuildScratch::ChildListKeeping keeping(scratch);
        std::thread([&made] { made = {}; }).join();
    }
    EXPECT_TRUE(root.Expired());
    EXPECT_EQ(scratch.GetKeptListEntries(), 0u);
}

// An interface whose last handle goes as its thread ends, after the buffer the thread's teardowns
// keep for one another was freed, is still taken down whole.
TEST_F(InterfaceBuildTest, AnInterfaceDroppedAsItsThreadEndsIsTakenDown)
{
    InterfaceRecords records;
    records.Add(LayerRecord());
    records.Add(ToyRecord(kTextByte, 0));
    kor::weak_ptr<Component> root;
    kor::weak_ptr<Component> child;
    std::thread([&] {
        // Made before the thread's first teardown, so it goes after what that teardown keeps.
        static thread_local kor::shared_ptr<Interface> held;
        held = Build(2, records);
        root = held->GetComponent(0);
        child = held->GetComponent(1);
        Build(3, records);
    }).join();
    EXPECT_TRUE(root.Expired());
    EXPECT_TRUE(child.Expired());
}

}  // namespace
}  // namespace kor::ui
