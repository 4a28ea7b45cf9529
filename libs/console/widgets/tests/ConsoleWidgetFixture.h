#pragma once

#include "console/widgets/ConsoleGroup.h"
#include "console/widgets/ConsoleLabel.h"
#include "console/widgets/ConsoleList.h"
#include "console/widgets/ConsolePanel.h"
#include "console/window/testing/RecordingConsoleCanvas.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kor::ui {

// A panel over the recording canvas (8 pixels a byte, text height 10, so rows are 19 high) with a
// main-thread queue the test runs by hand, a frame number, a held button and Shift it sets.
class ConsoleWidgetFixture : public ::testing::Test {
protected:
    struct Seen {
        const ConsoleWidget* receiver;
        const ConsoleWidget* sender;
        std::int32_t code;
        bool operator==(const Seen&) const = default;
    };

    ConsoleWidgetFixture() { panel = MakeConsolePanel(canvas, Env()); }

    ConsolePanelEnv Env()
    {
        ConsolePanelEnv env;
        env.postToMainThread = [this](std::function<void()> task) { queue.push_back(std::move(task)); };
        env.frameNumber = [this] { return frame; };
        env.isButtonHeld = [this] { return buttonHeld; };
        env.isKeyHeld = [this](std::int32_t key) { return key == 16 && shiftHeld; };
        return env;
    }

    // Runs the posted tasks in order.
    void RunQueue()
    {
        std::vector<std::function<void()>> tasks;
        tasks.swap(queue);
        for (auto& task : tasks)
            task();
    }

    // Records each event that reaches widget's callback.
    void Record(ConsoleWidget& widget)
    {
        widget.SetCallback([this, receiver = &widget](const ConsoleWidgetEvent& event) {
            seen.push_back({receiver, event.sender.Get(), event.code});
        });
    }

    // A new panel showing a recorded list alone, drawn once at (x, y) in a view viewHeight high; what
    // that first frame posted and drew is cleared.
    kor::shared_ptr<ConsoleList> ShowList(std::vector<std::string> items, std::int32_t x = 0, std::int32_t y = 0,
                                          std::string name = "Matches", std::int32_t viewHeight = 400)
    {
        panel = MakeConsolePanel(canvas, Env());
        auto list = kor::MakeShared<ConsoleList>(std::move(name), std::move(items));
        panel->AddWidget(list);
        Record(*list);
        panel->SetFixedSize(-1, viewHeight);
        panel->Draw(x, y, 0, 0);
        RunQueue();
        seen.clear();
        canvas.calls.clear();
        return list;
    }

    std::vector<Seen> TakeSeen()
    {
        RunQueue();
        return std::exchange(seen, {});
    }

    static std::vector<std::string> Items(int count, const char* stem = "item")
    {
        std::vector<std::string> items;
        for (int i = 0; i < count; ++i)
            items.push_back(stem + std::string(i < 10 ? "0" : "") + std::to_string(i));
        return items;
    }

    // The texts drawn inside the clip each line was drawn with, in order.
    std::vector<std::string> ShownLines() const
    {
        std::vector<std::string> out;
        for (const auto& call : canvas.Of(RecordingConsoleCanvas::Kind::Line))
            if (!call.clip.IsSet() || (call.y0 >= call.clip.top && call.y0 < call.clip.bottom))
                out.push_back(call.text);
        return out;
    }

    RecordingConsoleCanvas canvas;
    std::vector<std::function<void()>> queue;
    std::vector<Seen> seen;
    std::uint64_t frame = 2;
    bool buttonHeld = false;
    bool shiftHeld = false;
    kor::shared_ptr<ConsolePanel> panel;
};

// A widget with nothing to show: its Measure fails.
class UnmeasurableWidget final : public ConsoleWidget {
public:
    bool OnMouseButton(float, float, bool) override { return false; }
    bool OnHover(float, float) override { return false; }
    int draws = 0;

protected:
    void DrawIn(ConsolePanel*, std::int32_t, std::int32_t) override { ++draws; }
    bool MeasureIn(ConsolePanel*, std::int32_t&, std::int32_t&) override { return false; }
};

}  // namespace kor::ui
