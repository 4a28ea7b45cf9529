/*
 * Runs Window against a fake window system and a fake main-thread queue. Each Window has a thread
 * of its own that makes the native window and handles the events a test pushes into the fake, so
 * tests wait for a dispatch count or a state before they check results. Close requests and posted
 * menu commands collect in the queue and run only when the test calls RunAll. Cursor, placement,
 * fullscreen and clipboard calls go the other way, from the test to the window thread, and must
 * also return once that thread has ended.
 */
#include "hal/window/Window.h"

#include "core/io/ByteReader.h"
#include "hal/input/InputDevices.h"
#include "hal/platform/Clipboard.h"
#include "hal/platform/GlContext.h"
#include "hal/testing/FakeMainThreadQueue.h"
#include "hal/testing/FakeWindowSystem.h"
#include "hal/testing/ManualClock.h"
#include "hal/window/RenderView.h"

#include <gtest/gtest.h>

#include <chrono>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace kor::hal {
namespace {

// Everything else keeps its default. restorePlacement stays off, so such a window is visible as
// soon as it is made; tests of stored placements turn it on and get a hidden one.
WindowSettings Settings(std::int32_t width = 640, std::int32_t height = 480)
{
    WindowSettings settings;
    settings.width = width;
    settings.height = height;
    return settings;
}

// Builds the same record that SavePlacement produces, so a test can feed it in through
// WindowSettings::placement. The rectangle is left, top, right, bottom.
ByteBuffer PlacementBytes(const WindowRect& normal, std::uint8_t showCommand = show::kNormal)
{
    WindowPlacement placement;
    placement.showCommand = showCommand;
    placement.normal = normal;
    return WritePlacement(placement);
}

class WindowTest : public ::testing::Test {
protected:
    // Waits until the window thread has handled count events in all.
    void WaitDispatched(int count)
    {
        // The count runs over the life of the fixture's window system, so a later wait passes the
        // running total, such as 2 and then 4. A failed ASSERT here leaves only this helper and
        // not the calling test.
        ASSERT_TRUE(system.WaitFor([count](const FakeWindowSystem::State& s) { return s.dispatched >= count; }));
    }

    // Belongs to the fixture, so it outlives the windows made in test bodies and can still be
    // asked what happened while they were destroyed.
    FakeWindowSystem system;
    FakeMainThreadQueue mainThread;
};

TEST_F(WindowTest, TheWindowThreadMakesTheWindowAtTheRequestedSize)
{
    struct Case {
        std::int32_t width, height, minWidth, minHeight;
        // The size the window is really made at, then the minimum size handed to the window
        // system.
        std::int32_t madeWidth, madeHeight, limitWidth, limitHeight;
    };
    // In the last case a minimum width of -1 leaves the width at 100, while the height is still
    // raised from 50 to 180. The window system then gets no limit in either direction, hence 0 and
    // 0.
    const Case cases[] = {
        {640, 480, 320, 180, 640, 480, 320, 180},
        // Below the minimum: made at the minimum.
        {100, 50, 320, 180, 320, 180, 320, 180},
        // -1 turns the limit off.
        {100, 50, -1, 180, 100, 180, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " min " << c.minWidth);
        WindowSettings settings = Settings(c.width, c.height);
        settings.minClientWidth = c.minWidth;
        settings.minClientHeight = c.minHeight;
        Window window(settings, mainThread, system.Factory());
        // Read with no wait, so the constructor may return only after the window thread has made
        // the window and the client size is known.
        const FakeWindowSystem::State state = system.GetState();
        EXPECT_EQ(state.creatorThread, "Window");
        EXPECT_EQ(state.desc.title, Window::kDefaultTitle);
        EXPECT_TRUE(state.desc.visible);
        EXPECT_EQ(state.desc.width, c.madeWidth);
        EXPECT_EQ(state.desc.height, c.madeHeight);
        EXPECT_EQ(state.minWidth, c.limitWidth);
        EXPECT_EQ(state.minHeight, c.limitHeight);
        EXPECT_TRUE(window.IsCreated());
        EXPECT_TRUE(window.HasNativeWindow());
        EXPECT_TRUE(window.IsThreadRunning());
        EXPECT_EQ(window.GetClientWidth(), static_cast<float>(c.madeWidth));
        EXPECT_EQ(window.GetClientHeight(), static_cast<float>(c.madeHeight));
    }
    // Each window goes at the end of its loop pass, so all three are destroyed by now.
    EXPECT_EQ(system.GetState().destroyed, 3);
}

TEST_F(WindowTest, AWindowThatCannotBeMadeExistsWithoutANativeWindow)
{
    system.FailNextCreation("no display");
    Window window(Settings(), mainThread, system.Factory());
    EXPECT_TRUE(window.IsCreated());
    // IsCreated is true even here and does not tell whether creation worked; HasNativeWindow does.
    EXPECT_FALSE(window.HasNativeWindow());
    EXPECT_FALSE(window.IsThreadRunning());
    EXPECT_EQ(window.GetCreateError(), "no display");
    // Operations on the native window do nothing, and never wait for a thread that is gone.
    EXPECT_TRUE(window.SetFullscreen(true));
    EXPECT_TRUE(window.SetFullscreen(false));
    window.ApplyPendingPlacement();
    ByteBuffer placement;
    window.SavePlacement(placement);
    // A full record is written even without a native window to ask, so a caller can store the
    // result without a special case.
    EXPECT_EQ(placement.Size(), WindowPlacement::kRecordSize);
    std::string error;
    EXPECT_EQ(window.CreateGlContext({}, &error), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST_F(WindowTest, AResizeIsOneChangeAndTheListenersRunUntilOneReturnsTrue)
{
    Window window(Settings(), mainThread, system.Factory());
    std::vector<std::pair<float, float>> seen;
    // Returning false lets the walk go on to the next listener. Each call is noted in seen, which
    // therefore shows whether the walk got this far.
    const ResizeListener late = [&seen](float& width, float& height) {
        seen.emplace_back(width, height);
        return false;
    };
    window.AddResizeListener(&late);
    window.AddResizeListener(&late);  // once only
    // Taken as a baseline, so the check below needs only an increase and does not depend on how
    // often creation asked for the DPI.
    const int queriesBefore = system.GetState().dpiQueries;

    system.PushResize(800, 600);
    WaitDispatched(1);
    // TakeChanged reads the flag and clears it, so one resize is reported once and the second call
    // returns false.
    ASSERT_TRUE(window.TakeChanged());
    EXPECT_FALSE(window.TakeChanged());
    EXPECT_EQ(window.GetClientWidth(), 800.0f);
    EXPECT_EQ(window.GetClientHeight(), 600.0f);

    // The window's own listeners come first: the DPI one goes on, the client-size one ends the walk.
    EXPECT_TRUE(window.NotifyResizeListeners(800.0f, 600.0f));
    EXPECT_TRUE(seen.empty());
    // The query may come after NotifyResizeListeners has returned, so the test waits for it
    // instead of reading the count at once.
    EXPECT_TRUE(system.WaitFor([queriesBefore](const FakeWindowSystem::State& s) { return s.dpiQueries > queriesBefore; }));

    // A listener that is removed is not called; without the window's listeners the walk reaches it.
    window.RemoveResizeListener(&late);
    EXPECT_TRUE(window.NotifyResizeListeners(800.0f, 600.0f));
    EXPECT_TRUE(seen.empty());
}

TEST_F(WindowTest, TheClientSizeListenerAsksTheWindowThreadForTheSize)
{
    Window window(Settings(), mainThread, system.Factory());
    EXPECT_TRUE(window.NotifyResizeListeners(1024.0f, 768.0f));
    // The listener only asks for the new size; the frame changes later, on the window thread.
    ASSERT_TRUE(system.WaitFor([](const FakeWindowSystem::State& s) { return s.frame.Width() == 1024; }));
    EXPECT_EQ(system.GetState().frame.Height(), 768);
    // The size it asked for comes back as a change.
    ASSERT_TRUE(system.WaitFor([](const FakeWindowSystem::State& s) { return s.dispatched >= 2; }));
    // No event is pushed in this test, so both dispatched events stem from the one
    // NotifyResizeListeners call. Tests that combine that call with pushed events start counting
    // from 2.
    EXPECT_TRUE(window.TakeChanged());
    EXPECT_EQ(window.GetClientWidth(), 1024.0f);
    for (const std::string& thread : system.GetState().callThreads)
        EXPECT_EQ(thread, "Window");
}

TEST_F(WindowTest, MinimisingLeavesTheSizeAndFlagAlone)
{
    Window window(Settings(), mainThread, system.Factory());
    InputDevices inputs;
    // The view has to be attached with SetRenderView, since the window passes show states and
    // sizes on to its attached view.
    shared_ptr<RenderView> view = RenderView::Create(window, &inputs, 640, 480);
    window.SetRenderView(view);

    system.PushShowState(WindowShowState::Minimized);
    // The 0 by 0 size that goes with minimising must not be stored as the client size, nor raise
    // the changed flag.
    system.PushResize(0, 0);
    WaitDispatched(2);
    EXPECT_FALSE(window.TakeChanged());
    EXPECT_EQ(window.GetClientWidth(), 640.0f);
    EXPECT_TRUE(view->IsMinimized());

    system.PushShowState(WindowShowState::Maximized);
    system.PushResize(1920, 1040);
    // Four in all: the two events from minimising and the two just pushed.
    WaitDispatched(4);
    EXPECT_TRUE(window.TakeChanged());
    EXPECT_FALSE(view->IsMinimized());
    EXPECT_TRUE(view->IsMaximized());
    EXPECT_EQ(view->GetClientRect(), (WindowRect{0, 0, 1920, 1040}));

    system.PushShowState(WindowShowState::Normal);
    WaitDispatched(5);
    EXPECT_FALSE(view->IsMaximized());
}

TEST_F(WindowTest, ACloseRunsTheHandlersOnTheMainThread)
{
    Window window(Settings(), mainThread, system.Factory());
    bool keepOpen = true;
    int calls = 0;
    // Returning true keeps the window open. keepOpen is captured by reference, so the test can
    // change the answer between two close requests.
    const CloseHandler handler = [&] {
        ++calls;
        return keepOpen;
    };
    window.AddCloseHandler(&handler);

    // The window thread only posts the request: nothing runs until the main thread runs its tasks.
    system.PushClose();
    WaitDispatched(1);
    EXPECT_EQ(calls, 0);
    // RunAll returns how many tasks it ran: one close request posts exactly one task.
    EXPECT_EQ(mainThread.RunAll(), 1u);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(system.GetState().exists);

    // Nobody keeps it open: the window thread ends and the native window goes.
    keepOpen = false;
    system.PushClose();
    WaitDispatched(2);
    // The handler now returns false, and running this task is what tells the window thread to end.
    mainThread.RunAll();
    EXPECT_EQ(calls, 2);
    ASSERT_TRUE(system.WaitFor([](const FakeWindowSystem::State& s) { return s.destroyed == 1; }));
    // The flags follow right after the native window went.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The wait above ends when the native window is destroyed, slightly before the thread's flag
    // changes. The loop bridges that gap, and its deadline turns a thread that never ends into a
    // failed check instead of a hang.
    while (window.IsThreadRunning() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_FALSE(window.IsThreadRunning());
    EXPECT_FALSE(window.HasNativeWindow());
}

// Tasks in the main-thread queue can outlive the window that posted them. Both tasks here still
// run after the window is destroyed, and they have to notice that it is gone instead of calling
// its handlers.
TEST_F(WindowTest, ARequestPostedBeforeTheWindowWentFindsNoWindow)
{
    int calls = 0;
    const CloseHandler handler = [&] { return ++calls, false; };
    {
        Window window(Settings(), mainThread, system.Factory());
        window.AddCloseHandler(&handler);
        // As the only command in the tree, this item gets the first id when RebuildMenu hands out
        // ids, which is why kFirstMenuCommandId reaches it below.
        window.GetMenuRoot().children.push_back({{}, 0, "Quit", [&] { ++calls; }});
        window.RebuildMenu();
        system.PushClose();
        // The window thread must have posted the close task before the window goes, or the queue
        // would hold one task instead of two. The menu command needs no such wait, as it is posted
        // from this thread.
        WaitDispatched(1);
        window.PostMenuCommand(kFirstMenuCommandId);
    }
    EXPECT_EQ(mainThread.RunAll(), 2u);
    EXPECT_EQ(calls, 0);
}

TEST_F(WindowTest, ALostConnectionEndsTheWindowWithoutAskingTheCloseHandlers)
{
    int calls = 0;
    // This handler would refuse an ordinary close, so the window ending anyway shows that it was
    // not asked.
    const CloseHandler keepOpen = [&] { return ++calls, true; };
    Window window(Settings(), mainThread, system.Factory());
    window.AddCloseHandler(&keepOpen);
    EXPECT_FALSE(window.IsConnectionLost());

    system.LoseConnection();
    ASSERT_TRUE(system.WaitFor([](const FakeWindowSystem::State& s) { return s.destroyed == 1; }));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // As with a close, the thread's flag may change shortly after the native window is destroyed.
    while (window.IsThreadRunning() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_FALSE(window.IsThreadRunning());
    EXPECT_TRUE(window.IsConnectionLost());
    EXPECT_FALSE(window.HasNativeWindow());
    // Nothing was posted: a window whose display is gone cannot be kept open.
    EXPECT_EQ(mainThread.RunAll(), 0u);
    EXPECT_EQ(calls, 0);

    // Calls that need the window thread return at once instead of waiting for it.
    ByteBuffer record;
    window.SavePlacement(record);
    // 34 bytes is the full placement record, the same size a live window writes.
    EXPECT_EQ(record.Size(), 34u);
    EXPECT_TRUE(window.SetFullscreen(true));
    window.ApplyPendingPlacement();
    std::string error;
    EXPECT_EQ(window.CreateGlContext({}, &error), nullptr);
    EXPECT_FALSE(error.empty());
    // None of the calls above may have made a new native window in place of the lost one.
    EXPECT_EQ(system.GetState().created, 1);
}

// A clipboard that notes the thread of each call.
class ThreadNotingClipboard final : public Clipboard {
public:
    // The list belongs to the test, which can still read it after this object has been handed over
    // to ThreadClipboard.
    explicit ThreadNotingClipboard(std::vector<std::thread::id>& threads) : m_threads(threads) {}
    bool SetText(std::string_view utf8) override
    {
        m_threads.push_back(std::this_thread::get_id());
        // The view is only borrowed for the call, so the text is copied.
        m_text = std::string(utf8);
        return true;
    }
    std::optional<std::string> GetText() override
    {
        m_threads.push_back(std::this_thread::get_id());
        return m_text;
    }

private:
    // Must outlive this object. Entries are added on whichever thread makes the call, so the list
    // is read only between calls that wait for their result.
    std::vector<std::thread::id>& m_threads;
    // Holds no value until the first SetText, so an unset clipboard differs from one holding an
    // empty string.
    std::optional<std::string> m_text;
};

TEST_F(WindowTest, ClipboardCallsRunOnTheWindowThreadAndFailOnceItEnded)
{
    std::vector<std::thread::id> threads;
    Window window(Settings(), mainThread, system.Factory());
    // ThreadClipboard owns the inner clipboard and runs its calls through the given function. That
    // function waits for the window thread, so the result and the noted thread id are there when
    // the call returns.
    ThreadClipboard clipboard(std::make_unique<ThreadNotingClipboard>(threads),
                              [&window](const std::function<void()>& task) { return window.RunAndWaitOnWindowThread(task); });
    EXPECT_TRUE(clipboard.SetText("copied"));
    EXPECT_EQ(clipboard.GetText(), "copied");
    ASSERT_EQ(threads.size(), 2u);
    // Both calls must share one thread, and it must not be the one running the test.
    EXPECT_NE(threads[0], std::this_thread::get_id());
    EXPECT_EQ(threads[1], threads[0]);

    system.LoseConnection();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (window.IsThreadRunning() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_FALSE(window.IsThreadRunning());
    EXPECT_FALSE(clipboard.SetText("later"));
    EXPECT_EQ(clipboard.GetText(), std::nullopt);
    // Still two: after the thread ended, the calls failed without touching the inner clipboard,
    // not even on the caller's thread.
    EXPECT_EQ(threads.size(), 2u);
}

TEST_F(WindowTest, FullscreenComesBackToTheSavedRectangle)
{
    WindowSettings settings = Settings();
    settings.restorePlacement = true;
    settings.title = "Skarnveil";
    // 740 - 100 and 530 - 50 give the same 640 by 480 as the settings, so only the position is
    // new.
    settings.placement = PlacementBytes({100, 50, 740, 530});
    Window window(settings, mainThread, system.Factory());
    // A window with a placement to restore is made hidden, so it does not appear at its made
    // position before ApplyPendingPlacement moves it.
    EXPECT_FALSE(system.GetState().desc.visible);
    EXPECT_EQ(system.GetState().desc.title, "Skarnveil");
    window.ApplyPendingPlacement();
    ASSERT_EQ(system.GetState().frame, (WindowRect{100, 50, 740, 530}));
    // An empty menu tree gives no menu bar, so one item is needed for fullscreen to have a bar to
    // hide.
    window.GetMenuRoot().children.push_back({{}, 0, "Help", {}});
    window.RebuildMenu();
    ASSERT_TRUE(window.HasMenuBar());

    EXPECT_TRUE(window.SetFullscreen(true));
    EXPECT_TRUE(window.IsFullscreen());
    EXPECT_FALSE(window.HasMenuBar());
    EXPECT_TRUE(system.GetState().fullscreen);
    // The frame covers the fake's whole screen, 1920 by 1080.
    EXPECT_EQ(system.GetState().frame, (WindowRect{0, 0, 1920, 1080}));
    // Entering twice keeps the first saved rectangle.
    EXPECT_TRUE(window.SetFullscreen(true));

    EXPECT_TRUE(window.SetFullscreen(false));
    EXPECT_FALSE(window.IsFullscreen());
    EXPECT_FALSE(system.GetState().fullscreen);
    // Had the second SetFullscreen(true) saved the frame again, this would be the screen rectangle
    // 0, 0, 1920, 1080.
    EXPECT_EQ(system.GetState().frame, (WindowRect{100, 50, 740, 530}));
    EXPECT_TRUE(window.HasMenuBar());

    // Leaving when not fullscreen changes nothing; with the menu bar disabled it stays away.
    window.LeaveFullscreen();
    window.SetMenuBarEnabled(false);
    // Fullscreen is entered once more with the bar disabled, because leaving it is the step that
    // would otherwise bring the bar back.
    window.SetFullscreen(true);
    window.LeaveFullscreen();
    EXPECT_FALSE(window.HasMenuBar());
    EXPECT_EQ(system.GetState().frame, (WindowRect{100, 50, 740, 530}));
}

TEST_F(WindowTest, TheStoredPlacementIsShownOnceAndMovedOntoTheScreen)
{
    struct Case {
        const char* name;
        ByteBuffer placement;
        WindowRect expected;  // after ApplyPendingPlacement
        std::int32_t firstShow;
    };
    std::vector<Case> cases;
    // The rectangle is 800 by 600 and lies wholly outside the screen. It keeps its size and moves
    // to 0, 0; the stored maximised state is still used for the first show.
    cases.push_back({"off screen", PlacementBytes({5000, 5000, 5800, 5600}, show::kMaximized), {0, 0, 800, 600}, show::kMaximized});
    // 2990 by 1990 is cut to 1920 by 1040, while the corner stays at 10, 10: 10 + 1920 = 1930 and
    // 10 + 1040 = 1050.
    cases.push_back({"too large", PlacementBytes({10, 10, 3000, 2000}), {10, 10, 1930, 1050}, show::kNormal});
    // Fewer than 34 bytes: not read; the window keeps its made size and is shown plainly.
    ByteBuffer shortRecord = PlacementBytes({100, 100, 200, 200});
    // Cuts the last byte and keeps the others, so the record is exactly one byte short.
    shortRecord.SetSize(33, kSetSizeReallocate | kSetSizeKeep);
    cases.push_back({"short record", std::move(shortRecord), {0, 0, 640, 480}, show::kShow});
    // Not const, because each case's placement is moved into the settings.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowSettings settings = Settings();
        settings.restorePlacement = true;
        settings.placement = std::move(c.placement);
        Window window(settings, mainThread, system.Factory());
        EXPECT_FALSE(system.GetState().visible);
        window.ApplyPendingPlacement();
        EXPECT_EQ(system.GetState().frame, c.expected);
        window.ApplyPendingPlacement();
        // The stored placement is used up by the first call. The second finds none and only shows
        // the window plainly, so it adds kShow and leaves the stored show state alone.
        EXPECT_EQ(system.GetState().showCommands, (std::vector<std::int32_t>{c.firstShow, show::kShow}));
    }
}

TEST_F(WindowTest, SavedPlacementHoldsTheWindowRectangleAndShowState)
{
    Window window(Settings(), mainThread, system.Factory());
    // Resizes the window through its own client-size listener, so the saved rectangle differs from
    // the 640 by 480 it was made at.
    window.NotifyResizeListeners(800.0f, 600.0f);
    ASSERT_TRUE(system.WaitFor([](const FakeWindowSystem::State& s) { return s.dispatched >= 2; }));

    ByteBuffer bytes;
    window.SavePlacement(bytes);
    ASSERT_EQ(bytes.Size(), WindowPlacement::kRecordSize);
    io::ByteReader reader(bytes.Data(), bytes.Size());
    WindowPlacement placement;
    ASSERT_TRUE(Window::LoadPlacement(reader, placement));
    EXPECT_EQ(placement.showCommand, show::kNormal);
    EXPECT_EQ(placement.normal, (WindowRect{0, 0, 800, 600}));

    // Maximised: the normal rectangle is the one from before.
    system.PushShowState(WindowShowState::Maximized);
    system.PushResize(1920, 1040);
    // Two events from the resize request above and the two just pushed.
    WaitDispatched(4);
    window.SavePlacement(bytes);
    // SavePlacement has rewritten the buffer, so the reader is made anew: the old one has already
    // read to its end and may point at old storage.
    reader = io::ByteReader(bytes.Data(), bytes.Size());
    ASSERT_TRUE(Window::LoadPlacement(reader, placement));
    EXPECT_EQ(placement.showCommand, show::kMaximized);
    // The stored rectangle is the one to return to after maximising, so the 1920 by 1040 size must
    // not replace it.
    EXPECT_EQ(placement.normal, (WindowRect{0, 0, 800, 600}));
}

TEST_F(WindowTest, MenuCommandsRunTheirHandlersOnTheMainThread)
{
    Window window(Settings(), mainThread, system.Factory());
    std::vector<std::string> ran;
    // The label is captured as a pointer, which is fine for the string literals passed here; ran
    // is captured by reference and collects the labels in the order they ran.
    auto item = [&ran](const char* label) { return MenuItem{{}, 0, label, [&ran, label] { ran.push_back(label); }}; };
    // A submenu holding Open, a separator and Save. The entry with an empty label and no handler
    // is the separator.
    MenuItem file{{item("Open"), MenuItem{{}, 0, "", {}}, item("Save")}, 0, "File", {}};
    window.GetMenuRoot().children = {file, item("About")};
    window.RebuildMenu();

    const MenuItem& root = window.GetMenuRoot();
    EXPECT_EQ(root.children[0].id, 0);  // submenus and separators take no id
    // Ids are given in depth-first order starting at 4920. The separator between Open and Save
    // uses none up, so Save gets 4921 and About, after the submenu, gets 4922.
    EXPECT_EQ(root.children[0].children[0].id, 4920);
    EXPECT_EQ(root.children[0].children[1].id, 0);
    EXPECT_EQ(root.children[0].children[2].id, 4921);
    EXPECT_EQ(root.children[1].id, 4922);

    EXPECT_TRUE(window.RunMenuCommand(4921));
    // 4919 is just below the first id. 0 is what submenus and separators carry, so it must not
    // match one of them.
    EXPECT_FALSE(window.RunMenuCommand(4919));
    EXPECT_FALSE(window.RunMenuCommand(0));
    // RunMenuCommand runs the handler at once, whereas PostMenuCommand only queues it: About is
    // missing from the list until RunAll.
    window.PostMenuCommand(4922);
    EXPECT_EQ(ran, (std::vector<std::string>{"Save"}));
    mainThread.RunAll();
    EXPECT_EQ(ran, (std::vector<std::string>{"Save", "About"}));

    // An empty tree is no menu bar.
    window.GetMenuRoot().children.clear();
    window.RebuildMenu();
    EXPECT_FALSE(window.HasMenuBar());
}

TEST_F(WindowTest, MouseActivityReachesTheHookedMouseListeners)
{
    Window window(Settings(), mainThread, system.Factory());
    InputDevices inputs;
    ManualClock clock;
    InputHandler hook(clock);
    std::vector<std::uint32_t> messages;
    // Called while the window thread hands on the event, so messages must not be read by the test
    // before the devices are detached below.
    const HookedMouseEventList::Subscriber record = [&](std::int32_t x, std::int32_t y, std::uint32_t message, std::uint32_t) {
        messages.push_back(message);
        EXPECT_EQ(x, 10);
        EXPECT_EQ(y, 20);
        return false;
    };
    // The same subscriber goes into both lists, so one vector keeps the order of moves and buttons
    // together.
    hook.List<InputEvent::HookedMouseMove>().AddOnce(&record);
    hook.List<InputEvent::HookedMouseButton>().AddOnce(&record);
    inputs.RegisterHandler("hook", &hook);
    window.SetInputDevices(&inputs);

    PointerActivity move{PointerActivity::Kind::Move, PointerActivity::Button::Other, false, 10, 20};
    PointerActivity right{PointerActivity::Kind::ButtonDown, PointerActivity::Button::Right, false, 10, 20};
    // The true marks a double click, which must arrive as a message of its own and not as an
    // ordinary left press.
    PointerActivity leftDouble{PointerActivity::Kind::ButtonDown, PointerActivity::Button::Left, true, 10, 20};
    system.PushPointer(move);
    system.PushPointer(right);
    system.PushPointer(leftDouble);
    WaitDispatched(3);
    // Returns only when no event is being handed to the devices any more.
    window.SetInputDevices(nullptr);
    // hook is destroyed before inputs, being declared later, so it is taken out of inputs first.
    inputs.UnregisterHandler("hook");
    // These are the Windows message numbers for a mouse move, a right button press and a left
    // double click, in the order pushed.
    EXPECT_EQ(messages, (std::vector<std::uint32_t>{0x200, 0x204, 0x203}));
}

TEST_F(WindowTest, FocusFollowsTheWindowSystem)
{
    Window window(Settings(), mainThread, system.Factory());
    shared_ptr<RenderView> view = RenderView::Create(window, nullptr, 640, 480);
    window.SetRenderView(view);
    // A new window does not count as focused until the window system says so.
    EXPECT_FALSE(view->HasFocus());
    system.PushFocus(true);
    WaitDispatched(1);
    EXPECT_TRUE(window.HasFocus());
    EXPECT_TRUE(view->HasFocus());
    system.PushFocus(false);
    WaitDispatched(2);
    EXPECT_FALSE(view->HasFocus());
}

TEST_F(WindowTest, AViewOutlivingItsWindowHasNone)
{
    // Declared outside the block, so this reference keeps the view alive after the window is
    // destroyed.
    shared_ptr<RenderView> view;
    {
        Window window(Settings(), mainThread, system.Factory());
        view = RenderView::Create(window, nullptr, 640, 480);
        window.SetRenderView(view);
        EXPECT_EQ(window.GetRenderView().Get(), view.Get());
        // The fake reports its handles as Other, so the change to Unknown below shows that the
        // view no longer reaches a window.
        EXPECT_EQ(view->GetNativeHandle().kind, NativeWindowHandle::Kind::Other);
    }
    // The window must cut the view's link to it when it goes; otherwise these calls would follow a
    // pointer to a destroyed window.
    EXPECT_EQ(view->GetWindow(), nullptr);
    EXPECT_FALSE(view->HasFocus());
    EXPECT_EQ(view->GetNativeHandle().kind, NativeWindowHandle::Kind::Unknown);
    std::string error;
    EXPECT_EQ(view->CreateGlContext({}, &error), nullptr);
    EXPECT_EQ(error, "the render view has no window");
}

// The cursor calls among the calls on the window, in order.
std::vector<std::string> CursorCalls(const FakeWindowSystem::State& state)
{
    std::vector<std::string> calls;
    for (const std::string& call : state.calls) {
        // Matches the creating, showing and freeing calls alike, including a refused creation, and
        // drops the others, such as Raise and Focus.
        if (call.find("Cursor") != std::string::npos)
            calls.push_back(call);
    }
    return calls;
}

// width x height pixels, each {x, y, 7, 255}.
std::vector<std::uint8_t> CursorPixels(std::int32_t width, std::int32_t height)
{
    // Storing the position in the first two bytes makes the pixels differ from each other, so
    // mixed-up rows or columns would show in a comparison. A 3 by 2 picture gives 6 pixels, or 24
    // bytes.
    std::vector<std::uint8_t> pixels;
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x)
            pixels.insert(pixels.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 7, 255});
    }
    return pixels;
}

TEST_F(WindowTest, CursorsAreMadeAndShownOnTheWindowThreadBeforeTheOldOneIsFreed)
{
    const std::vector<std::uint8_t> first = CursorPixels(3, 2);
    const std::vector<std::uint8_t> second = CursorPixels(32, 32);
    {
        Window window(Settings(), mainThread, system.Factory());
        ASSERT_TRUE(window.SetCursorImage(first, 3, 2, 1, 1));
        // SetCursorImage returns before the cursor is shown, so the test waits for it. The fake
        // numbers its cursors from 1 and uses 0 for the arrow.
        ASSERT_TRUE(system.WaitFor([](const FakeWindowSystem::State& s) { return s.shownCursor == 1; }));
        EXPECT_EQ(system.GetState().lastCursorImage.rgba, first);
        // A hot spot on the picture's edge (callers clamp to width and height) is its last pixel.
        ASSERT_TRUE(window.SetCursorImage(second, 32, 32, 32, -4));
        // Both conditions are needed: the new cursor is shown before the old one is freed, so for
        // a moment cursor 2 is shown while two are alive.
        ASSERT_TRUE(system.WaitFor([](const FakeWindowSystem::State& s) { return s.liveCursors == 1 && s.shownCursor == 2; }));
        // Valid hot spots run from 0 to 31 in a picture 32 wide, so 32 is pulled back to 31 and -4
        // is raised to 0.
        EXPECT_EQ(system.GetState().lastCursorImage.hotX, 31);
        EXPECT_EQ(system.GetState().lastCursorImage.hotY, 0);

        window.SetDefaultCursor();
        ASSERT_TRUE(system.WaitFor([](const FakeWindowSystem::State& s) { return s.liveCursors == 0; }));
        // Freeing comes last, so once no cursor is alive the arrow must already be showing.
        EXPECT_EQ(system.GetState().shownCursor, 0u);

        // A cursor still shown when the window goes is taken back with it.
        ASSERT_TRUE(window.SetCursorImage(first, 3, 2, 0, 0));
        ASSERT_TRUE(system.WaitFor([](const FakeWindowSystem::State& s) { return s.shownCursor == 3; }));
    }
    // Read after the window is gone, so the list of calls also covers its destruction.
    const FakeWindowSystem::State state = system.GetState();
    // Each line is one step. A replacement is shown before the previous cursor is freed, so the
    // window is never left showing a freed cursor.
    EXPECT_EQ(CursorCalls(state), (std::vector<std::string>{
                                      "CreateCursor 1", "ShowCursor 1",                    //
                                      "CreateCursor 2", "ShowCursor 2", "FreeCursor 1",    //
                                      "ShowCursor arrow", "FreeCursor 2",                  //
                                      "CreateCursor 3", "ShowCursor 3",                    //
                                      "ShowCursor arrow", "FreeCursor 3",                  //
                                  }));
    EXPECT_EQ(state.liveCursors, 0);
    // The two lists are walked by one index below, so their lengths must agree first.
    ASSERT_EQ(state.calls.size(), state.callThreads.size());
    for (std::size_t i = 0; i < state.calls.size(); ++i)
        EXPECT_EQ(state.callThreads[i], "Window") << state.calls[i];
}

TEST_F(WindowTest, ACursorThatCannotBeMadeIsRefusedAndTheShownOneStays)
{
    Window window(Settings(), mainThread, system.Factory());
    const std::vector<std::uint8_t> pixels = CursorPixels(4, 4);
    ASSERT_TRUE(window.SetCursorImage(pixels, 4, 4, 0, 0));
    ASSERT_TRUE(system.WaitFor([](const FakeWindowSystem::State& s) { return s.shownCursor == 1; }));

    struct Case {
        const char* name;
        // Only a view, so the pixel vectors have to outlive the cases.
        std::span<const std::uint8_t> rgba;
        std::int32_t width, height;
    };
    // Exactly the bytes for 257 by 1, so this picture can be refused for its width alone.
    const std::vector<std::uint8_t> huge(257 * 4, 255);
    // pixels holds 4 * 4 * 4 = 64 bytes. 5 by 4 would need 80 and 2 by 2 only 16, so the byte
    // count has to match exactly. For the huge sides the count would be 2 to the power of 62, far
    // beyond 32 bits.
    const Case cases[] = {
        {"no pixels", {}, 4, 4},
        {"zero width", pixels, 0, 4},
        {"negative height", pixels, 4, -4},
        {"wider than a cursor", huge, 257, 1},
        // Refused on the sides alone, before a byte count is worked out from them.
        {"huge sides", pixels, 0x40000000, 0x40000000},
        {"too few bytes", pixels, 5, 4},
        {"too many bytes", pixels, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(window.SetCursorImage(c.rgba, c.width, c.height, 0, 0, &error));
        EXPECT_NE(error.find("cursor picture"), std::string::npos) << error;
    }

    // The window system refuses one: nothing is shown or freed in its place.
    system.RefuseNextCursor("no cursors today");
    // True only means that the picture was accepted and the request passed on. The refusal happens
    // later on the window thread and does not reach this caller.
    ASSERT_TRUE(window.SetCursorImage(pixels, 4, 4, 0, 0));
    // The third cursor call is the refused creation, after the create and show of the first
    // cursor. Waiting for it makes sure the refusal has been dealt with before the state is read.
    ASSERT_TRUE(system.WaitFor([](const FakeWindowSystem::State& s) { return CursorCalls(s).size() == 3; }));
    const FakeWindowSystem::State state = system.GetState();
    EXPECT_EQ(CursorCalls(state), (std::vector<std::string>{"CreateCursor 1", "ShowCursor 1", "CreateCursor refused"}));
    EXPECT_EQ(state.shownCursor, 1u);
    EXPECT_EQ(state.liveCursors, 1);
}

TEST_F(WindowTest, CursorRequestsWithoutANativeWindowAreRefused)
{
    system.FailNextCreation("no display");
    Window window(Settings(), mainThread, system.Factory());
    const std::vector<std::uint8_t> pixels = CursorPixels(2, 2);
    std::string error;
    EXPECT_FALSE(window.SetCursorImage(pixels, 2, 2, 0, 0, &error));
    EXPECT_EQ(error, "the window has no native window");
    // A second request is refused the same way: the first left nothing behind that waits.
    EXPECT_FALSE(window.SetCursorImage(pixels, 2, 2, 0, 0));
    // Neither this nor BringToForeground has a result to report. They must simply return, although
    // there is no window thread to serve them.
    window.SetDefaultCursor();
    window.BringToForeground();
    EXPECT_TRUE(CursorCalls(system.GetState()).empty());
}

TEST_F(WindowTest, TheRenderViewsCursorIsTheWindowsAndGoesWithTheView)
{
    Window window(Settings(), mainThread, system.Factory());
    shared_ptr<RenderView> view = RenderView::Create(window, nullptr, 640, 480);
    window.SetRenderView(view);
    const std::vector<std::uint8_t> pixels = CursorPixels(2, 2);
    ASSERT_TRUE(view->SetCursorImage(pixels, 2, 2, 1, 1));
    ASSERT_TRUE(system.WaitFor([](const FakeWindowSystem::State& s) { return s.shownCursor == 1; }));

    // The window drops the view and goes on: the arrow comes back.
    window.SetRenderView({});
    // Drops the test's own reference as well. The view goes with its last reference, and its
    // cursor must then be taken off the window, which lives on.
    view = {};
    ASSERT_TRUE(system.WaitFor([](const FakeWindowSystem::State& s) { return s.liveCursors == 0; }));
    EXPECT_EQ(system.GetState().shownCursor, 0u);

    // Kept past its window, like the view in the test above that outlives its window, this time to
    // check that a cursor request is refused with a reason.
    shared_ptr<RenderView> orphan;
    {
        Window other(Settings(), mainThread, system.Factory());
        orphan = RenderView::Create(other, nullptr, 640, 480);
        other.SetRenderView(orphan);
    }
    std::string error;
    EXPECT_FALSE(orphan->SetCursorImage(pixels, 2, 2, 0, 0, &error));
    EXPECT_EQ(error, "the render view has no window");
}

TEST_F(WindowTest, BringingToTheForegroundRaisesThenFocusesOnTheWindowThread)
{
    struct Case {
        const char* name;
        bool restorePlacement;  // made hidden
        bool focused;
    };
    const Case cases[] = {{"shown", false, true}, {"hidden", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowSettings settings = Settings();
        // With a placement pending the window is made hidden, and it stays so here because
        // ApplyPendingPlacement is not called.
        settings.restorePlacement = c.restorePlacement;
        Window window(settings, mainThread, system.Factory());
        // Creating the window has already added calls to the list, so the new ones are found from
        // this index on.
        const std::size_t before = system.GetState().calls.size();
        window.BringToForeground();
        // Read with no wait: BringToForeground has to return only after both calls were made on
        // the window thread, unlike SetCursorImage, which returns earlier.
        FakeWindowSystem::State state = system.GetState();
        ASSERT_EQ(state.calls.size(), before + 2);
        EXPECT_EQ(state.calls[before], "Raise");
        EXPECT_EQ(state.calls[before + 1], "Focus");
        EXPECT_EQ(state.callThreads[before], "Window");
        EXPECT_EQ(state.callThreads[before + 1], "Window");
        // A granted focus comes back from the window system as an event.
        if (c.focused) {
            // The focus flag is set when the event is handled, some time after the Focus call, so
            // it is waited for. The hidden window is asked for the focus as well but is not
            // granted it.
            EXPECT_TRUE(system.WaitFor([&window](const FakeWindowSystem::State&) { return window.HasFocus(); }));
        } else {
            EXPECT_FALSE(window.HasFocus());
        }
    }
}

}  // namespace
}  // namespace kor::hal
