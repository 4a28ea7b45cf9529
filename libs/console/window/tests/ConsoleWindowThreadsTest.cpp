/*
 * Drives one ConsoleWindow from two threads at once: a helper thread sends a fixed number of
 * rounds of input events, while the test's own thread draws and runs queued work until an atomic
 * flag says the input is over and a minimum number of frames has passed. The closing assertions
 * are loose because the two loops interleave differently on every run. What the callbacks capture
 * by reference are locals, so they must outlive the helper thread.
 */
#include "console/window/ConsoleWindow.h"

#include "console/DevConsole.h"
#include "console/testing/StringEchoSink.h"
#include "console/window/testing/RecordingConsoleCanvas.h"
#include "hal/platform/Clipboard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kor::ui {
namespace {

// The window thread types, pastes, browses, scrolls and resizes while the main thread prints, draws and runs
// the queue: the sanitizers must see no race and no use of a freed line buffer.
TEST(ConsoleWindowThreadsTest, InputThreadAndMainThreadShareTheWindowSafely)
{
    ConsoleSetup setup;
    setup.echoSink = std::make_shared<testing::StringEchoSink>();
    DevConsole console(std::move(setup));
    RecordingConsoleCanvas canvas;
    hal::MemoryClipboard clipboard;
    clipboard.SetText("pasted words that grow the line past its inline room and then some more");
    std::atomic<bool> ctrl{false};
    ConsoleWindowEnv env;
    // Key 17 reads as held only between the two writes to ctrl around key 86, which makes that key
    // a paste. The flag is atomic because this callback may run on a thread other than the one
    // that writes it.
    env.isKeyHeld = [&](std::int32_t key) { return key == 17 && ctrl.load(); };
    env.nowMs = [] { return std::uint64_t{500}; };
    env.clipboard = [&] { return &clipboard; };
    ConsoleWindow window(console, canvas, nullptr, env);
    window.Toggle();
    window.SetSnowEnabled(true);

    std::atomic<bool> done{false};
    std::thread input([&] {
        // Key 13 comes in rounds 0, 10, 20 and so on, so between two of them the line takes 260
        // typed letters and ten pastes.
        for (int round = 0; round < 300; ++round) {
            for (char c = 'a'; c <= 'z'; ++c)
                window.OnChar(c);
            ctrl = true;
            window.OnKey(86);
            ctrl = false;
            window.OnWheel(5, 5, 0, round % 2 ? 1.0f : -1.0f);
            window.OnMouseDown(5, 20);
            // The drag starts at y 20 and goes down to 60 in odd rounds and up to 10 in even ones.
            window.OnMouseMove(5, round % 2 ? 60.0f : 10.0f);
            window.OnMouseUp(5, 20);
            window.OnKey(38);
            window.OnKey(40);
            window.OnKey(37);
            window.OnKey(8);
            if (round % 10 == 0)
                window.OnKey(13);
        }
        done = true;
    });
    int frames = 0;
    // Both conditions must hold to leave the loop, so at least 50 frames are drawn even when the
    // input thread finishes first.
    while (!done.load() || frames < 50) {
        console.Print(frames % 8, "output line " + std::to_string(frames));
        canvas.calls.clear();
        window.Draw(0);
        console.Update(0.0f);
        ++frames;
    }
    // Joining comes before the locals go out of scope; destroying a thread that is still joinable
    // would end the process.
    input.join();
    EXPECT_GT(console.GetLineCount(), 0u);
}

// The window thread scrolls and selects in the completion pop-up (keys, wheel, hover, clicks) while the
// main thread draws it, opens it anew and runs the events it posts.
TEST(ConsoleWindowThreadsTest, ThePopUpIsDrivenOnOneThreadAndDrawnOnAnother)
{
    ConsoleSetup setup;
    setup.echoSink = std::make_shared<testing::StringEchoSink>();
    DevConsole console(std::move(setup));
    RecordingConsoleCanvas canvas;
    std::mutex queueMutex;
    std::vector<std::function<void()>> queue;
    std::atomic<std::uint64_t> frame{2};
    ConsoleWindowEnv env;
    env.isKeyHeld = [](std::int32_t) { return false; };
    env.isButtonHeld = [] { return false; };
    env.nowMs = [] { return std::uint64_t{500}; };
    env.frameNumber = [&] { return frame.load(); };
    // A task can be posted while the test thread empties the queue, so every access to the vector
    // takes queueMutex.
    env.postToMainThread = [&](std::function<void()> task) {
        std::lock_guard lock(queueMutex);
        queue.push_back(std::move(task));
    };
    ConsoleWindow window(console, canvas, nullptr, env);
    window.Toggle();
    std::vector<std::string> matches;
    for (int i = 0; i < 60; ++i)
        matches.push_back("match_" + std::to_string(i));
    window.ShowMatches(matches, true, false);

    std::atomic<bool> done{false};
    std::thread input([&] {
        const std::int32_t keys[] = {40, 40, 34, 38, 33, 35, 36};
        for (int round = 0; round < 1500; ++round) {
            window.OnKey(keys[round % 7]);
            window.OnWheel(40, 100, 0, round % 2 ? 1.0f : -1.0f);
            window.OnHover(40, static_cast<float>(40 + round % 100));
            if (round % 50 == 0) {
                window.OnMouseDown(40, 80);
                window.OnMouseUp(40, 80);
            }
        }
        done = true;
    });
    int frames = 0;
    while (!done.load() || frames < 20) {
        // A click or a task may have closed the pop-up, so it is reopened when gone; every 25th
        // frame also replaces one that may still be open.
        if (!window.HasMatches() || frames % 25 == 0)
            window.ShowMatches(matches, true, false);
        window.Draw(0);
        std::vector<std::function<void()>> run;
        {
            // The tasks are swapped out under the lock and run after it is released. A task that
            // posts another one would otherwise lock the same mutex twice.
            std::lock_guard lock(queueMutex);
            run.swap(queue);
        }
        for (auto& task : run)
            task();
        canvas.calls.clear();
        // Adds 1 on even frames and 2 on odd ones, giving 3, 5, 6, 8 from the start value 2, so
        // draws see both consecutive and skipped frame numbers.
        frame += 1 + frames % 2;
        ++frames;
    }
    input.join();
    EXPECT_GT(frames, 0);
}

}  // namespace
}  // namespace kor::ui
