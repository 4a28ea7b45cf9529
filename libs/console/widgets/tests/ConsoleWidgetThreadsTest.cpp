#include "console/widgets/tests/ConsoleWidgetFixture.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace kor::ui {
namespace {

// The window thread moves the list's selection and scrolls while the main thread draws and runs the
// posted events; the owner's one lock serialises the two, as the console window does, and posting
// appends to a queue under its own mutex.
TEST(ConsoleWidgetThreadsTest, InputOnOneThreadAndDrawingOnAnotherShareThePanel)
{
    RecordingConsoleCanvas canvas;
    std::mutex queueMutex;
    std::vector<std::function<void()>> queue;
    std::atomic<std::uint64_t> frame{2};
    ConsolePanelEnv env;
    env.postToMainThread = [&](std::function<void()> task) {
        std::lock_guard lock(queueMutex);
        queue.push_back(std::move(task));
    };
    env.frameNumber = [&] { return frame.load(); };
    env.isButtonHeld = [] { return false; };
    env.isKeyHeld = [](std::int32_t) { return false; };
    std::mutex owner;
    auto panel = MakeConsolePanel(canvas, env);
    auto list = MakeConsoleList(std::vector<std::string>(200, "entry"));
    auto label = kor::MakeShared<ConsoleLabel>("description");
    panel->AddWidget(list);
    panel->AddWidget(label);
    panel->SetFixedSize(-1, 150);
    panel->SetFocus(list);
    std::atomic<int> selections{0};
    list->SetCallback([&](const ConsoleWidgetEvent& event) {
        if (event.code == kWidgetSelectionChanged)
            ++selections;
    });

    std::atomic<bool> done{false};
    std::thread input([&] {
        for (int round = 0; round < 2000; ++round) {
            std::lock_guard lock(owner);
            panel->OnKeyDown(round % 3 ? 40u : 33u);
            panel->OnWheel(20, 40, round % 2 ? 1.0f : -1.0f);
            panel->OnHover(20, static_cast<float>(20 + round % 100));
        }
        done = true;
    });
    // Until the input is done, and a few frames at least, so that the events posted last run too.
    for (int frames = 0; !done.load() || frames < 20; ++frames) {
        {
            std::lock_guard lock(owner);
            canvas.calls.clear();
            panel->Draw(0, 0, 0, 0);
        }
        std::vector<std::function<void()>> tasks;
        {
            std::lock_guard lock(queueMutex);
            tasks.swap(queue);
        }
        for (auto& task : tasks)
            task();
        frame += 2;
    }
    input.join();
    EXPECT_GT(selections.load(), 0);
}

}  // namespace
}  // namespace kor::ui
