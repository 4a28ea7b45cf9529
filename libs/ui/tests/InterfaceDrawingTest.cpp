/*
 * Drives the interface manager's drawing against recorders and compares the logs they leave: which
 * components are drawn, where and under what clip, which targets are begun and composited, which
 * overlays follow and which cursor is set. The fixture hands its canvas, frame, overlay and cursor
 * recorders to the manager's drawing object, so one Draw call fills several logs that a test reads
 * separately. Logs and manager state carry over from one Draw to the next: tests clear a log
 * before the step they measure, and rely on earlier draws where they check that something is not
 * repeated. The scaled cursor test stands apart and calls a free function without a manager.
 */
#include "ui/InterfaceDrawing.h"

#include "ui/InterfaceManager.h"
#include "ui/components/testing/RecordingInterfaceCanvas.h"
#include "ui/testing/ManagerFixture.h"

#include "core/io/ByteReader.h"
#include "ui/components/InterfaceAnimation.h"
#include "ui/components/LayerBase.h"
#include "ui/components/testing/AnimationRecords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kor::ui {
namespace {

using testing::LayerRecord;
using testing::RecordingInterfaceCanvas;
using testing::ToyRecord;

// A component that writes its draws and resource requests to a shared log, with the clip it saw.
class DrawProbe final : public Component {
public:
    DrawProbe(std::string name, std::vector<std::string>& log, std::int32_t kind = 0)
        : m_name(std::move(name)), m_log(log), m_kind(kind)
    {
    }
    std::uint8_t GetType() const override { return 3; }
    // The content kind lets a list tell the text overlay from other entries: the list test passes
    // 1405 here and expects the probe to be left out while that option is off.
    std::int32_t GetContentType() const override { return m_kind; }
    void Draw(DrawContext* context, std::int32_t x, std::int32_t y, float) override
    {
        // Logs the position it was given, not its own layout fields, so the line shows the origin
        // that the list added.
        std::string line = m_name + "@" + std::to_string(x) + "," + std::to_string(y);
        // Without a canvas the line ends after the position, which is why the drag cases expect
        // entries such as b@0,0 with no clip.
        if (context && context->canvas) {
            const InterfaceCanvas::Clip clip = context->canvas->GetClip();
            line += " clip " + std::to_string(clip.x0) + "," + std::to_string(clip.y0) + "," +
                    std::to_string(clip.x1) + "," + std::to_string(clip.y1);
        }
        m_log.push_back(line);
    }
    // Carries no position, so the text alone tells an entry that was only prepared from one that
    // was drawn.
    void RequestResources() override { m_log.push_back(m_name + " resources"); }
    void Decode(io::ByteReader&, int) override {}
    // A box larger than the resolved size, as a line's.
    std::int32_t GetWidth() const override { return m_width + m_widen; }
    std::int32_t GetHeight() const override { return m_height + m_widen; }

    // Added in both getters but not to the stored size, so a probe with a stored width of 0 can
    // still report an area.
    std::int32_t m_widen = 0;

private:
    std::string m_name;
    // Held by reference so that several probes write to one list and their order can be compared.
    // The list must outlive the probes.
    std::vector<std::string>& m_log;
    std::int32_t m_kind;
};

// A probe that can hold the keyboard focus and draws a pop-up.
class PopupProbe final : public Component, public TextInputTarget {
public:
    explicit PopupProbe(std::vector<std::string>& log) : m_log(log) {}
    std::uint8_t GetType() const override { return 10; }
    void Draw(DrawContext*, std::int32_t, std::int32_t, float) override {}
    void Decode(io::ByteReader&, int) override {}
    // The only method here that logs, as Draw is empty: an entry proves that the pop-up step ran,
    // and the question mark would show that it ran without a canvas.
    void DrawPopup(DrawContext* context) override { m_log.push_back(context && context->canvas ? "popup" : "popup?"); }
    void OnFocusLost() override {}
    bool OnFocusGained() override { return true; }

private:
    std::vector<std::string>& m_log;
};

// Answers with metrics the test has set and writes each target step as a short word, so a whole
// frame reads as one list. Composites are also kept whole, because a word could not carry their
// constants.
class RecordingFrameSide final : public InterfaceFrameSide {
public:
    Metrics GetMetrics() const override { return metrics; }
    // Builds a text from the kind of target, its size and the colour flag, for example "offscreen
    // 800x600 srgb".
    bool BeginTarget(bool offscreen, std::int32_t width, std::int32_t height, bool srgb) override
    {
        calls.push_back(std::string(offscreen ? "offscreen " : "back ") + std::to_string(width) + "x" +
                        std::to_string(height) + (srgb ? " srgb" : ""));
        return true;
    }
    // Only the alpha is told apart: 0 gives the transparent clear, and any other value reads as
    // clear 1. The colour is not recorded.
    void Clear(float, float, float, float alpha) override { calls.push_back(alpha == 0.0f ? "clear 0" : "clear 1"); }
    void BeginGui(std::int32_t, std::int32_t) override { calls.push_back("gui"); }
    void EndGui() override { calls.push_back("end gui"); }
    void CompositeToBackBuffer(const Composite& composite) override
    {
        composites.push_back(composite);
        calls.push_back("composite");
    }
    void EndTarget() override { calls.push_back("end"); }
    // Kept out of the call list, so the exact frame lists do not depend on whether a frame also
    // changes the interval.
    void SetSwapInterval(std::int32_t interval) override { intervals.push_back(interval); }

    Metrics metrics;
    std::vector<std::string> calls;
    std::vector<Composite> composites;
    std::vector<std::int32_t> intervals;
};

// The queries answer from plain fields that a test sets and leave no trace; the drawing hooks add
// a word to one list, which makes the order of the overlays checkable.
class RecordingOverlays final : public InterfaceOverlaySide {
public:
    bool HidesInterfaces() const override { return hides; }
    bool IsTextOverlayEnabled() const override { return textOverlay; }
    void StepCutscene(float) override { calls.push_back("cutscene"); }
    void DrawWorldTexts() override { calls.push_back("world texts"); }
    // Writes the size found in the context, so the entry shows which units the context holds. The
    // suffix appears only when the context has no canvas.
    void DrawStatusBox(const DrawContext& context, const ContentMargins& insets) override
    {
        calls.push_back("status box " + std::to_string(context.screenWidth) + "x" +
                        std::to_string(context.screenHeight) + " inset " + std::to_string(insets.left) +
                        (context.canvas ? "" : " without canvas"));
    }
    void DrawTextOverlay() override { calls.push_back("text overlay"); }
    void DrawClickCross() override { calls.push_back("cross"); }
    bool IsMenuOpen() const override { return menuOpen; }
    bool IsMenuScripted() const override { return menuScripted; }
    void DrawMenu() override { calls.push_back("menu"); }
    std::int32_t GetMenuCursor() const override { return menuCursor; }
    bool IsConsoleOpen() const override { return consoleOpen; }
    void DrawConsole() override { calls.push_back("console"); }
    bool IsCustomCursorOn() const override { return customCursor; }
    std::int32_t GetVsyncInterval() const override { return vsync; }

    bool hides = false;
    bool textOverlay = false;
    bool menuOpen = false;
    bool menuScripted = false;
    // With -1 the menu asks for no cursor and the choice passes to the component's id.
    std::int32_t menuCursor = -1;
    bool consoleOpen = false;
    // On from the start, because with it off the arrow is shown whatever ids are set.
    bool customCursor = true;
    std::int32_t vsync = 0;
    std::vector<std::string> calls;
};

// Gives the same 2 x 1 picture for every id and logs requests and settings apart, so a request
// that led to nothing can be told from one that was never made.
class RecordingCursors final : public InterfaceCursorSide {
public:
    bool GetPointer(float& x, float& y) const override
    {
        x = pointerX;
        y = pointerY;
        return true;
    }
    Load GetCursorFrame(std::int32_t id, CursorFrame& out) override
    {
        // Noted before the pending check, so that requests answered with Pending are counted too.
        asked.push_back(id);
        if (pending)
            return Load::Pending;
        // The size and the bytes must agree: 2 x 1 pixels of 4 bytes each are the 8 values below.
        // The width is what the log shows as "image 2".
        out.width = 2;
        out.height = 1;
        out.rgba = {1, 2, 3, 255, 4, 5, 6, 255};
        out.hotX = 1;
        return Load::Ready;
    }
    void SetCursorImage(const hal::CursorImage& image) override { shown.push_back("image " + std::to_string(image.width)); }
    void SetDefaultCursor() override { shown.push_back("arrow"); }

    float pointerX = 10.0f;
    float pointerY = 10.0f;
    bool pending = false;
    std::vector<std::int32_t> asked;
    std::vector<std::string> shown;
};

class InterfaceDrawingTest : public testing::ManagerFixture {
protected:
    InterfaceDrawingTest()
    {
        // The drawing object gets pointers to members of this fixture, so they stay valid for the
        // length of a test.
        InterfaceDrawing& drawing = m_manager->GetDrawing();
        drawing.context.canvas = &m_canvas;
        drawing.frame = &m_frame;
        drawing.overlays = &m_overlays;
        drawing.cursors = &m_cursors;
        // Equal sizes and scale 1 draw straight onto the back buffer with no composite. Tests that
        // need resampling replace the whole value.
        m_frame.metrics = {1280, 720, 1280, 720, 1.0f, 1.0f, false, false};
        // The manager keeps a window size of its own beside the frame's metrics, so both are given
        // the same numbers.
        m_manager->m_windowWidth = 1280;
        m_manager->m_windowHeight = 720;
    }

    // Writes the resolved fields directly, without a layout pass, so places and sizes are exactly
    // the arguments. The place is relative to the origin given to the list: (5, 5) under origin
    // (10, 20) is logged as 15,25.
    kor::shared_ptr<Component> Probe(const std::string& name, std::int32_t x, std::int32_t y, std::int32_t width,
                                     std::int32_t height, std::int32_t kind = 0)
    {
        auto probe = kor::MakeShared<DrawProbe>(name, m_log, kind);
        probe->m_layoutX = x;
        probe->m_layoutY = y;
        probe->m_width = width;
        probe->m_height = height;
        return probe;
    }

    RecordingInterfaceCanvas m_canvas;
    RecordingFrameSide m_frame;
    RecordingOverlays m_overlays;
    RecordingCursors m_cursors;
    std::vector<std::string> m_log;
};

using Log = std::vector<std::string>;

TEST_F(InterfaceDrawingTest, ListsSkipHiddenAndOverlayEntriesAndOnlyPrepareWhatCannotBeSeen)
{
    // An entry with 1 in its first field, a null component and the overlay entry leave no trace at
    // all, not even a resource request. The others are judged against edges 10..110 x 20..70:
    // "right" starts at 210 and "above" spans -10..0, so both are only prepared, while "edge"
    // starts at exactly 110 and is still drawn.
    std::vector<ChildEntry> list{
        {0, Probe("a", 5, 5, 10, 10)},
        {1, Probe("hidden", 5, 5, 10, 10)},
        {0, nullptr},
        {0, Probe("overlay", 5, 5, 10, 10, 1405)},
        {0, Probe("flat", 5, 5, 0, 10)},
        {0, Probe("right", 200, 5, 10, 10)},
        {0, Probe("above", 5, -30, 10, 10)},
        {0, Probe("edge", 100, 5, 10, 10)},
        {0, Probe("line", 20, 5, 0, 10)},
    };
    // The entry now reports 1 x 11 and is drawn, while "flat" with the same stored size of 0 x 10
    // is only prepared. The cast relies on this probe staying last in the list.
    static_cast<DrawProbe&>(*list.back().component).m_widen = 1;
    // Parent clip (0, 0, 300, 300) narrowed to (10, 20, 100, 50): edges 10..110 x 20..70.
    m_canvas.PushClip(0, 0, 300, 300);
    m_manager->DrawComponents(list, 10, 20, {10, 20, 100, 50}, 0.0f);
    EXPECT_EQ(m_log, (Log{"a@15,25 clip 10,20,110,70", "flat resources", "right resources", "above resources",
                          "edge@110,25 clip 10,20,110,70", "line@30,25 clip 10,20,110,70"}));
    EXPECT_EQ(m_canvas.clip.x1, 300) << "the parent's clip is restored";

    m_log.clear();
    // With the option on, the same entry is drawn in its list place. It is the second line because
    // only "a" comes before it.
    m_overlays.textOverlay = true;
    m_manager->DrawComponents(list, 10, 20, {10, 20, 100, 50}, 0.0f);
    EXPECT_EQ(m_log[1], "overlay@15,25 clip 10,20,110,70");

    m_log.clear();
    // This clip starts at x 400, beyond the parent's right edge at 300, so the two have no area in
    // common.
    m_manager->DrawComponents(list, 10, 20, {400, 20, 100, 50}, 0.0f);
    EXPECT_TRUE(m_log.empty()) << "a clip without area draws and prepares nothing";
    EXPECT_EQ(m_canvas.clip.x1, 300);
}

TEST_F(InterfaceDrawingTest, DraggedComponentsAreDrawnWhereTheirModeSays)
{
    // Mode 3 draws at its own place (30, 40) in list order and ignores bit 23. Mode 1 follows the
    // pointer in list order, but is held back until after the list when the bit is set. Mode 2 is
    // held back with or without the bit, and mode 0 is held back with the bit clear.
    struct Case {
        std::uint8_t mode;
        bool onTop;  // event bit 23
        Log expected;
    };
    // The pointer (60, 70) less the grab offset (10, 10): (50, 60).
    const Case cases[] = {
        {0, false, {"b@0,0", "drag@50,60"}},
        {1, false, {"drag@50,60", "b@0,0"}},
        {1, true, {"b@0,0", "drag@50,60"}},
        {2, false, {"b@0,0", "drag@50,60"}},
        {2, true, {"b@0,0", "drag@50,60"}},
        {3, false, {"drag@30,40", "b@0,0"}},
        {3, true, {"drag@30,40", "b@0,0"}},
    };
    m_canvas.clips.clear();
    m_cursors.pointerX = 60.0f;
    m_cursors.pointerY = 70.0f;
    m_manager->m_grabOffset[0] = 10.0f;
    m_manager->m_grabOffset[1] = 10.0f;
    // Bounds this wide leave the 10 x 10 box at (50, 60) unclamped.
    m_manager->m_dragBounds[2] = 1000;
    m_manager->m_dragBounds[3] = 1000;
    // The drag state is written by hand, as no pointer event starts a drag here. The second part
    // of the test clears m_dragging and gets the component's own place instead.
    m_manager->m_dragging = true;
    m_manager->m_dragLayerSeen = true;
    m_manager->GetDrawing().context.canvas = nullptr;
    for (const Case& c : cases) {
        m_log.clear();
        // A new component for each case keeps the mode and event bits of one case out of the next.
        // It stands before "b" in the list, so its place in the log shows whether it was held
        // back.
        kor::shared_ptr<Component> dragged = Probe("drag", 30, 40, 10, 10);
        dragged->m_dragRenderMode = c.mode;
        dragged->m_events = c.onTop ? 1u << 23 : 0u;
        m_manager->m_dragComponent = dragged;
        const std::vector<ChildEntry> list{{0, dragged}, {0, Probe("b", 0, 0, 10, 10)}};
        m_manager->DrawComponents(list, 0, 0, {0, 0, 800, 600}, 0.0f);
        // Only a held-back component needs this second call. The flag must be down afterwards, or
        // the next case would start with it set.
        if (m_manager->m_dragDeferred)
            m_manager->DrawDraggedComponent(800, 600, 0.0f);
        EXPECT_EQ(m_log, c.expected) << "mode " << int(c.mode) << " bit 23 " << c.onTop;
        EXPECT_FALSE(m_manager->m_dragDeferred);
    }

    // Not yet moving: a held-back component is drawn later at its own place.
    m_log.clear();
    m_manager->m_dragging = false;
    kor::shared_ptr<Component> dragged = Probe("drag", 30, 40, 10, 10);
    m_manager->m_dragComponent = dragged;
    // The origin (5, 5) plus the layout place (30, 40) gives 35,45. The later call is given no
    // origin, so the place has to be kept when the list passes the component over.
    m_manager->DrawComponents({{0, dragged}, {0, Probe("b", 0, 0, 10, 10)}}, 5, 5, {0, 0, 800, 600}, 0.0f);
    m_manager->DrawDraggedComponent(800, 600, 0.0f);
    EXPECT_EQ(m_log, (Log{"b@5,5", "drag@35,45"}));

    // A component wider than its bounds ends at their right edge.
    m_manager->m_dragBounds[2] = 200;
    // The limit is the right edge less the width, 200 - 300 = -100, and the negative result is
    // kept rather than raised to 0.
    dragged->m_width = 300;
    float x = 0.0f;
    float y = 0.0f;
    m_manager->GetDragDrawPosition(x, y);
    EXPECT_EQ(x, -100.0f);
}

// The focused target's pop-up comes after every tree, before a deferred dragged component.
TEST_F(InterfaceDrawingTest, TheFocusedPopupIsDrawnAboveTheTrees)
{
    AddInterface(70, {testing::PlacedBox(0, 0, 0, 1280, 720, 0xffff)});
    OpenRoot(70);
    auto owner = kor::MakeShared<PopupProbe>(m_log);
    owner->m_targetOwner = kor::shared_ptr<Component>(owner);
    owner->m_width = owner->m_height = 10;
    auto& root = static_cast<LayerBase&>(*Root(0));
    // The owner goes in before "later", so a pop-up drawn together with its own component would
    // come first in the log.
    ASSERT_TRUE(root.AddDynamicChild({0, kor::shared_ptr<Component>(owner)}, true));
    ASSERT_TRUE(root.AddDynamicChild({0, Probe("later", 0, 0, 10, 10)}, true));
    m_manager->Draw(0.0f);
    // The owner is in the tree but has no focus yet, so no pop-up is logged.
    EXPECT_EQ(m_log, (Log{"later@0,0 clip 0,0,1280,720"}));

    m_log.clear();
    m_manager->SetKeyboardFocus(*owner);
    kor::shared_ptr<Component> dragged = Probe("drag", 30, 40, 10, 10);
    // This component is in no list and the flag is set by hand, so its log line can only come from
    // the step in Draw that handles held-back components.
    m_manager->m_dragComponent = dragged;
    m_manager->m_dragDeferred = true;
    m_manager->Draw(0.0f);
    EXPECT_EQ(m_log, (Log{"later@0,0 clip 0,0,1280,720", "popup", "drag@30,40 clip 0,0,1280,720"}));
}

TEST_F(InterfaceDrawingTest, MountedInterfacesAreDrawnOnlyWhileOpen)
{
    AddInterface(52, {LayerRecord(), ToyRecord(4, 0)});
    auto mount = kor::MakeShared<SubInterfaceMount>(52, 77, 1, false);
    // Entered directly under the key that the draw call looks up, so no opening step touches the
    // state set in the loop.
    m_manager->m_mounts[77] = mount;
    for (const std::int32_t state : {SubInterfaceMount::kStateCreated, SubInterfaceMount::kStateOpen,
                                     SubInterfaceMount::kStateClosed}) {
        mount->m_state = state;
        m_canvas.sprites.calls.clear();
        m_manager->DrawMountedInterface(77, 3, 4, {0, 0, 50, 60}, 0.0f);
        // A pushed clip stands for drawing: the open state pushes one, and the created and closed
        // states push none.
        EXPECT_EQ(m_canvas.sprites.Count(testing::RecordingSpriteCanvas::Kind::PushClip),
                  state == SubInterfaceMount::kStateOpen ? 1 : 0)
            << "state " << state;
    }
    // Nothing is mounted under 78, and the call then draws nothing.
    m_canvas.sprites.calls.clear();
    m_manager->DrawMountedInterface(78, 3, 4, {0, 0, 50, 60}, 0.0f);
    EXPECT_TRUE(m_canvas.sprites.calls.empty());
}

TEST_F(InterfaceDrawingTest, TheTargetAndTheResamplingFollowTheScale)
{
    // The program switches between factors 0.7 and 0.71: the first still gives 27, the second 28.
    // Enlarging to 150 % also uses 28, and scale 1 needs no composite.
    struct Case {
        const char* name;
        InterfaceFrameSide::Metrics metrics;
        std::string target;
        std::int32_t program;  // 0: no resampling
    };
    // The target takes the first size of the metrics; the second is that size times the last
    // factor, as in 800 x 0.7 = 560. The colour flag has an effect only in the reduced case: it is
    // also set at scale 1 and at 150 %, yet those targets are plain.
    const Case cases[] = {
        {"scale 1", {1280, 720, 1280, 720, 1.0f, 1.0f, true, false}, "back 1280x720", 0},
        {"640 x 480", {800, 600, 640, 480, 1.25f, 0.8f, false, false}, "offscreen 800x600", 28},
        {"640 x 480, sRGB", {800, 600, 640, 480, 1.25f, 0.8f, true, false}, "offscreen 800x600 srgb", 28},
        {"factor 0.7", {800, 600, 560, 420, 1.0f / 0.7f, 0.7f, false, false}, "offscreen 800x600", 27},
        {"factor 0.71", {800, 600, 568, 426, 1.0f / 0.71f, 0.71f, false, false}, "offscreen 800x600", 28},
        {"150 %", {853, 480, 1280, 720, 1.0f / 1.5f, 1.5f, true, false}, "offscreen 853x480", 28},
    };
    for (const Case& c : cases) {
        m_frame.metrics = c.metrics;
        m_frame.calls.clear();
        m_frame.composites.clear();
        m_manager->Draw(0.02f);
        // Stops the test if nothing was recorded, because front on an empty vector is undefined.
        ASSERT_FALSE(m_frame.calls.empty());
        EXPECT_EQ(m_frame.calls.front(), c.target) << c.name;
        if (c.program == 0) {
            EXPECT_TRUE(m_frame.composites.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(m_frame.composites.size(), 1u) << c.name;
        const InterfaceFrameSide::Composite& composite = m_frame.composites[0];
        EXPECT_EQ(composite.programType, std::uint32_t(c.program)) << c.name;
        EXPECT_EQ(composite.srgb, c.target.ends_with("srgb")) << c.name;
        // Constant 0 is the target's width and constant 5 is one divided by its height, 1/600 for
        // 800 x 600. They are read for program 28 only.
        if (c.program == 28) {
            EXPECT_EQ(composite.constants[0], float(c.metrics.width)) << c.name;
            EXPECT_EQ(composite.constants[5], 1.0f / float(c.metrics.height)) << c.name;
        }
    }

    // The same constants are not uploaded again; new ones are.
    m_frame.composites.clear();
    // The loop ended with the 150 % case, so this draw repeats its constants and uploads none. The
    // changed metrics then upload once, and the draw after that repeats them again.
    m_manager->Draw(0.02f);
    m_frame.metrics = {800, 600, 640, 480, 1.25f, 0.8f, false, false};
    m_manager->Draw(0.02f);
    m_manager->Draw(0.02f);
    ASSERT_EQ(m_frame.composites.size(), 3u);
    EXPECT_FALSE(m_frame.composites[0].uploadConstants);
    EXPECT_TRUE(m_frame.composites[1].uploadConstants);
    EXPECT_FALSE(m_frame.composites[2].uploadConstants);
}

TEST_F(InterfaceDrawingTest, HiddenOrMissingInterfacesLeaveABlackScreenUnderTheOverlays)
{
    // No root: black, the overlays in their order; the menu only open and unscripted.
    m_overlays.textOverlay = true;
    m_manager->Draw(0.0f);
    EXPECT_EQ(m_frame.calls, (Log{"back 1280x720", "clear 1", "gui", "end gui", "end"}));
    EXPECT_EQ(m_overlays.calls, (Log{"cutscene", "text overlay", "cross", "console"}));

    AddInterface(60, {LayerRecord(), ToyRecord(4, 0)});
    OpenRoot(60);
    // The menu depends on being open and unscripted, not on the interfaces: the last case hides
    // the trees and still draws it.
    struct Case {
        bool hides, open, scripted;
        bool trees, menu;
    };
    const Case cases[] = {
        {false, false, false, true, false},
        {false, true, false, true, true},
        {false, true, true, true, false},
        {true, true, false, false, true},
    };
    m_overlays.textOverlay = false;
    for (const Case& c : cases) {
        m_overlays.hides = c.hides;
        m_overlays.menuOpen = c.open;
        m_overlays.menuScripted = c.scripted;
        m_frame.calls.clear();
        m_overlays.calls.clear();
        // Without this the clip count would grow from case to case and miss the expected 2.
        m_canvas.sprites.calls.clear();
        m_manager->Draw(0.0f);
        // A frame with trees takes two GUI passes and does not clear the back buffer. A black
        // frame clears it first and takes one pass.
        const Log trees{"back 1280x720", "gui", "end gui", "gui", "end gui", "end"};
        const Log black{"back 1280x720", "clear 1", "gui", "end gui", "end"};
        EXPECT_EQ(m_frame.calls, c.trees ? trees : black);
        // The frame's clip and the root list's clip.
        EXPECT_EQ(m_canvas.sprites.Count(testing::RecordingSpriteCanvas::Kind::PushClip), c.trees ? 2 : 0);
        Log overlays{"cutscene", "cross"};
        if (c.menu)
            overlays.push_back("menu");
        overlays.push_back("console");
        EXPECT_EQ(m_overlays.calls, overlays);
    }

    // Offscreen, the trees' target is cleared to transparent first.
    m_overlays.hides = false;
    m_frame.metrics = {800, 600, 640, 480, 1.25f, 0.8f, false, false};
    m_frame.calls.clear();
    m_manager->Draw(0.0f);
    // The clear has to come before the trees are drawn, and the composite follows both GUI passes,
    // so it works on the finished target.
    EXPECT_EQ(m_frame.calls,
              (Log{"offscreen 800x600", "gui", "clear 0", "end gui", "gui", "end gui", "composite", "end"}));
}

// The client's world texts and status box are its frame update's own layers: the interface drawing
// leaves them out, and each is drawn afterwards onto the back buffer in interface units, offscreen
// interfaces or not, the status box with the interfaces' drawing context and insets.
TEST_F(InterfaceDrawingTest, TheClientsLayersGoOntoTheBackBufferAfterTheInterfaces)
{
    AddInterface(60, {LayerRecord(), ToyRecord(4, 0)});
    OpenRoot(60);
    m_frame.metrics = {800, 600, 640, 480, 1.25f, 0.8f, false, false};
    m_manager->Draw(0.0f);
    EXPECT_EQ(m_overlays.calls, (Log{"cutscene", "cross", "console"}));

    m_frame.calls.clear();
    m_overlays.calls.clear();
    // Each layer begins and ends a target of its own, hence the two equal groups. Both use the 800
    // x 600 size on the back buffer, and no composite follows although the interfaces are
    // offscreen.
    m_manager->DrawWorldTextLayer();
    m_manager->DrawStatusLayer();
    EXPECT_EQ(m_frame.calls, (Log{"back 800x600", "gui", "end gui", "end", "back 800x600", "gui", "end gui", "end"}));
    EXPECT_EQ(m_overlays.calls, (Log{"world texts", "status box 800x600 inset 0"}));
}

TEST_F(InterfaceDrawingTest, TheCursorFollowsMenuComponentConsoleAndOption)
{
    // The last field is the id the manager should end with, where -1 stands for the arrow. An open
    // console passes over the menu's and the component's ids and takes the default.
    struct Case {
        const char* name;
        std::int32_t menu, component, fallback;
        bool console, option;
        float pointerX;
        std::int32_t shown;
    };
    const Case cases[] = {
        {"menu first", 5, 7, 9, false, true, 10, 5},
        {"then the component's", -1, 7, 9, false, true, 10, 7},
        {"then the default", -1, -1, 9, false, true, 10, 9},
        {"console open", 5, 7, 9, true, true, 10, 9},
        {"option off", 5, 7, 9, false, false, 10, -1},
        {"pointer outside", 5, 7, 9, false, true, 1280, -1},
        {"pointer before the left edge", 5, 7, 9, false, true, -1, -1},
    };
    for (const Case& c : cases) {
        // No case expects -2, so each one counts as a change and must set a cursor, even where the
        // wanted id equals that of the case before.
        m_manager->m_shownCursor = -2;
        m_overlays.menuCursor = c.menu;
        m_manager->m_cursor = c.component;
        m_manager->m_defaultCursor = c.fallback;
        m_overlays.consoleOpen = c.console;
        m_overlays.customCursor = c.option;
        // The window is 1280 wide, so 1280 is the first position outside it and -1 the last one
        // before it.
        m_cursors.pointerX = c.pointerX;
        m_cursors.shown.clear();
        m_manager->Draw(0.0f);
        EXPECT_EQ(m_manager->m_shownCursor, c.shown) << c.name;
        EXPECT_EQ(m_cursors.shown, (Log{c.shown == -1 ? "arrow" : "image 2"})) << c.name;
    }

    // An unchanged id sets nothing; a pending picture keeps the cursor shown.
    m_cursors.shown.clear();
    // The last case left the pointer outside and the arrow shown, so this frame wants -1 again and
    // sets nothing.
    m_manager->Draw(0.0f);
    EXPECT_TRUE(m_cursors.shown.empty());
    m_cursors.pointerX = 10;
    m_cursors.pending = true;
    m_manager->Draw(0.0f);
    m_manager->Draw(0.0f);
    EXPECT_TRUE(m_cursors.shown.empty());
    EXPECT_EQ(m_manager->m_shownCursor, -1);
    // The first four cases ask for 5, 7, 9 and 9. The arrow needs no picture, so the next three
    // cases and the unchanged frame ask for none. The two pending frames each ask for 5 again,
    // since a pending picture is requested anew every frame.
    EXPECT_EQ(m_cursors.asked, (std::vector<std::int32_t>{5, 7, 9, 9, 5, 5}));
}

TEST_F(InterfaceDrawingTest, EachFrameAdvancesTheAnimationsOnceEvenWithNothingShown)
{
    const std::vector<std::uint8_t> record =
        testing::WriteTrackRecord({.target = kAnimateX, .mode = kAnimationSet, .keyframes = {{0}, {20}}});
    // The reader is given only an address and a size, so the record has to live until Decode has
    // finished.
    io::ByteReader reader(record.data(), record.size());
    auto track = kor::MakeShared<KeyframeTrack>();
    ASSERT_TRUE(track->Decode(reader, {}));
    const kor::shared_ptr<Component> probe = Probe("moving", 0, 0, 10, 10);

    AnimationManager animations;
    m_manager->SetAnimationManager(&animations);
    // The probe belongs to no interface, so any movement comes from the animation step and not
    // from drawing or layout.
    ASSERT_NE(animations.StartAnimation(track, probe, 1.0f, 0.0f, 1, 0.0f, false, {}), nullptr);
    // A quarter second moves the probe by 5. Had the frame advanced twice, it would stand at 10
    // already.
    m_manager->Draw(0.25f);
    EXPECT_EQ(probe->m_layoutX, 5);
    m_overlays.hides = true;  // a black frame still advances
    m_manager->Draw(0.25f);
    EXPECT_EQ(probe->m_layoutX, 10);
    // This also takes the pointer to the local animation manager back before that object goes out
    // of scope.
    m_manager->SetAnimationManager(nullptr);
    m_manager->Draw(0.25f);
    EXPECT_EQ(probe->m_layoutX, 10) << "without a manager nothing moves";
}

TEST(ScaledCursorTest, DoublesThePictureAndMovesTheHotSpot)
{
    CursorFrame frame;
    frame.width = 2;
    frame.height = 1;
    frame.rgba = {1, 1, 1, 255, 2, 2, 2, 255};
    frame.hotX = 1;
    frame.hotY = 0;
    frame.offsetX = 1;
    // Every pixel is repeated along its row and every row is repeated below itself, so 8 bytes
    // become 4 x 2 x 4 = 32.
    const std::optional<hal::CursorImage> doubled = MakeScaledCursor(frame, 2);
    ASSERT_TRUE(doubled);
    EXPECT_EQ(doubled->width, 4);
    EXPECT_EQ(doubled->height, 2);
    EXPECT_EQ(doubled->rgba, (std::vector<std::uint8_t>{1, 1, 1, 255, 1, 1, 1, 255, 2, 2, 2, 255, 2, 2, 2, 255,
                                                         1, 1, 1, 255, 1, 1, 1, 255, 2, 2, 2, 255, 2, 2, 2, 255}));
    // The hot spot is scaled but the offset is not; scaling both would give 2 x (1 - 1) = 0.
    EXPECT_EQ(doubled->hotX, 1);  // 2 x 1 - 1
    EXPECT_EQ(doubled->hotY, 0);

    frame.offsetX = 5;  // 1 - 5 clamped to 0
    frame.hotY = 9;     // beyond the picture: its last row
    const std::optional<hal::CursorImage> plain = MakeScaledCursor(frame, 1);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->width, 2);
    EXPECT_EQ(plain->hotX, 0);
    EXPECT_EQ(plain->hotY, 0);

    // Leaves 7 bytes where 2 x 1 pixels need 8.
    frame.rgba.pop_back();
    EXPECT_FALSE(MakeScaledCursor(frame, 2)) << "pixels short of the size";
    // The pixel data is complete again, so only the size can make the next call fail: 2 x 200 is
    // 400 wide.
    frame.rgba.push_back(255);
    EXPECT_FALSE(MakeScaledCursor(frame, 200)) << "beyond the largest cursor";
}

// Stands for the game-view component: reports itself drawn while drawing is asked of it.
class GameViewProbe final : public Component {
public:
    explicit GameViewProbe(InterfaceManager& manager) : m_manager(manager) {}
    std::uint8_t GetType() const override { return 3; }
    void Draw(DrawContext*, std::int32_t, std::int32_t, float) override
    {
        // The mark is made from within the tree's drawing, so the manager learns of the view
        // during the frame itself. With m_drawn false the probe sits in the tree but reports
        // nothing.
        if (m_drawn)
            m_manager.MarkGameViewDrawn();
    }
    void Decode(io::ByteReader&, int) override {}
    bool m_drawn = false;

private:
    InterfaceManager& m_manager;
};

TEST_F(InterfaceDrawingTest, TheSwapIntervalChangesOnlyWhenTheGameViewStartsOrStops)
{
    AddInterface(60, {LayerRecord()});
    OpenRoot(60);
    auto view = kor::MakeShared<GameViewProbe>(*m_manager);
    // The view needs an area: an entry without one is only prepared, and its Draw would never
    // report to the manager.
    view->m_width = 10;
    view->m_height = 10;
    m_manager->GetRootInterface()->m_roots = {{0, view}};
    m_overlays.vsync = 2;
    for (const bool drawn : {false, true, true, false, false, true}) {
        view->m_drawn = drawn;
        m_manager->Draw(0.0f);
    }
    // The view starts in the second frame, stops in the fourth and starts again in the sixth,
    // which gives the option's 2, then 1, then 2. Frames that repeat the state before them set
    // nothing.
    EXPECT_EQ(m_frame.intervals, (std::vector<std::int32_t>{2, 1, 2}));
}

}  // namespace
}  // namespace kor::ui
