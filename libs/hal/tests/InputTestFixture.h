#pragma once

#include "hal/input/HeldKeyTable.h"
#include "hal/input/InputDevices.h"
#include "hal/input/PadTable.h"
#include "hal/input/PointerState.h"
#include "hal/input/TouchMouse.h"
#include "hal/platform/WindowInputEvent.h"
#include "hal/testing/EventRecorder.h"
#include "hal/testing/FakeInputWindow.h"
#include "hal/testing/ManualClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kor::hal::inputtest {

// Resets the process-wide input state that one test may leave behind for the next.
inline void ResetProcessInputState()
{
    HeldKeys().Clear();
    GlobalPointer().ReleaseAll();
    GlobalPointer().SetPosition(0.0f, 0.0f);
    Pads().Reset();
    SetLongPressMilliseconds(600);
}

// A router with the game's default handler and the console's named handler, each logging into one
// log ("game ..." and "console ...").
class RouterFixture : public ::testing::Test {
protected:
    RouterFixture() { ResetProcessInputState(); }

    void SetUp() override
    {
        gameRecorder.Attach(game);
        consoleRecorder.Attach(console);
        router().SetDefaultHandler(&game);
    }

    // The router under test; fixtures with a router of their own override it.
    virtual InputDevices& router() { return baseRouter; }

    bool Send(const WindowInputEvent& event) { return router().HandleWindowMessage(event, &window); }

    // Log entries that start with one of the given words after the handler name.
    static std::vector<std::string> Only(const std::vector<std::string>& entries,
                                         std::initializer_list<const char*> events)
    {
        std::vector<std::string> kept;
        for (const std::string& entry : entries) {
            const std::string event = entry.substr(entry.find(' ') + 1);
            for (const char* name : events) {
                if (event.rfind(std::string(name) + " ", 0) == 0 || event == name)
                    kept.push_back(entry);
            }
        }
        return kept;
    }

    ManualClock clock;
    InputDevices baseRouter;
    InputHandler game{clock};
    InputHandler console{clock};
    EventLog log;
    EventRecorder gameRecorder{log, "game"};
    EventRecorder consoleRecorder{log, "console"};
    FakeInputWindow window;
};

}  // namespace kor::hal::inputtest
