#include "hal/window/Window.h"

#include "core/Thread.h"
#include "core/io/ByteReader.h"
#include "core/testing/WaitFor.h"
#include "hal/input/InputDevices.h"
#include "hal/input/InputState.h"
#include "hal/input/InterfaceScaler.h"
#include "hal/input/MouseState.h"
#include "hal/platform/GlContext.h"
#include "hal/testing/FakeMainThreadQueue.h"
#include "hal/testing/ManualClock.h"
#include "hal/window/RenderView.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

// A real window on the window system (Xvfb in the test runs): made and pumped by the window thread,
// drawn into by GL contexts on other threads.
namespace kor::hal {
namespace {

using core::testing::WaitFor;

// The window thread changes what the tests look at, so they wait for it rather than sleep.
constexpr std::chrono::seconds kWindowWait{5};

constexpr unsigned kColorBufferBit = 0x4000;
constexpr unsigned kRgba = 0x1908;
constexpr unsigned kUnsignedByte = 0x1401;
constexpr unsigned kVersion = 0x1F02;

// The few GL entry points the tests call, from the context's loader.
struct Gl {
    explicit Gl(const GlContext& context)
        : clearColor(reinterpret_cast<decltype(clearColor)>(context.GetProcAddress("glClearColor"))),
          clear(reinterpret_cast<decltype(clear)>(context.GetProcAddress("glClear"))),
          readPixels(reinterpret_cast<decltype(readPixels)>(context.GetProcAddress("glReadPixels"))),
          finish(reinterpret_cast<decltype(finish)>(context.GetProcAddress("glFinish"))),
          getString(reinterpret_cast<decltype(getString)>(context.GetProcAddress("glGetString")))
    {
    }
    bool IsComplete() const { return clearColor && clear && readPixels && finish && getString; }

    // Clears the back buffer to the colour and reads one pixel of it back.
    std::array<unsigned char, 4> ClearAndRead(float r, float g, float b) const
    {
        clearColor(r, g, b, 1.0f);
        clear(kColorBufferBit);
        finish();
        std::array<unsigned char, 4> pixel{};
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
    EXPECT_NEAR(pixel[0], r, 2);
    EXPECT_NEAR(pixel[1], g, 2);
    EXPECT_NEAR(pixel[2], b, 2);
}

class IdentityScaler final : public InterfaceScaler {
public:
    void ScreenToInterface(float&, float&, bool) const override {}
};

class WindowGlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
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
        return window ? SDL_GetWindowID(window) : 0;
    }

    FakeMainThreadQueue mainThread;
};

TEST_F(WindowGlTest, TheWindowThreadMakesTheWindowAndTheMainThreadDrawsInIt)
{
    std::string creator;
    PlatformWindowFactory factory = [&creator](const PlatformWindowDesc& desc, std::string* error) {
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
    ExpectPixel(gl.ClearAndRead(1.0f, 0.0f, 0.0f), 255, 0, 0);
    // Whether the driver lets the swap interval change is its own affair; asking must not fail hard.
    context->SetSwapInterval(0);

    // A second context sharing with the first, made and used on another thread.
    context->ReleaseCurrent();
    std::array<unsigned char, 4> fromWorker{};
    bool workerMade = false;
    std::thread worker([&] {
        GlContextRequest request;
        request.shareWith = context.get();
        std::unique_ptr<GlContext> shared = view->CreateGlContext(request, &error);
        if (!shared) {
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
    EXPECT_TRUE(context->MakeCurrent());
    context->ReleaseCurrent();
}

TEST_F(WindowGlTest, InputEventsOfTheWindowReachTheRecorders)
{
    ManualClock clock(700);
    InputDevices router;
    InputHandler game(clock);
    router.SetDefaultHandler(&game);
    IdentityScaler scaler;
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
    event.key.repeat = 1;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    event.type = SDL_KEYUP;
    event.key.repeat = 0;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    SDL_zero(event);
    event.type = SDL_TEXTINPUT;
    event.text.windowID = id;
    SDL_strlcpy(event.text.text, "\xC3\xA9", sizeof(event.text.text));
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    SDL_zero(event);
    event.type = SDL_MOUSEWHEEL;
    event.wheel.windowID = id;
    event.wheel.y = -1;
    event.wheel.preciseY = -1.0f;
    event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    ASSERT_EQ(SDL_PushEvent(&event), 1);

    ASSERT_TRUE(WaitFor([&] { return mouse.GetWheel() != 0.0f; }, kWindowWait));
    EXPECT_EQ(mouse.GetWheel(), -1.0f);
    const std::optional<KeyEvent> first = keyboard.TakeKeyEvent();
    const std::optional<KeyEvent> second = keyboard.TakeKeyEvent();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, (KeyEvent{48, 0, 65, 0, 0, 700}));
    EXPECT_EQ(second->repeat, 1);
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
    ASSERT_TRUE(WaitFor([&] { return window.TakeChanged() && window.GetClientWidth() == 500.0f; }, kWindowWait));
    EXPECT_EQ(window.GetClientHeight(), 400.0f);

    SDL_Rect display;
    ASSERT_EQ(SDL_GetDisplayBounds(0, &display), 0);
    window.SetFullscreen(true);
    EXPECT_TRUE(WaitFor([&] { return window.GetClientWidth() == static_cast<float>(display.w); }, kWindowWait));
    EXPECT_EQ(window.GetClientHeight(), static_cast<float>(display.h));

    window.SetFullscreen(false);
    EXPECT_TRUE(WaitFor([&] { return window.GetClientWidth() == 500.0f; }, kWindowWait));
    EXPECT_EQ(window.GetClientHeight(), 400.0f);
    ByteBuffer bytes;
    window.SavePlacement(bytes);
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
    const CloseHandler handler = [&closes] { return ++closes, false; };
    window.AddCloseHandler(&handler);
    SDL_Event event;
    SDL_zero(event);
    event.type = SDL_WINDOWEVENT;
    event.window.event = SDL_WINDOWEVENT_CLOSE;
    event.window.windowID = id;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    ASSERT_TRUE(WaitFor([&] { return mainThread.Pending() == 1; }, kWindowWait));
    EXPECT_EQ(closes, 0);
    mainThread.RunAll();
    EXPECT_EQ(closes, 1);
    ASSERT_TRUE(WaitFor([&] { return !window.HasNativeWindow(); }, kWindowWait));

    // The context outlived its window: it can no longer be used, and goes without harm.
    EXPECT_FALSE(context->MakeCurrent());
    EXPECT_FALSE(context->SwapBuffers());
    context.reset();
}

}  // namespace
}  // namespace kor::hal
