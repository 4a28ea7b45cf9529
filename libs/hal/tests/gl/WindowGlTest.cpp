/*
 * Tests a window and its GL contexts, input, size, closing and cursors against the real window
 * system, mostly from the thread that runs the test while another thread pumps the window. Input
 * and close requests are pushed into SDL's queue, addressed by the window's SDL id, and come out
 * at the recorders or at the main thread's queue; what happens on the window thread is then
 * awaited with a time limit. Cursor calls are watched by a wrapper that the window's factory puts
 * around the real platform window. The last two tests do without the window thread and call the
 * platform layer directly.
 */
#include "hal/window/Window.h"

#include "core/Thread.h"
#include "core/io/ByteReader.h"
#include "core/testing/WaitFor.h"
#include "hal/input/InputDevices.h"
#include "hal/input/InputState.h"
#include "hal/input/InterfaceScaler.h"
#include "hal/input/KeyCodes.h"
#include "hal/input/MouseState.h"
#include "hal/platform/GlContext.h"
#include "hal/platform/sdl/InputEventSource_SDL.h"
#include "hal/testing/FakeMainThreadQueue.h"
#include "hal/testing/ManualClock.h"
#include "hal/window/RenderView.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A real window on the window system (Xvfb in the test runs): made and pumped by the window thread,
// drawn into by GL contexts on other threads.
namespace kor::hal {
namespace {

using core::testing::WaitFor;

// The window thread changes what the tests look at, so they wait for it rather than sleep.
constexpr std::chrono::seconds kWindowWait{5};

// GL's own values, spelled out because no GL header is included here.
constexpr unsigned kColorBufferBit = 0x4000;
constexpr unsigned kRgba = 0x1908;
constexpr unsigned kUnsignedByte = 0x1401;
constexpr unsigned kVersion = 0x1F02;

// The few GL entry points the tests call, from the context's loader.
struct Gl {
    // The lookups go through the given context, and a pointer is only called while a context is
    // current on the calling thread.
    explicit Gl(const GlContext& context)
        : clearColor(reinterpret_cast<decltype(clearColor)>(context.GetProcAddress("glClearColor"))),
          clear(reinterpret_cast<decltype(clear)>(context.GetProcAddress("glClear"))),
          readPixels(reinterpret_cast<decltype(readPixels)>(context.GetProcAddress("glReadPixels"))),
          finish(reinterpret_cast<decltype(finish)>(context.GetProcAddress("glFinish"))),
          getString(reinterpret_cast<decltype(getString)>(context.GetProcAddress("glGetString")))
    {
    }
    // ClearAndRead calls through the pointers without a check of its own, so this is the place to
    // learn of a failed lookup.
    bool IsComplete() const { return clearColor && clear && readPixels && finish && getString; }

    // Clears the back buffer to the colour and reads one pixel of it back.
    std::array<unsigned char, 4> ClearAndRead(float r, float g, float b) const
    {
        clearColor(r, g, b, 1.0f);
        clear(kColorBufferBit);
        finish();
        std::array<unsigned char, 4> pixel{};
        // One pixel in RGBA bytes is exactly the four bytes of the array. The clear fills the
        // whole buffer, so the position only has to lie inside the window.
        readPixels(4, 4, 1, 1, kRgba, kUnsignedByte, pixel.data());
        return pixel;
    }

    void (*clearColor)(float, float, float, float);
    void (*clear)(unsigned);
    void (*readPixels)(int, int, int, int, unsigned, unsigned, void*);
    void (*finish)();
    const unsigned char* (*getString)(unsigned);
};

void ExpectPixel(const std::array<unsigned char, 4>& pixel, int r, int g, int b)
{
    // The tolerance takes in the rounding from float to byte: 0.25 is 63.75 of 255, 0.5 is 127.5
    // and 0.75 is 191.25, which the caller gives as 64, 128 and 191. Alpha is not compared.
    EXPECT_NEAR(pixel[0], r, 2);
    EXPECT_NEAR(pixel[1], g, 2);
    EXPECT_NEAR(pixel[2], b, 2);
}

// Leaves both coordinates as they came, so that the mouse recorder can be built without a real
// interface scale.
class IdentityScaler final : public InterfaceScaler {
public:
    void ScreenToInterface(float&, float&, bool) const override {}
};

// What SDL shows as the cursor right after a cursor call, read on the thread that made the call.
struct CursorProbe {
    std::string thread;
    bool accepted = false;
    // Compared by address only and not followed, so it does not matter whether the cursor still
    // exists when the test looks at it.
    SDL_Cursor* shown = nullptr;
    bool isDefault = false;
};

// The real window, with each cursor call followed by a look at SDL's cursor on the same thread.
class CursorProbeWindow final : public PlatformWindow {
public:
    CursorProbeWindow(std::unique_ptr<PlatformWindow> inner, std::mutex& mutex, std::vector<CursorProbe>& probes)
        : m_inner(std::move(inner)), m_mutex(mutex), m_probes(probes)
    {
    }

    bool SetCursorImage(const CursorImage& image, std::string* error) override
    {
        const bool accepted = m_inner->SetCursorImage(image, error);
        // The look comes after the inner call, so it sees that call's effect, and a refused
        // picture is recorded as well.
        Probe(accepted);
        return accepted;
    }
    void SetDefaultCursor() override
    {
        m_inner->SetDefaultCursor();
        // The call has no result to pass on, so it counts as accepted.
        Probe(true);
    }

    // From here on the calls go straight through, so that the window behaves like the real one
    // apart from the probes.
    void WaitEvents(std::int32_t timeoutMs) override { m_inner->WaitEvents(timeoutMs); }
    void DispatchEvents(PlatformWindowEvents& events, InputDevices* inputs) override { m_inner->DispatchEvents(events, inputs); }
    void Wake() override { m_inner->Wake(); }
    bool IsConnectionLost() const override { return m_inner->IsConnectionLost(); }
    WindowRect GetFrameRect() const override { return m_inner->GetFrameRect(); }
    void SetFrameRect(const WindowRect& rect) override { m_inner->SetFrameRect(rect); }
    void GetClientSize(std::int32_t& width, std::int32_t& height) const override { m_inner->GetClientSize(width, height); }
    void SetClientSize(std::int32_t width, std::int32_t height) override { m_inner->SetClientSize(width, height); }
    void Show(std::int32_t showCommand) override { m_inner->Show(showCommand); }
    WindowShowState GetShowState() const override { return m_inner->GetShowState(); }
    void SetFullscreen(bool on) override { m_inner->SetFullscreen(on); }
    void SetMinimumClientSize(std::int32_t width, std::int32_t height) override { m_inner->SetMinimumClientSize(width, height); }
    std::vector<DisplayArea> GetDisplays() const override { return m_inner->GetDisplays(); }
    std::int32_t GetDpi() const override { return m_inner->GetDpi(); }
    void Raise() override { m_inner->Raise(); }
    bool Focus(std::string* error) override { return m_inner->Focus(error); }
    NativeWindowHandle GetNativeHandle() const override { return m_inner->GetNativeHandle(); }
    std::unique_ptr<GlContext> CreateGlContext(const GlContextRequest& request, std::string* error) override
    {
        return m_inner->CreateGlContext(request, error);
    }

private:
    void Probe(bool accepted)
    {
        SDL_Cursor* shown = SDL_GetCursor();
        std::lock_guard lock(m_mutex);
        // Name and cursor are both taken on the calling thread, which lets the test tell where the
        // window layer made the call.
        m_probes.push_back({GetThreadName(), accepted, shown, shown == SDL_GetDefaultCursor()});
    }

    std::unique_ptr<PlatformWindow> m_inner;
    // The mutex and the list belong to the test and must outlive this window, which writes to them
    // from the thread that calls it.
    std::mutex& m_mutex;
    std::vector<CursorProbe>& m_probes;
};

// width x height opaque pixels with a transparent first column.
std::vector<std::uint8_t> CursorPixels(std::int32_t width, std::int32_t height)
{
    std::vector<std::uint8_t> pixels;
    for (std::int32_t y = 0; y < height; ++y) {
        // Four bytes a pixel, row by row: 8 x 8 gives 256 bytes, and only the pixels with x == 0
        // have alpha 0.
        for (std::int32_t x = 0; x < width; ++x)
            pixels.insert(pixels.end(), {200, 40, 40, static_cast<std::uint8_t>(x == 0 ? 0 : 255)});
    }
    return pixels;
}

class WindowGlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so the tests need no check of their
        // own for a display.
        if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
            GTEST_SKIP() << "no display";
    }

    WindowSettings Settings() const
    {
        WindowSettings settings;
        settings.width = 400;
        settings.height = 300;
        return settings;
    }

    // The SDL id of the window a context is current on (to address pushed events to it).
    static Uint32 CurrentWindowId()
    {
        SDL_Window* window = SDL_GL_GetCurrentWindow();
        // It is 0 when no context is current on the calling thread, so the tests ask between
        // making a context and releasing it.
        return window ? SDL_GetWindowID(window) : 0;
    }

    // As a member of the fixture it outlives the windows made in the test bodies. What is queued
    // here runs only when a test calls RunAll.
    FakeMainThreadQueue mainThread;
};

TEST_F(WindowGlTest, TheWindowThreadMakesTheWindowAndTheMainThreadDrawsInIt)
{
    std::string creator;
    PlatformWindowFactory factory = [&creator](const PlatformWindowDesc& desc, std::string* error) {
        // Written on the window thread and read below without a lock: once the constructor has
        // returned with a native window, the factory has run.
        creator = GetThreadName();
        return CreatePlatformWindow(desc, error);
    };
    Window window(Settings(), mainThread, factory);
    ASSERT_TRUE(window.HasNativeWindow()) << window.GetCreateError();
    EXPECT_EQ(creator, "Window");
    EXPECT_EQ(window.GetClientWidth(), 400.0f);
    EXPECT_NE(window.GetNativeHandle().kind, NativeWindowHandle::Kind::Unknown);

    shared_ptr<RenderView> view = RenderView::Create(window, nullptr, 400, 300);
    window.SetRenderView(view);
    std::string error;
    std::unique_ptr<GlContext> context = view->CreateGlContext({}, &error);
    ASSERT_NE(context, nullptr) << error;
    const Gl gl(*context);
    ASSERT_TRUE(gl.IsComplete());
    EXPECT_NE(gl.getString(kVersion), nullptr);
    ExpectPixel(gl.ClearAndRead(0.25f, 0.5f, 0.75f), 64, 128, 191);
    EXPECT_TRUE(context->SwapBuffers());
    // Drawing a second colour after the swap shows that the context stays usable once a frame was
    // presented.
    ExpectPixel(gl.ClearAndRead(1.0f, 0.0f, 0.0f), 255, 0, 0);
    // Whether the driver lets the swap interval change is its own affair; asking must not fail hard.
    context->SetSwapInterval(0);

    // A second context sharing with the first, made and used on another thread.
    context->ReleaseCurrent();
    std::array<unsigned char, 4> fromWorker{};
    bool workerMade = false;
    // The worker only fills local variables. They are checked after the join, which orders its
    // writes before those reads and keeps the first context alive while the second one shares with
    // it.
    std::thread worker([&] {
        GlContextRequest request;
        request.shareWith = context.get();
        std::unique_ptr<GlContext> shared = view->CreateGlContext(request, &error);
        if (!shared) {
            // Both ways out of the worker end its platform use, and on the other one the shared
            // context is released and destroyed before that.
            EndPlatformThread();
            return;
        }
        workerMade = true;
        fromWorker = Gl(*shared).ClearAndRead(0.0f, 1.0f, 0.0f);
        shared->ReleaseCurrent();
        shared.reset();
        EndPlatformThread();
    });
    worker.join();
    ASSERT_TRUE(workerMade) << error;
    ExpectPixel(fromWorker, 0, 255, 0);
    // The first context has to work again on this thread after the one sharing with it is gone.
    EXPECT_TRUE(context->MakeCurrent());
    context->ReleaseCurrent();
}

TEST_F(WindowGlTest, InputEventsOfTheWindowReachTheRecorders)
{
    // The clock stands at 700, so the time stamp in the expected key event is known.
    ManualClock clock(700);
    InputDevices router;
    InputHandler game(clock);
    router.SetDefaultHandler(&game);
    IdentityScaler scaler;
    // The recorders are made after the handler they listen to and so are destroyed before it.
    InputState keyboard(game, clock);
    MouseState mouse(game, scaler, clock);

    Window window(Settings(), mainThread);
    ASSERT_TRUE(window.HasNativeWindow()) << window.GetCreateError();
    shared_ptr<RenderView> view = RenderView::Create(window, &router, 400, 300);
    window.SetRenderView(view);
    std::unique_ptr<GlContext> context = view->CreateGlContext({}, nullptr);
    ASSERT_NE(context, nullptr);
    const Uint32 id = CurrentWindowId();
    ASSERT_NE(id, 0u);
    context->ReleaseCurrent();

    SDL_Event event;
    SDL_zero(event);
    event.type = SDL_KEYDOWN;
    event.key.windowID = id;
    event.key.keysym.scancode = SDL_SCANCODE_A;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    // The same press again with only the repeat flag changed; the release then reuses the event
    // too, with the flag taken back.
    event.key.repeat = 1;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    event.type = SDL_KEYUP;
    event.key.repeat = 0;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    // SDL_Event is a union, so the key's fields have to be wiped before the text fields are filled
    // in.
    SDL_zero(event);
    event.type = SDL_TEXTINPUT;
    event.text.windowID = id;
    // The two bytes are one character in UTF-8: 3 * 64 + 41 = 233, the code the character event
    // must carry.
    SDL_strlcpy(event.text.text, "\xC3\xA9", sizeof(event.text.text));
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    SDL_zero(event);
    event.type = SDL_MOUSEWHEEL;
    event.wheel.windowID = id;
    event.wheel.y = -1;
    event.wheel.preciseY = -1.0f;
    event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    ASSERT_EQ(SDL_PushEvent(&event), 1);

    // The wheel event was pushed last and SDL's queue keeps its order, so once it has arrived the
    // keys and the text have too. The reads below therefore need no wait.
    ASSERT_TRUE(WaitFor([&] { return mouse.GetWheel() != 0.0f; }, kWindowWait));
    EXPECT_EQ(mouse.GetWheel(), -1.0f);
    const std::optional<KeyEvent> first = keyboard.TakeKeyEvent();
    const std::optional<KeyEvent> second = keyboard.TakeKeyEvent();
    ASSERT_TRUE(first && second);
    // 65 is the virtual key of A and 700 the clock's time; 48 is also the code that IsHeld is
    // asked for below.
    EXPECT_EQ(*first, (KeyEvent{48, 0, 65, 0, 0, 700}));
    EXPECT_EQ(second->repeat, 1);
    // Press and repeat are the only key events: the release adds none, but it does end the held
    // state.
    EXPECT_FALSE(keyboard.TakeKeyEvent());
    EXPECT_FALSE(keyboard.IsHeld(48));
    const std::optional<KeyEvent> character = keyboard.TakeCharacterEvent();
    ASSERT_TRUE(character);
    EXPECT_EQ(character->character, 233);

    // The recorders leave before the router goes; the window stops handing events to it first.
    window.SetInputDevices(nullptr);
    router.SetDefaultHandler(nullptr);
}

TEST_F(WindowGlTest, ResizeAndFullscreenFollowTheWindowSystem)
{
    Window window(Settings(), mainThread);
    ASSERT_TRUE(window.HasNativeWindow()) << window.GetCreateError();
    EXPECT_TRUE(window.NotifyResizeListeners(500.0f, 400.0f));
    // The height is read afterwards without a wait of its own, so the test counts on both sides
    // changing together.
    ASSERT_TRUE(WaitFor([&] { return window.TakeChanged() && window.GetClientWidth() == 500.0f; }, kWindowWait));
    EXPECT_EQ(window.GetClientHeight(), 400.0f);

    SDL_Rect display;
    ASSERT_EQ(SDL_GetDisplayBounds(0, &display), 0);
    window.SetFullscreen(true);
    EXPECT_TRUE(WaitFor([&] { return window.GetClientWidth() == static_cast<float>(display.w); }, kWindowWait));
    EXPECT_EQ(window.GetClientHeight(), static_cast<float>(display.h));

    window.SetFullscreen(false);
    // Leaving fullscreen must bring back the 500 x 400 of the resize, not the 400 x 300 the window
    // was made with.
    EXPECT_TRUE(WaitFor([&] { return window.GetClientWidth() == 500.0f; }, kWindowWait));
    EXPECT_EQ(window.GetClientHeight(), 400.0f);
    ByteBuffer bytes;
    window.SavePlacement(bytes);
    // The placement is read back from the saved bytes, so writing and loading are checked against
    // each other as well.
    io::ByteReader reader(bytes.Data(), bytes.Size());
    WindowPlacement placement;
    ASSERT_TRUE(Window::LoadPlacement(reader, placement));
    EXPECT_EQ(placement.normal.Width(), 500);
    EXPECT_EQ(placement.normal.Height(), 400);
}

TEST_F(WindowGlTest, TheWindowSystemsCloseRequestReachesTheMainThread)
{
    Window window(Settings(), mainThread);
    ASSERT_TRUE(window.HasNativeWindow()) << window.GetCreateError();
    shared_ptr<RenderView> view = RenderView::Create(window, nullptr, 400, 300);
    std::unique_ptr<GlContext> context = view->CreateGlContext({}, nullptr);
    ASSERT_NE(context, nullptr);
    const Uint32 id = CurrentWindowId();
    context->ReleaseCurrent();

    int closes = 0;
    // The comma counts the call and then answers false; after that answer the window is expected
    // to go.
    const CloseHandler handler = [&closes] { return ++closes, false; };
    window.AddCloseHandler(&handler);
    SDL_Event event;
    SDL_zero(event);
    event.type = SDL_WINDOWEVENT;
    event.window.event = SDL_WINDOWEVENT_CLOSE;
    event.window.windowID = id;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    ASSERT_TRUE(WaitFor([&] { return mainThread.Pending() == 1; }, kWindowWait));
    // The request is already queued, but the handler must not have run on the window thread: it is
    // called only from RunAll, on this thread.
    EXPECT_EQ(closes, 0);
    mainThread.RunAll();
    EXPECT_EQ(closes, 1);
    // The native window goes a little after the handler's answer, on its own thread, hence another
    // wait.
    ASSERT_TRUE(WaitFor([&] { return !window.HasNativeWindow(); }, kWindowWait));

    // The context outlived its window: it can no longer be used, and goes without harm.
    EXPECT_FALSE(context->MakeCurrent());
    EXPECT_FALSE(context->SwapBuffers());
    context.reset();
}

TEST_F(WindowGlTest, CursorPicturesBecomeSdlsCursorOnTheWindowThread)
{
    // Guards probes, which the window thread extends while this thread polls its size.
    std::mutex mutex;
    std::vector<CursorProbe> probes;
    auto count = [&] {
        std::lock_guard lock(mutex);
        return probes.size();
    };
    // The return type is written out because the two returns, nullptr and a pointer to the
    // wrapper, would not agree on one.
    PlatformWindowFactory factory = [&](const PlatformWindowDesc& desc, std::string* error) -> std::unique_ptr<PlatformWindow> {
        std::unique_ptr<PlatformWindow> inner = CreatePlatformWindow(desc, error);
        if (!inner)
            return nullptr;
        return std::make_unique<CursorProbeWindow>(std::move(inner), mutex, probes);
    };
    {
        // The window lives in a block of its own, so that it is gone before the last check looks
        // at SDL's cursor.
        Window window(Settings(), mainThread, factory);
        ASSERT_TRUE(window.HasNativeWindow()) << window.GetCreateError();
        const std::vector<std::uint8_t> small = CursorPixels(16, 16);
        const std::vector<std::uint8_t> large = CursorPixels(48, 40);
        ASSERT_TRUE(window.SetCursorImage(small, 16, 16, 0, 0));
        // Waiting after each call gives each its own probe, so probes[0] to probes[3] match the
        // four calls in order.
        ASSERT_TRUE(WaitFor([&] { return count() == 1; }, kWindowWait));
        // The hot spot on the far edges, as callers clamp it, is taken as the last pixel.
        ASSERT_TRUE(window.SetCursorImage(large, 48, 40, 48, 40));
        ASSERT_TRUE(WaitFor([&] { return count() == 2; }, kWindowWait));
        window.SetDefaultCursor();
        ASSERT_TRUE(WaitFor([&] { return count() == 3; }, kWindowWait));
        ASSERT_TRUE(window.SetCursorImage(small, 16, 16, 8, 8));
        ASSERT_TRUE(WaitFor([&] { return count() == 4; }, kWindowWait));
    }
    std::lock_guard lock(mutex);
    ASSERT_EQ(probes.size(), 4u);
    for (const CursorProbe& probe : probes) {
        EXPECT_EQ(probe.thread, "Window");
        EXPECT_TRUE(probe.accepted);
    }
    EXPECT_FALSE(probes[0].isDefault);
    EXPECT_NE(probes[0].shown, nullptr);
    EXPECT_FALSE(probes[1].isDefault);
    // The second picture must be shown by another cursor object, not by the first one left in
    // place.
    EXPECT_NE(probes[1].shown, probes[0].shown);
    EXPECT_TRUE(probes[2].isDefault);
    EXPECT_FALSE(probes[3].isDefault);
    // The window took its cursor with it.
    EXPECT_EQ(SDL_GetCursor(), SDL_GetDefaultCursor());
}

TEST_F(WindowGlTest, TheSdlWindowRefusesPicturesThatCannotBeCursors)
{
    // This thread is the window's thread here.
    std::string error;
    PlatformWindowDesc desc;
    desc.width = 200;
    desc.height = 100;
    // Made without the window layer around it, so SetCursorImage answers directly with its own
    // result and error text.
    std::unique_ptr<PlatformWindow> window = CreatePlatformWindow(desc, &error);
    ASSERT_NE(window, nullptr) << error;
    CursorImage good;
    good.width = 8;
    good.height = 8;
    good.rgba = CursorPixels(8, 8);
    ASSERT_TRUE(window->SetCursorImage(good, &error)) << error;
    // The cursor of the good picture; each refused picture below must leave exactly this one in
    // place.
    SDL_Cursor* const shown = SDL_GetCursor();
    EXPECT_NE(shown, SDL_GetDefaultCursor());

    struct Case {
        const char* name;
        std::int32_t width, height, hotX, hotY;
        std::size_t bytes;
    };
    // An 8 x 8 picture needs 8 * 8 * 4 = 256 bytes, so 255 is one short. Sides of 2^30 would need
    // 2^62 bytes, a product that wraps to 0 in 32 bits. A hot spot of 8 lies one past the last
    // column, 7: the platform window refuses it, while the window layer above it accepts such an
    // edge.
    const Case cases[] = {
        {"no pixels", 8, 8, 0, 0, 0},
        {"zero sides", 0, 0, 0, 0, 0},
        {"huge sides", 1 << 30, 1 << 30, 0, 0, 256},
        {"bytes short", 8, 8, 0, 0, 255},
        {"hot spot outside", 8, 8, 8, 0, 256},
        {"hot spot negative", 8, 8, 0, -1, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CursorImage bad;
        bad.width = c.width;
        bad.height = c.height;
        bad.hotX = c.hotX;
        bad.hotY = c.hotY;
        bad.rgba.assign(c.bytes, 255);
        // Emptied for each case, so that the text checked below comes from this refusal and not
        // from the one before.
        error.clear();
        EXPECT_FALSE(window->SetCursorImage(bad, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(SDL_GetCursor(), shown);
    }
    window->SetDefaultCursor();
    EXPECT_EQ(SDL_GetCursor(), SDL_GetDefaultCursor());
}

// Where the keyboard focus follows the pointer no focus event may ever come (and one that came
// before the router listened comes no more): the router takes the window's layout with the first
// event it gets, so that the key left of 1, which the window names the layout's console key, is the
// router's console key too, for each router the window feeds.
TEST(InputEventSourceTest, EachRouterTakesTheLayoutWithItsFirstEvent)
{
    const char* before = std::getenv("LC_ALL");
    // Copied before the variable is changed, since setenv may invalidate the pointer. Later on the
    // pointer only tells whether there was a value to put back.
    const std::string saved = before ? before : "";
    ::setenv("LC_ALL", "en_US.UTF-8", 1);
    // LC_ALL holds the test's locale only while the source is made and is put back before the
    // first event, so the source must have taken the layout from it by then.
    InputEventSource_SDL source(nullptr);
    if (before)
        ::setenv("LC_ALL", saved.c_str(), 1);
    else
        ::unsetenv("LC_ALL");

    SDL_Event motion;
    SDL_zero(motion);
    // A mouse movement carries neither a key nor a focus change, so the router can only have the
    // layout from the source handing it over with this event.
    motion.type = SDL_MOUSEMOTION;
    // The second round gives the same source a fresh router. A source that handed its layout over
    // only once would pass the first round and fail this one.
    for (int i = 0; i < 2; ++i) {
        InputDevices router;
        // A new router starts with another console key than the one expected afterwards, so the
        // change is visible.
        ASSERT_EQ(router.GetConsoleKey(), kKeyOem8);
        source.Forward(motion, router);
        EXPECT_EQ(router.GetConsoleKey(), kKeyOem3);
    }
}

}  // namespace
}  // namespace kor::hal
