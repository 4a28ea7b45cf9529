/*
 * Drives an interface manager against fake client, hook, record and archive objects that note what
 * is asked of them, then compares those notes and the manager's own fields with expected values. A
 * main state change chooses or closes the root interface, and a later Update opens the chosen one
 * once the client's definitions are ready. Scripts run through hook requests that wait in queues
 * until an Update drains them, so an effect is often checked one Update after its cause. Several
 * tests fill the queues directly or change the client's main state without announcing it, which
 * isolates what Update itself reads.
 */
#include "ui/InterfaceManager.h"

#include "core/io/ByteWriter.h"
#include "core/testing/CapturedLog.h"
#include "ui/components/AnimationArchive.h"
#include "ui/components/Layer.h"
#include "ui/components/StylesheetRegistry.h"
#include "ui/components/testing/AnimationRecords.h"
#include "ui/testing/ManagerFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kor::ui {
namespace {

using testing::LayerRecord;
using testing::ToyRecord;

// The interface id forms the upper part of a packed component id and the component's index the
// lower 16 bits: kLogin << 16 is 720896 for index 0, and 720897 is index 1.
constexpr std::int32_t kLogin = 11;
constexpr std::int32_t kLobby = 12;

class InterfaceManagerTest : public testing::ManagerFixture {
protected:
    // The login interface needs this order: tests cast Root(0) to a layer and use Root(1) as a
    // plain component. Its two records also account for the "2 components" in the log line and the
    // two ids dropped on unload.
    InterfaceManagerTest()
    {
        AddInterface(kLogin, {LayerRecord(), ToyRecord(4, 0)});
        AddInterface(kLobby, {ToyRecord(4)});
        m_client.m_rootIds = RootInterfaceIds{kLogin, kLobby};
    }
};

// A state change settles the root's id at once, but the interface itself appears in a later
// Update. Closing the previous root does not wait: its resources are dropped inside the state
// change.
TEST_F(InterfaceManagerTest, LoginAndLobbyRootsFollowTheMainState)
{
    m_client.m_definitionsReady = false;
    m_manager->OnMainStateChanged(0, kStateLoginScreen);
    EXPECT_EQ(m_manager->GetRootInterfaceId(), kLogin);
    EXPECT_FALSE(m_manager->m_sceneShown);
    m_manager->Update(true);
    EXPECT_FALSE(m_manager->GetRootInterface());  // waits for the definitions
    EXPECT_TRUE(m_client.m_calls.empty());

    m_client.m_definitionsReady = true;
    // Capture starts right before the Update that should open the root, so the waiting Update
    // above contributes no lines.
    auto& log = core::testing::CapturedLog::Start();
    m_manager->Update(true);
    const std::vector<std::string> lines = log.Take();
    ASSERT_TRUE(m_manager->GetRootInterface());
    EXPECT_EQ(m_manager->GetRootInterface()->m_id, kLogin);
    // Comparing whole vectors fixes the order of the client calls as well as their presence.
    EXPECT_EQ(m_client.m_calls, (std::vector<std::string>{"clear-awaiting", "tick-rate", "show", "ready"}));
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("root interface 11 opened: 2 components at 1280x720") != std::string::npos;
                            }),
              1);
    ASSERT_EQ(m_hooks.m_loads.size(), 1u);
    EXPECT_EQ(m_hooks.m_loads[0].interfaceId, kLogin);
    EXPECT_EQ(m_hooks.m_loads[0].budget, 5000000);

    m_manager->Update(true);  // opened once
    EXPECT_EQ(m_hooks.m_loads.size(), 1u);

    // Emptied so that the lobby's opening is judged without the login's calls, which included the
    // one-time "ready".
    m_client.m_calls.clear();
    m_manager->OnMainStateChanged(kStateLoginScreen, kStateLobby);
    // Checked before the next Update, which shows that the unload belongs to the state change. The
    // ids are 720896 and 720897, the two login components in index order.
    EXPECT_EQ(m_resources.m_dropped, (std::vector<std::int32_t>{kLogin << 16, kLogin << 16 | 1}));  // unloaded
    m_manager->Update(true);
    ASSERT_TRUE(m_manager->GetRootInterface());
    EXPECT_EQ(m_manager->GetRootInterface()->m_id, kLobby);
    EXPECT_EQ(m_client.m_calls, (std::vector<std::string>{"clear-awaiting", "tick-rate", "show"}));  // ready once
}

// Entering the game world closes the root and sets its id to -1, except when the state being left
// is the lost connection, where the interface survives.
TEST_F(InterfaceManagerTest, TheGameWorldClosesUnlessReconnecting)
{
    OpenRoot(kLobby);
    // The surviving case has to come first: both calls enter the same state, and after the closing
    // one there would be no root left to keep.
    m_manager->OnMainStateChanged(kStateConnectionLost, kStateGameWorld);
    EXPECT_TRUE(m_manager->GetRootInterface());
    m_manager->OnMainStateChanged(kStateLobby, kStateGameWorld);
    EXPECT_FALSE(m_manager->GetRootInterface());
    EXPECT_EQ(m_manager->GetRootInterfaceId(), -1);
}

// The held objects live until the client reset releases them all.
TEST_F(InterfaceManagerTest, HeldObjectsLiveUntilReleased)
{
    auto first = std::make_shared<int>(1);
    const std::weak_ptr<int> watch = first;
    // Moving the pointer in leaves the manager as sole owner. A copy kept here would hold the weak
    // pointer alive and hide whether the release worked.
    m_manager->HoldObject(std::move(first));
    m_manager->HoldObject(std::make_shared<std::string>("held"));
    EXPECT_EQ(m_manager->GetHeldObjectCount(), 2u);
    EXPECT_FALSE(watch.expired());
    m_manager->ReleaseHeldObjects();
    EXPECT_EQ(m_manager->GetHeldObjectCount(), 0u);
    EXPECT_TRUE(watch.expired());
}

TEST_F(InterfaceManagerTest, RootWithoutComponentsIsForgotten)
{
    // No records were added for 99, so opening finds no components and the root id falls back to
    // -1 instead of staying pending.
    OpenRoot(99);
    EXPECT_FALSE(m_manager->GetRootInterface());
    EXPECT_EQ(m_manager->GetRootInterfaceId(), -1);
    m_manager->Update(true);
    EXPECT_EQ(m_records.m_lookups, 1);  // nothing is retried
}

// Entering a waiting state posts its text with priority 10, chosen by state and language. Leaving
// it posts an empty text with priority -1, unless the status shown belongs to another priority.
TEST_F(InterfaceManagerTest, StatusTextsOfWaitingStates)
{
    struct Case {
        std::int32_t state;
        std::int32_t language;
        const char* text;
    };
    const Case cases[] = {
        {kStateLoading, 0, "Loading - please wait."},
        {kStateLoading, 1, "Ladevorgang - bitte warte."},
        {kStateConnectionLost, 2, "Veuillez patienter - tentative de r\xc3\xa9tablissement."},
        {kStateWaiting, 6, "Por favor, espera..."},
        {kStateWaiting, 4, ""},
        {kStateLoading, 9, "Loading - please wait."},  // outside 0 to 6: entry 0
        {kStateConnectionLost, -1, "Please wait - attempting to reestablish."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        m_client.m_language = c.language;
        // Emptied for each case, so the entry is post 0 and the leaving is post 1.
        m_client.m_posts.clear();
        m_manager->OnMainStateChanged(kStateGameWorld, c.state);
        ASSERT_EQ(m_client.m_posts.size(), 1u);
        EXPECT_EQ(m_client.m_posts[0], (std::pair<std::int32_t, std::string>{10, c.text}));
        m_manager->OnMainStateChanged(c.state, kStateGameWorld);  // leaving clears it
        ASSERT_EQ(m_client.m_posts.size(), 2u);
        EXPECT_EQ(m_client.m_posts[1].first, -1);
        EXPECT_EQ(m_client.m_posts[1].second, "");
    }
    // A message of another priority stays.
    m_manager->OnMainStateChanged(kStateGameWorld, kStateLoading);
    // The client now reports priority 5 instead of the 10 used for waiting texts, so leaving must
    // not wipe a message that something else put up.
    m_client.m_statusPriority = 5;
    m_client.m_posts.clear();
    m_manager->OnMainStateChanged(kStateLoading, kStateGameWorld);
    EXPECT_TRUE(m_client.m_posts.empty());
}

// While the client is loading, Update still opens the root and takes over a new window size, but
// the hook request raised by the resize stays queued. It runs in the first Update after the state
// moves on.
TEST_F(InterfaceManagerTest, LoadingStateDrainsNothingButOpensAndRelays)
{
    m_client.m_mainState = kStateLoading;
    OpenRoot(kLogin);
    ASSERT_TRUE(Root(0));
    // The component needs a script for the size hook, which is what makes the resize leave one
    // request to count.
    GiveHook(*Root(0), InterfaceManager::kHookSizeChanged);
    m_client.m_windowUnits = {800, 600};
    m_manager->OnWindowResized();
    m_manager->Update(true);
    EXPECT_EQ(m_manager->m_windowWidth, 800);
    EXPECT_TRUE(m_hooks.m_runs.empty());
    EXPECT_EQ(m_manager->m_hookRequests.size(), 1u);
    // Changed on the client alone, with no OnMainStateChanged call: Update reads the state afresh
    // to decide whether to drain.
    m_client.m_mainState = kStateLoginScreen;
    m_manager->Update(true);
    EXPECT_EQ(m_hooks.Hooks(), (std::vector<std::uint8_t>{43}));
    EXPECT_TRUE(m_manager->m_hookRequests.empty());
}

TEST_F(InterfaceManagerTest, SweepRunsEveryTickAndOverlaysOnlyAfterTheWalks)
{
    // Waiting choices of components that are gone go even before a root opens and while loading.
    auto gone = kor::MakeShared<testing::ToyComponent>(std::uint8_t{4}, 0);
    m_manager->m_deferredOptions.push_back(DeferredOption{gone, 1, -1, 0, "x"});
    // Drops the last owning pointer, so the queued choice now refers to a component that no longer
    // exists.
    gone = {};
    m_client.m_mainState = kStateLoading;
    m_client.m_definitionsReady = false;
    m_manager->Update(true);
    EXPECT_TRUE(m_manager->m_deferredOptions.empty());
    EXPECT_EQ(m_client.m_overlaySteps, 0);

    // The overlays take their step at the end of a full tick only.
    m_client.m_definitionsReady = true;
    OpenRoot(kLogin);
    EXPECT_EQ(m_client.m_overlaySteps, 0);
    m_client.m_mainState = kStateLoginScreen;
    // Both calls count as full ticks whatever the flag, hence two overlay steps.
    m_manager->Update(true);
    m_manager->Update(false);
    EXPECT_EQ(m_client.m_overlaySteps, 2);
}

// Builds a stylesheet record with a single key and value. The parent id is written as 16 bits, so
// -1 for no parent becomes 0xffff. The bytes are copied into the result because the writer ends
// with the function.
std::vector<std::uint8_t> StylesheetBytes(std::int16_t parentId, std::uint32_t key, std::uint32_t value)
{
    io::ByteWriter writer;
    writer.WriteUInt16(static_cast<std::uint16_t>(parentId));
    writer.WriteUInt16(1);
    writer.WriteUInt8(0);
    writer.WriteUInt32(key);
    writer.WriteUInt32(value);
    const auto written = writer.Written();
    return {written.begin(), written.end()};
}

// Builds its own manager rather than using the fixture, because the archive side is handed over at
// construction and the handlers must be gone once the manager is destroyed.
TEST(InterfaceManagerArchivesTest, ArchivesFillTheAnimationsAndStylesheetsWhileTheManagerLives)
{
    testing::FakeInterfaceClient client;
    testing::RecordingHookRunner hooks;
    testing::FakeRecordSource records;
    testing::RecordingArchiveSide archives;
    // The registry is shared and reached without a manager, so entries left by earlier tests would
    // disturb the lookups below.
    GetStylesheets().Clear();
    // The fakes are declared earlier and therefore outlive the manager, whose end still reaches
    // the archive side to take its handlers out. The clock stays at 0; the animation moves by the
    // amount given to Draw.
    auto manager = std::make_unique<InterfaceManager>(client, hooks, records, nullptr, [] { return 0; }, &archives);
    ASSERT_EQ(archives.m_handlers.size(), 2u);
    // Animation groups must arrive in order because a track finds its curve by index while being
    // read. Stylesheets may come in any order, as their parents are linked at the finish.
    EXPECT_TRUE(archives.m_handlers[InterfaceManager::kAnimationArchive].ordered);
    EXPECT_FALSE(archives.m_handlers[InterfaceManager::kStylesheetArchive].ordered);

    // Curves first, then the definitions that name them; the frames advance the same manager.
    InterfaceAnimationManager& animations = manager->GetOwnAnimations();
    EXPECT_EQ(manager->GetAnimationManager(), &animations);
    ASSERT_TRUE(archives.HandOver(InterfaceManager::kAnimationArchive, 0,
                                  {testing::WriteCurveRecord({{0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 1.0f}})}));
    // Definition 1 names curve 0, which group 0 has just delivered, and runs from 0 to 40.
    ASSERT_TRUE(archives.HandOver(
        InterfaceManager::kAnimationArchive, 1,
        {testing::WriteTrackRecord({.target = kAnimateX, .mode = kAnimationSet, .keyframes = {{0}}}),
         testing::WriteTrackRecord(
             {.source = 1, .curveIndex = 0, .target = kAnimateX, .mode = kAnimationSet, .keyframes = {{0}, {40}}})}));
    ASSERT_EQ(animations.GetDefinitions().size(), 2u);
    const KeyframeTrackHandle& track = animations.FindDefinition(1);
    ASSERT_TRUE(track);
    EXPECT_EQ(track->curve, animations.GetCurves()[0]);
    auto toy = kor::MakeShared<testing::ToyComponent>(std::uint8_t{2}, 0);
    ASSERT_NE(animations.StartAnimation(track, toy, 1.0f, 0.0f, 1, 0.0f, false, {}), nullptr);
    // The curve goes straight from (0, 0) to (1, 1), so a quarter of the way from 0 to 40 gives
    // the 10 expected below.
    manager->Draw(0.25f);
    EXPECT_EQ(toy->m_layoutX, 10);

    // A child handed over before its parent is still linked: linking waits for the last group.
    ASSERT_TRUE(archives.HandOver(InterfaceManager::kStylesheetArchive, 5, {StylesheetBytes(7, 1, 2)}));
    ASSERT_TRUE(archives.HandOver(InterfaceManager::kStylesheetArchive, 7, {StylesheetBytes(-1, 3, 4)}));
    Stylesheet* child = FindStylesheet(GetStylesheets(), 5);
    ASSERT_NE(child, nullptr);
    EXPECT_FALSE(child->GetParentLink().Lock());
    archives.Finish(InterfaceManager::kStylesheetArchive);
    EXPECT_EQ(child->GetParentLink().Lock().Get(), FindStylesheet(GetStylesheets(), 7));

    // Gone: neither archive has a handler that reaches it, and the stylesheets are emptied.
    manager.reset();
    EXPECT_TRUE(archives.m_handlers.empty());
    EXPECT_TRUE(GetStylesheets().m_entries.empty());
}

// An Update empties the first queue, then the second, then the main one. The main queue is drained
// in batches until it is empty, while the earlier queues are not revisited in the same Update.
TEST_F(InterfaceManagerTest, QueuesDrainFirstSecondThenMain)
{
    OpenRoot(kLogin);
    const kor::shared_ptr<Component> c = Root(1);
    for (std::uint8_t hook : {37, 2, 6, 43, 15})
        GiveHook(*c, hook);
    // Queued in the reverse of the drain order, so the expected result can come from the queues'
    // ranking and not from the order of insertion.
    QueueHookRequest(m_manager->m_hookRequests, 43, c);
    QueueHookRequest(m_manager->m_hookRequestsSecond, 2, c);
    QueueHookRequest(m_manager->m_hookRequestsFirst, 37, c);
    EXPECT_FALSE(QueueHookRequest(m_manager->m_hookRequests, 44, c));  // no such hook
    // A script of the main queue queues more: a later batch of the same drain for the main queue,
    // the next Update for an earlier queue.
    bool queuedMore = false;
    m_hooks.m_onRun = [&](const HookRequest& request) {
        if (request.hook == 43 && !queuedMore) {
            queuedMore = true;
            QueueHookRequest(m_manager->m_hookRequests, 15, c);
            QueueHookRequest(m_manager->m_hookRequestsSecond, 6, c);
        }
    };
    m_manager->Update(true);
    // 37, 2 and 43 come from the three queues in turn. 15 was added while 43 ran and follows in
    // the next batch, whereas 6 went to the second queue, already passed, and waits.
    EXPECT_EQ(m_hooks.Hooks(), (std::vector<std::uint8_t>{37, 2, 43, 15}));
    EXPECT_EQ(m_manager->m_hookRequestsSecond.size(), 1u);
    m_manager->Update(true);
    EXPECT_EQ(m_hooks.Hooks(), (std::vector<std::uint8_t>{37, 2, 43, 15, 6}));
    // Draining keeps the queue's reserved storage, so later requests need not allocate again.
    EXPECT_GE(m_manager->m_hookRequestsFirst.capacity(), 192u);
}

// Three requests are queued and one runs: the first belongs to a component that was replaced, the
// third is marked to be skipped.
TEST_F(InterfaceManagerTest, RequestsOfReplacedOrCancelledComponentsAreDropped)
{
    OpenRoot(kLogin);
    auto& layer = static_cast<LayerBase&>(*Root(0));
    // Each call creates a child under sub-index 3 of the login layer with a script for hook 43, so
    // a second call displaces the child made by the first.
    const auto addChild = [&] {
        auto child = kor::MakeShared<testing::ToyComponent>(std::uint8_t{2}, 0);
        child->AttachToParent(Root(0), 3);
        GiveHook(*child, 43);
        EXPECT_TRUE(layer.AddDynamicChild({0, child}, true));
        return kor::shared_ptr<Component>(child);
    };
    // The local pointer keeps the replaced child alive. Its request is thus dropped because the
    // child has lost its place in the layer, not because the object has died.
    const kor::shared_ptr<Component> first = addChild();
    QueueHookRequest(m_manager->m_hookRequests, 43, first);
    const kor::shared_ptr<Component> second = addChild();  // replaces the first under sub-index 3
    QueueHookRequest(m_manager->m_hookRequests, 43, second);
    QueueHookRequest(m_manager->m_hookRequests, 43, second);
    m_manager->m_hookRequests.back().m_skip = true;
    m_manager->Update(true);
    ASSERT_EQ(m_hooks.m_runs.size(), 1u);
    EXPECT_EQ(m_hooks.m_runs[0].component, second.Get());
    // The lower half is the layer's packed id, 720896; sub-index 3 appears as 4 in the upper half.
    EXPECT_EQ(m_hooks.m_runs[0].key, std::uint64_t{4} << 32 | std::uint32_t(kLogin << 16));
}

// Beginning and ending targeting change the manager's fields at once, but the matching hooks 15
// and 16 are merely queued and run in the next Update.
TEST_F(InterfaceManagerTest, TargetingHooksAndText)
{
    OpenRoot(kLogin);
    const kor::shared_ptr<Component> c = Root(1);
    GiveHook(*c, 15);
    GiveHook(*c, 16);
    c->m_events = 0x800 | 0x5000;
    // Whitespace alone counts as no text, which makes the manager fall back to "null".
    c->m_data.m_targetText = " \t\r\n ";
    c->m_targetValue = 0xffff;
    c->m_targetCursor = 7;
    // The two cursors differ so that the check can tell them apart: targeting must show 42, the
    // pointer cursor for targeting, and not the component's ordinary 41.
    c->m_cursor = 41;
    c->m_targetPointerCursor = 42;
    m_manager->BeginTargeting(c, "Use<col=ffffff>");
    EXPECT_TRUE(m_manager->m_targeting);
    EXPECT_EQ(m_manager->m_targetText, "null");
    EXPECT_EQ(m_manager->m_targetOptionText, "Use<col=ffffff>");
    // The mask is bits 11 to 17 of the events moved down to bit 0: 0x5800 >> 11 is 11.
    EXPECT_EQ(m_manager->m_targetMask, (0x5800 >> 11) & 0x7f);
    EXPECT_EQ(m_manager->m_targetPackedId, kLogin << 16 | 1);
    EXPECT_EQ(m_manager->m_targetSubIndex, -1);
    EXPECT_EQ(m_manager->m_targetCursor, -1);
    EXPECT_EQ(m_manager->m_cursor, 42);
    m_manager->EndTargeting();
    EXPECT_FALSE(m_manager->m_targeting);
    EXPECT_EQ(m_manager->m_cursor, -1);
    m_manager->Update(true);
    EXPECT_EQ(m_hooks.Hooks(), (std::vector<std::uint8_t>{15, 16}));

    // Text kept untrimmed when it holds a character; nothing without a target bit.
    c->m_data.m_targetText = " Bow ";
    EXPECT_EQ(m_manager->GetTargetText(*c), " Bow ");
    // 0x400 is bit 10, just below the target bits, so the component is no target although its text
    // is still set.
    c->m_events = 0x400;
    EXPECT_EQ(m_manager->GetTargetText(*c), "");

    // A component gone before the end raises no hook 16, yet targeting ends.
    m_hooks.m_runs.clear();
    c->m_events = 0x800;
    m_manager->BeginTargeting(c, nullptr);
    // Hook 15 was queued before the close and still runs in the Update below. The ending that the
    // close brings about adds no 16, even though the component has a script for it.
    m_manager->OnMainStateChanged(kStateLoginScreen, kStateLobby);  // closes the login interface
    EXPECT_FALSE(m_manager->m_targeting);
    m_manager->Update(true);
    EXPECT_EQ(m_hooks.Hooks(), (std::vector<std::uint8_t>{15}));
}

// A component without a hook record gives its cursors freely. With one, the cursor of an option
// needs either the event bit numbered one above the option or a script for hook 38; an option past
// the list gives -1.
TEST_F(InterfaceManagerTest, OptionCursors)
{
    OpenRoot(kLogin);
    Component& c = *Root(1);
    c.m_data.m_optionCursors = {7, -1, 9};
    EXPECT_EQ(m_manager->GetOptionCursor(c, 0), 7);  // no hook record
    EXPECT_EQ(m_manager->GetOptionCursor(c, 3), -1);
    GiveHook(c, 15);
    EXPECT_EQ(m_manager->GetOptionCursor(c, 2), -1);  // a hook record without 38, bit 3 clear
    c.m_events = 1u << 3;
    EXPECT_EQ(m_manager->GetOptionCursor(c, 2), 9);
    // The bit is cleared again so that hook 38 alone has to permit the cursor.
    c.m_events = 0;
    GiveHook(c, 38);
    EXPECT_EQ(m_manager->GetOptionCursor(c, 2), 9);
    EXPECT_EQ(m_manager->GetOptionCursor(c, 40), -1);
}

TEST_F(InterfaceManagerTest, MiniMenuRectangleEdgesAreInside)
{
    EXPECT_TRUE(m_manager->AcceptsMiniMenuAt(-500, 9000));  // all zero: anywhere
    // The four values are left, top, width and height. The right edge is 10 + 100 = 110 and the
    // bottom 20 + 50 = 70, both still inside; 111 and 71 are the first coordinates beyond them.
    m_manager->m_inputRect[0] = 10;
    m_manager->m_inputRect[1] = 20;
    m_manager->m_inputRect[2] = 100;
    m_manager->m_inputRect[3] = 50;
    const struct {
        std::int32_t x, y;
        bool inside;
    } cases[] = {{10, 20, true}, {110, 70, true}, {111, 70, false}, {110, 71, false}, {9, 20, false}, {50, 19, false}};
    for (const auto& c : cases)
        EXPECT_EQ(m_manager->AcceptsMiniMenuAt(c.x, c.y), c.inside) << c.x << ", " << c.y;
    OpenRoot(kLogin);  // opening a root clears it
    EXPECT_TRUE(m_manager->AcceptsMiniMenuAt(-500, 9000));
}

// Whole wheel steps are taken with their sign reversed and the fraction stays with the client for
// a later collection: 2.5 gives -2 and leaves 0.5, while -1.75 gives 1 and leaves -0.75.
TEST_F(InterfaceManagerTest, CollectInputSplitsTheWheelAndTakesTheRings)
{
    m_client.m_wheel = 2.5f;
    m_client.m_keys = {{5, 0, 0, 1}, {6, 0, 0, 2}};
    m_client.m_characters = {{-1, 'a', 0, 3}};
    m_client.m_hookKeys = {{5, 0}};
    m_manager->CollectInput();
    EXPECT_EQ(m_manager->GetFrameContext().wheelSteps, -2);
    EXPECT_FLOAT_EQ(m_client.m_wheel, 0.5f);
    EXPECT_EQ(m_manager->m_keyEvents.size(), 2u);
    EXPECT_EQ(m_manager->m_charEvents.size(), 1u);
    EXPECT_EQ(m_manager->m_hookKeyEvents.size(), 1u);
    EXPECT_TRUE(m_client.m_keys.empty());

    m_client.m_wheel = -1.75f;
    // While the scene captures input, hook keys are still taken from the client but discarded, so
    // they cannot turn up late once the capture ends.
    m_client.m_sceneCaptures = true;
    m_client.m_hookKeys = {{7, 0}};
    m_manager->CollectInput();
    EXPECT_EQ(m_manager->GetFrameContext().wheelSteps, 1);
    EXPECT_FLOAT_EQ(m_client.m_wheel, -0.75f);
    // The client's ring was emptied by the first collection, and the manager's list is replaced,
    // not appended to, so the two earlier keys are gone.
    EXPECT_TRUE(m_manager->m_keyEvents.empty());
    EXPECT_TRUE(m_manager->m_hookKeyEvents.empty());  // consumed, not kept
    EXPECT_TRUE(m_client.m_hookKeys.empty());
}

TEST_F(InterfaceManagerTest, PointerSnapshotAndFrameTexts)
{
    m_client.m_pointer = {true, 0, 12.5f, 7.0f, true, true};
    m_client.m_serviceUrl = "https://services.example";
    m_client.m_language = 3;
    m_manager->Update(true);
    // Taken once and read again after the second Update: the record is rewritten in place, so the
    // reference shows the new pointer state beside the older service address.
    const FrameContext& frame = m_manager->GetFrameContext();
    EXPECT_TRUE(frame.pointerPressed);
    EXPECT_FLOAT_EQ(frame.pointerX, 12.5f);
    EXPECT_EQ(frame.serviceUrl, "https://services.example");
    EXPECT_EQ(frame.loadingText, "Carregando. Aguarde.");
    EXPECT_EQ(m_client.m_consoleFrames, 1);
    m_client.m_pointer = {true, 1, 0, 0, false, true};
    m_client.m_serviceUrl = "later";
    m_manager->Update(false);
    EXPECT_FALSE(frame.pointerPressed);
    EXPECT_EQ(frame.serviceUrl, "https://services.example");  // refreshed on the last tick only
}

}  // namespace
}  // namespace kor::ui
