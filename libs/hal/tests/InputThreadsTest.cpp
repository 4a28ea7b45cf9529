/*
 * Runs the input layer from two threads at once: one sends a fixed script of window events through
 * a shared InputDevices router while the test's own thread polls, reads and changes subscriptions
 * on the same objects. The handlers, observers and subscribers are locals passed by address, so
 * the window thread must be joined before the test body ends. Few results are compared, because
 * the run itself is what a thread sanitizer judges.
 */
#include "InputTestFixture.h"

#include "hal/input/KeyCodes.h"
#include "hal/input/SwipeRecognizer.h"
#include "hal/input/TouchMouse.h"
#include "hal/testing/FakePadSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

using namespace kor::hal;

// The input thread feeds window events while the main thread polls pads, ticks the touch observers,
// reads the shared state and subscribes, unsubscribes and destroys subscribers. Run under the thread
// sanitizer, this shows the shared state is safe to share and that no lock order deadlocks.
TEST(InputThreadsTest, WindowAndMainThreadShareTheInputState)
{
    inputtest::ResetProcessInputState();
    ManualClock clock;
    InputDevices router;
    InputHandler game{clock};
    InputHandler console{clock};
    router.SetDefaultHandler(&game);
    TouchMouse mouse{router, clock};
    SwipeRecognizer swipe{clock};
    game.AddTouchObserver(&mouse);
    game.AddTouchObserver(&swipe);
    // With a limit of 0, a touch held for one millisecond counts as a long press, so the ticks
    // below can raise mouse events while the window thread sends its own.
    SetLongPressMilliseconds(0);

    std::atomic<int> keyEvents{0};
    KeyEventList::Subscriber countKeys = [&](std::int32_t) { ++keyEvents; return false; };
    game.List<InputEvent::KeyDown>().AddOnce(&countKeys);
    // A subscriber that unregisters its own handler while the chain runs.
    KeyEventList::Subscriber leave = [&](std::int32_t) {
        router.UnregisterHandler(InputDevices::kConsoleHandlerName);
        return false;
    };
    console.List<InputEvent::KeyDown>().AddOnce(&leave);

    constexpr int kRounds = 400;
    std::atomic<bool> done{false};
    std::thread window([&] {
        FakeInputWindow fakeWindow;
        const auto send = [&](const WindowInputEvent& event) { router.HandleWindowMessage(event, &fakeWindow); };
        for (int i = 0; i < kRounds; ++i) {
            const float f = static_cast<float>(i);
            // Codes run from 65 to 84, so key 65, which the other thread asks about, comes up once
            // in 20 rounds.
            send({.kind = WindowInputKind::KeyDown, .virtualKey = 65 + i % 20});
            send({.kind = WindowInputKind::PointerMove, .x = f, .y = f});
            send({.kind = WindowInputKind::ButtonDown, .x = f, .y = 1, .button = WindowButton::Middle});
            send({.kind = WindowInputKind::TouchDown, .x = f, .y = 0, .touchId = 1});
            send({.kind = WindowInputKind::TouchMove, .x = f + 20, .y = 0, .touchId = 1});
            send({.kind = WindowInputKind::Character, .characterByte = 'x'});
            send({.kind = WindowInputKind::TouchUp, .x = f + 20, .y = 0, .touchId = 1});
            send({.kind = WindowInputKind::ButtonUp, .x = f, .y = 1, .button = WindowButton::Middle});
            send({.kind = WindowInputKind::DeviceChanged, .deviceArrival = true});
            if (i % 7 == 0)
                send({.kind = WindowInputKind::FocusLost});
        }
        done = true;
    });

    FakePadSource pads;
    router.SetPadSource(&pads);
    pads.Plug(0);
    int rounds = 0;
    // The cap ends the loop even if the window thread is slow; join then waits for the rest, which
    // is why done is checked only after it.
    while (!done && rounds < 100000) {
        ++rounds;
        pads.pads[0].state.buttons = static_cast<std::uint16_t>(rounds);
        pads.pads[0].state.axes[1] = static_cast<std::int16_t>(rounds);
        clock.Advance(1);
        router.TickTouchObservers();
        router.PollGamepads();
        (void)HeldKeys().IsHeld(65);
        (void)GlobalPointer().IsHeld(PointerButton::Middle);
        (void)GlobalPointer().GetPosition();
        (void)router.GetPointerPosition();
        (void)Pads().IsButtonDown(0, 3);
        (void)game.GetTouchDownCount();
        // A subscriber that dies right after it unsubscribes.
        auto owned = std::make_unique<KeyEventList::Subscriber>([&](std::int32_t) { return false; });
        game.List<InputEvent::KeyDown>().AddOnce(owned.get());
        // The list was given a raw pointer, so Remove has to come before the subscriber is
        // destroyed.
        game.List<InputEvent::KeyDown>().Remove(owned.get());
        owned.reset();
        // The leave subscriber takes the console out on a key-down, so the console is registered
        // repeatedly to keep that path busy.
        if (rounds % 5 == 0)
            router.RegisterConsoleListener(&console);
        if (rounds % 11 == 0)
            game.ResetTouches();
    }
    window.join();
    EXPECT_TRUE(done);
    // Each of the 400 rounds sends one key-down and neither subscriber returns true, so kRounds is
    // the least count.
    EXPECT_GE(keyEvents.load(), kRounds);
    router.UnregisterHandler(InputDevices::kConsoleHandlerName);
    game.ClearAll();
}

}  // namespace
