/*
 * Checks how the router passes input along its named handlers and then to the current handler, and
 * what it leaves in the process-wide key and pointer tables. Three recorders, for debug, console
 * and game, write to one shared log, so the order of entries is the order of delivery. A recorder
 * set to consume an event ends the chain at its handler, except for touch presses. Further tests
 * change the registrations, even from inside a running chain, and check that subscribers are
 * removed by address.
 */
#include "InputTestFixture.h"

#include "hal/input/KeyCodes.h"

#include <gtest/gtest.h>

namespace {

using namespace kor::hal;
using Entries = std::vector<std::string>;

class InputDevicesTest : public inputtest::RouterFixture {
protected:
    void SetUp() override
    {
        RouterFixture::SetUp();
        debugRecorder.Attach(debug);
        // Handlers run in name order, and this name puts debug ahead of the console, as the
        // expected logs below rely on.
        router().RegisterHandler("0debugui", &debug);
        router().RegisterConsoleListener(&console);
    }

    InputHandler debug{clock};
    // Declared after debug, so it is destroyed before the handler it is attached to; the log
    // belongs to the base class and outlives both.
    EventRecorder debugRecorder{log, "debug"};
};

// Named handlers see chain events in name order and stop them; the current handler comes last.
TEST_F(InputDevicesTest, ChainEventsStopAtTheFirstConsumingHandler)
{
    struct Case {
        const char* consumer;  // handler whose key-down subscriber consumes, or none
        Entries expected;
        bool held;
    };
    // A key counts as held once its event gets as far as the current handler. Consumed by debug or
    // the console, it never arrives there and 65 stays unheld; consumed by game, it has arrived.
    const Case cases[] = {
        {nullptr, {"debug KeyDown 65", "console KeyDown 65", "game KeyDown 65"}, true},
        {"debug", {"debug KeyDown 65"}, false},
        {"console", {"debug KeyDown 65", "console KeyDown 65"}, false},
        // Consumed by the current handler: still marked held.
        {"game", {"debug KeyDown 65", "console KeyDown 65", "game KeyDown 65"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.consumer ? c.consumer : "none");
        // Without this, key 65 held by one case would still be held in the next and spoil the
        // cases that expect false.
        inputtest::ResetProcessInputState();
        for (auto* recorder : {&debugRecorder, &consoleRecorder, &gameRecorder})
            recorder->SetConsumes(InputEvent::KeyDown, false);
        if (c.consumer) {
            EventRecorder* recorder = std::string(c.consumer) == "debug"     ? &debugRecorder
                                      : std::string(c.consumer) == "console" ? &consoleRecorder
                                                                             : &gameRecorder;
            recorder->SetConsumes(InputEvent::KeyDown);
        }
        router().OnKeyDown(65);
        EXPECT_EQ(log.Take(), c.expected);
        EXPECT_EQ(HeldKeys().IsHeld(65), c.held);
    }
}

TEST_F(InputDevicesTest, ButtonsOtherThanLeftReachOnlyTheCurrentHandler)
{
    router().OnRightDown(3, 4);
    router().OnRightUp(5, 6);
    router().OnMiddleDown(7, 8);
    router().OnMiddleUp(9, 10);
    // Only this press runs through debug and the console first; the right and middle events above
    // go straight to game.
    router().OnLeftDown(1, 2);
    EXPECT_EQ(log.Take(), (Entries{"game RightDown 3 4", "game RightUp 5 6", "game MiddleDown 7 8",
                                   "game MiddleUp 9 10", "debug LeftDown 1 2", "console LeftDown 1 2",
                                   "game LeftDown 1 2"}));
    EXPECT_TRUE(GlobalPointer().IsHeld(PointerButton::Left));
    EXPECT_FALSE(GlobalPointer().IsHeld(PointerButton::Right));
    EXPECT_EQ(GlobalPointer().GetPosition().x, 1.0f);
}

TEST_F(InputDevicesTest, AMoveConsumedByANamedHandlerKeepsTheProcessWidePosition)
{
    router().OnPointerMove(10, 20);
    EXPECT_EQ(GlobalPointer().GetPosition().x, 10.0f);
    // The console now ends the chain before the current handler, so the process-wide position
    // stays at 10, 20 while the router's own moves on to 30, 40.
    consoleRecorder.SetConsumes(InputEvent::PointerMove);
    router().OnPointerMove(30, 40);
    EXPECT_EQ(GlobalPointer().GetPosition().x, 10.0f);
    EXPECT_EQ(GlobalPointer().GetPosition().y, 20.0f);
    EXPECT_EQ(router().GetPointerPosition().x, 30.0f) << "the router's own position follows every move";
    // The wheel reports the router's position.
    log.Take();
    router().OnWheel(-1.0f, 0.5f);
    EXPECT_EQ(log.Take(), (Entries{"debug Wheel 30 40 -1 0.5", "console Wheel 30 40 -1 0.5", "game Wheel 30 40 -1 0.5"}));
}

TEST_F(InputDevicesTest, ATouchPressReachesEveryHandlerWhateverTheyAnswer)
{
    debugRecorder.SetConsumes(InputEvent::TouchPress);
    router().RaiseTouchPress(4, 1, 2);
    EXPECT_EQ(log.Take(), (Entries{"debug TouchPress 4 1 2", "console TouchPress 4 1 2", "game TouchPress 4 1 2"}));
}

TEST_F(InputDevicesTest, HookedMouseEventsRunTheChain)
{
    consoleRecorder.SetConsumes(InputEvent::HookedMouseButton);
    // The result tells whether a handler consumed the event: the console does so for the button,
    // hence true and no game entry. The log prints the third argument in decimal, so 0x201 appears
    // as 513 and 0x200 as 512.
    EXPECT_TRUE(router().OnHookedMouseButton(5, 6, 0x201, 0));
    EXPECT_FALSE(router().OnHookedMouseMove(7, 8, 0x200, 1));
    EXPECT_EQ(log.Take(), (Entries{"debug HookedMouseButton 5 6 513 0", "console HookedMouseButton 5 6 513 0",
                                   "debug HookedMouseMove 7 8 512 1", "console HookedMouseMove 7 8 512 1",
                                   "game HookedMouseMove 7 8 512 1"}));
}

TEST_F(InputDevicesTest, RegistrationReplacesByNameAndUnregistrationOfAnAbsentNameDoesNothing)
{
    InputHandler replacement{clock};
    EventRecorder replacementRecorder{log, "replacement"};
    replacementRecorder.Attach(replacement);
    // The console listener has one fixed name, so this takes the place of the console handler,
    // which then gets no character event.
    router().RegisterConsoleListener(&replacement);
    EXPECT_EQ(replacement.GetRouter(), &router());
    router().UnregisterHandler("nothing");
    router().UnregisterHandler("0debugui");
    router().OnChar(97);
    EXPECT_EQ(log.Take(), (Entries{"replacement Character 97", "game Character 97"}));
}

TEST_F(InputDevicesTest, ReleasingTheConsoleWithNothingSelectedMakesTheDefaultCurrent)
{
    // Cuts the link from game back to its router, so that the last check shows ReleaseConsole
    // setting it again.
    game.SetRouter(nullptr);
    router().ReleaseConsole();
    EXPECT_EQ(router().GetCurrentHandler(), &game);
    EXPECT_EQ(game.GetRouter(), &router());
}

// A subscriber may unregister its own handler or another one while the chain runs: the walk skips
// the removed handler from then on and nothing deadlocks.
TEST_F(InputDevicesTest, HandlersMayUnregisterDuringTheChain)
{
    // Runs inside debug's own key-down event and removes both named handlers. Returning false lets
    // the chain go on, so game still gets key 66 although the console, next in line, is skipped.
    KeyEventList::Subscriber unregister = [&](std::int32_t) {
        router().UnregisterHandler("0debugui");
        router().UnregisterHandler(InputDevices::kConsoleHandlerName);
        return false;
    };
    debug.List<InputEvent::KeyDown>().AddOnce(&unregister);
    router().OnKeyDown(66);
    EXPECT_EQ(log.Take(), (Entries{"debug KeyDown 66", "game KeyDown 66"}));
    router().OnKeyDown(67);
    EXPECT_EQ(log.Take(), (Entries{"game KeyDown 67"}));
    // The list holds the address of this local function object, and debug outlives the test body,
    // so it has to be removed before the body ends.
    debug.List<InputEvent::KeyDown>().Remove(&unregister);
}

TEST_F(InputDevicesTest, ClearAllKeepsTheTouchPressSubscribers)
{
    // Game loses its key-down and device-arrival subscribers, so those events leave no game entry
    // below; its touch-press subscriber stays.
    game.ClearAll();
    router().RaiseTouchPress(1, 0, 0);
    router().OnKeyDown(65);
    router().RaiseDeviceArrival();
    EXPECT_EQ(log.Take(), (Entries{"debug TouchPress 1 0 0", "console TouchPress 1 0 0", "game TouchPress 1 0 0",
                                   "debug KeyDown 65", "console KeyDown 65"}));
    EXPECT_EQ(game.List<InputEvent::TouchPress>().Size(), 1u);
    EXPECT_EQ(game.List<InputEvent::KeyDown>().Size(), 0u);
    // Detaching happens with the key-down list already emptied and the touch-press list still
    // holding its subscriber.
    gameRecorder.Detach();
}

// Wheel subscribers leave by address: the first occurrence goes, the others keep their order,
// and a second removal changes nothing.
TEST(InputHandlerWheelTest, RemovingAWheelListenerTwiceRemovesItOnce)
{
    InputHandler handler;
    std::vector<std::string> calls;
    auto make = [&](const char* name) {
        // Returning false keeps the walk going, so every wheel subscriber still in the list adds
        // its name.
        return WheelEventList::Subscriber([&calls, name](float, float, float, float) {
            calls.emplace_back(name);
            return false;
        });
    };
    const WheelEventList::Subscriber first = make("first");
    const WheelEventList::Subscriber second = make("second");
    const WheelEventList::Subscriber third = make("third");
    for (const WheelEventList::Subscriber* s : {&first, &second, &third})
        handler.List<InputEvent::Wheel>().AddOnce(s);

    handler.RemoveWheelListener(&second);
    // The address is gone by now; the third subscriber, which has moved up into its place, must
    // not be removed instead.
    handler.RemoveWheelListener(&second);
    handler.RemoveWheelListener(nullptr);
    handler.Raise<InputEvent::Wheel>(0.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "third"}));
    EXPECT_EQ(handler.List<InputEvent::Wheel>().Size(), 2u);
    // The subscribers are declared after the handler and destroyed before it, so the remaining
    // addresses are taken out first.
    handler.RemoveWheelListener(&first);
    handler.RemoveWheelListener(&third);
}

TEST_F(InputDevicesTest, WithoutAHandlerEventsGoNowhere)
{
    router().SetDefaultHandler(nullptr);
    router().UnregisterHandler("0debugui");
    router().UnregisterHandler(InputDevices::kConsoleHandlerName);
    router().OnKeyDown(65);
    router().OnRightDown(1, 1);
    router().OnTouchDown(1, 1, 1);
    router().TickTouchObservers();
    EXPECT_TRUE(log.Entries().empty());
    // Nobody was there to consume the key, so it is marked held even without a current handler.
    EXPECT_TRUE(HeldKeys().IsHeld(65));
}

}  // namespace
