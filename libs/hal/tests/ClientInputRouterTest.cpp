/*
 * Feeds key, character and focus events to a ClientInputRouter and checks which client actions the
 * console key causes and what still reaches the other handlers. FakeClient answers the router's
 * questions from plain fields and records the actions by name, while the fixture's log holds what
 * the handlers received. A test sets the fields, sends input as window events or straight through
 * router(), then compares both records. Held keys outlast a single event, so the table tests reset
 * the process input state before each row.
 */
#include "InputTestFixture.h"

#include "hal/input/ClientInputHost.h"
#include "hal/input/ClientInputRouter.h"
#include "hal/input/KeyCodes.h"
#include "hal/testing/FakeMainThreadQueue.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace kor::hal;
using Entries = std::vector<std::string>;

// The defaults describe a client where the console key acts without Alt and, with Shift down, also
// performs the direct login. Tests change the fields between events to move away from that.
class FakeClient final : public kor::ClientInputHost {
public:
    bool IsEnvironmentEntryZero() const override { return entryZero; }
    std::optional<std::int32_t> GetConsoleKeyPreference() const override { return consoleKeyPreference; }
    std::int32_t GetMainState() const override { return mainState; }
    void DirectLogin() override { calls.push_back("DirectLogin"); }
    bool HasSharedLocalPlayer() const override { return sharedLocalPlayer; }
    void ToggleFreeCamera() override { calls.push_back("ToggleFreeCamera"); }
    bool HasConsole() const override { return console; }
    void ToggleConsole() override { calls.push_back("ToggleConsole"); }

    bool entryZero = false;
    // Zero rather than nullopt: without a preference the key does nothing unless Alt is held.
    std::optional<std::int32_t> consoleKeyPreference = 0;
    std::int32_t mainState = 10;
    bool sharedLocalPlayer = false;
    bool console = true;
    std::vector<std::string> calls;
};

class ClientInputRouterTest : public inputtest::RouterFixture {
protected:
    // Gives the fixture the router under test as its base type; IsConsoleKeyDown is asked of
    // clientRouter directly.
    InputDevices& router() override { return clientRouter; }

    void Press(std::int32_t key) { Send({.kind = WindowInputKind::KeyDown, .virtualKey = key}); }
    void Release(std::int32_t key) { Send({.kind = WindowInputKind::KeyUp, .virtualKey = key}); }
    void Type(std::uint8_t byte) { Send({.kind = WindowInputKind::Character, .characterByte = byte}); }

    FakeClient client;
    FakeMainThreadQueue mainThread;
    // Declared last because it is built from client and mainThread: they are constructed before it
    // and destroyed after it.
    kor::ClientInputRouter clientRouter{client, mainThread};
};

// Without Alt the key acts only when entry zero is off and the preference is exactly 0; a
// preference of 1 and a missing one both block it. With Alt held it acts in either blocked
// situation.
TEST_F(ClientInputRouterTest, WhenTheConsoleKeyActs)
{
    struct Case {
        const char* name;
        bool entryZero;
        std::optional<std::int32_t> preference;
        bool alt;
        bool acts;
    };
    const Case cases[] = {
        {"development, preference 0", false, 0, false, true},
        {"development, preference 1", false, 1, false, false},
        {"development, no preferences", false, std::nullopt, false, false},
        {"entry 0", true, 0, false, false},
        {"entry 0 with Alt", true, 0, true, true},
        {"preference 1 with Alt", false, 1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        inputtest::ResetProcessInputState();
        client.calls.clear();
        client.entryZero = c.entryZero;
        client.consoleKeyPreference = c.preference;
        if (c.alt)
            router().OnKeyDown(kKeyAlt);
        // Drops what the Alt press logged, so that the emptiness check below speaks for the
        // console key alone.
        log.Take();
        router().OnKeyDown(kKeyConsole);
        EXPECT_EQ(client.calls, c.acts ? Entries{"ToggleConsole"} : Entries{});
        // A press that did not act must not count as down either, or it would start suppressing
        // characters.
        EXPECT_EQ(clientRouter.IsConsoleKeyDown(), c.acts);
        EXPECT_TRUE(log.Entries().empty()) << "the console code goes down to no handler";
        EXPECT_FALSE(HeldKeys().IsHeld(kKeyConsole));
        router().OnKeyUp(kKeyConsole);
        EXPECT_FALSE(clientRouter.IsConsoleKeyDown());
    }
}

// The console key's own character is dropped while the key is down; the key's code and its release
// still reach the handlers.
TEST_F(ClientInputRouterTest, TheConsoleKeysCharacterIsSuppressed)
{
    Send({.kind = WindowInputKind::FocusGained, .layout = 0x04090409});
    Press(kKeyOem3);
    Type('`');
    Release(kKeyOem3);
    Type('`');
    // The first backquote (96) is missing because the console key was down when it arrived; the
    // second comes after the release and gets through. The console code 7331 shows only its
    // release, since its press reached no handler, while the physical key 192 shows both.
    EXPECT_EQ(log.Take(), (Entries{"game KeyDown 192", "game KeyUp 7331", "game KeyUp 192", "game Character 96"}));
    EXPECT_EQ(client.calls, (Entries{"ToggleConsole"}));
    EXPECT_TRUE(HeldKeys().GetHeldKeys().empty());
}

// Losing the focus while the console key is down ends its character suppression, even though the
// console code itself was never held and so gets no release.
TEST_F(ClientInputRouterTest, LosingTheFocusEndsTheSuppression)
{
    Send({.kind = WindowInputKind::FocusGained, .layout = 0x04090409});
    Press(kKeyOem3);
    EXPECT_TRUE(clientRouter.IsConsoleKeyDown());
    Send({.kind = WindowInputKind::FocusLost});
    EXPECT_FALSE(clientRouter.IsConsoleKeyDown());
    // Discards the entries from the press and the focus change, leaving only the character typed
    // next.
    log.Take();
    Type('a');
    EXPECT_EQ(log.Take(), (Entries{"game Character 97"}));
}

// Shift adds the direct login in main states 10 and 30 but not in 1, and it comes before the other
// action. Ctrl with a shared local player toggles the free camera in place of the console; without
// that player Ctrl changes nothing.
TEST_F(ClientInputRouterTest, ShiftAndCtrlShortcuts)
{
    struct Case {
        const char* name;
        bool shift, ctrl, sharedLocalPlayer;
        std::int32_t mainState;
        bool entryZero;
        Entries calls;
    };
    const Case cases[] = {
        {"plain", false, false, false, 10, false, {"ToggleConsole"}},
        {"Shift at the login screen", true, false, false, 10, false, {"DirectLogin", "ToggleConsole"}},
        {"Shift before the login screen", true, false, false, 1, false, {"ToggleConsole"}},
        {"Shift and Ctrl with a local player", true, true, true, 30, false, {"DirectLogin", "ToggleFreeCamera"}},
        {"Shift and Ctrl without a local player", true, true, false, 10, false, {"DirectLogin", "ToggleConsole"}},
        {"Ctrl with a local player", false, true, true, 30, false, {"ToggleFreeCamera"}},
        // Alt makes the key act in entry 0, but the direct login stays out of reach there.
        {"entry 0, Shift", true, false, false, 10, true, {"ToggleConsole"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Alt, Shift and Ctrl are never released in a row. Without the reset, the Shift of an
        // earlier row would add a DirectLogin to the row that holds only Ctrl.
        inputtest::ResetProcessInputState();
        client.calls.clear();
        client.sharedLocalPlayer = c.sharedLocalPlayer;
        client.mainState = c.mainState;
        client.entryZero = c.entryZero;
        // Held in every row so that the key also acts in the entry zero row.
        router().OnKeyDown(kKeyAlt);
        if (c.shift)
            router().OnKeyDown(kKeyShift);
        if (c.ctrl)
            router().OnKeyDown(kKeyCtrl);
        router().OnKeyDown(kKeyConsole);
        EXPECT_EQ(client.calls, c.calls);
        router().OnKeyUp(kKeyConsole);
    }
    // Runs on what the last row left behind: entry zero, with Alt and Shift still down. The key
    // would act there, so the missing console alone explains the empty list.
    client.console = false;
    client.calls.clear();
    router().OnKeyDown(kKeyConsole);
    EXPECT_TRUE(client.calls.empty()) << "no console: nothing to toggle";
}

// From the input thread the toggle is queued for the main thread and the key does not wait for it.
TEST_F(ClientInputRouterTest, TheToggleRunsOnTheMainThread)
{
    std::thread input([&] {
        router().OnKeyDown(kKeyShift);
        router().OnKeyDown(kKeyConsole);
    });
    input.join();
    EXPECT_TRUE(client.calls.empty());
    // One queued task carries both the login and the toggle, so their order is kept when the main
    // thread runs it.
    EXPECT_EQ(mainThread.Pending(), 1u);
    EXPECT_EQ(mainThread.RunAll(), 1u);
    EXPECT_EQ(client.calls, (Entries{"DirectLogin", "ToggleConsole"}));
}

// The console listener consumes key presses only: 65 stops there and is not recorded as held,
// whereas character 97 passes on to the game.
TEST_F(ClientInputRouterTest, OtherKeysAndCharactersBehaveAsInTheBaseRouter)
{
    router().RegisterConsoleListener(&console);
    consoleRecorder.SetConsumes(InputEvent::KeyDown);
    router().OnKeyDown(65);
    router().OnChar(97);
    EXPECT_EQ(log.Take(), (Entries{"console KeyDown 65", "console Character 97", "game Character 97"}));
    EXPECT_FALSE(HeldKeys().IsHeld(65));
}

}  // namespace
