#pragma once

#include "console/ConsoleLine.h"
#include "console/window/ConsoleCanvas.h"
#include "console/window/LineEditor.h"
#include "console/window/SnowEffect.h"
#include "console/widgets/ConsolePanel.h"
#include "hal/input/InputHandler.h"
#include "hal/input/SwipeRecognizer.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kor {
class DevConsole;
}
namespace kor::hal {
class Clipboard;
class InputDevices;
}  // namespace kor::hal

namespace kor::ui {

class ConsoleLabel;
class ConsoleList;
struct ConsoleWidgetEvent;

// What the window reads from its surroundings; every member may be left empty for its default.
struct ConsoleWindowEnv {
    // Whether a key code is down in the key-state table; default: the input devices' table.
    std::function<bool(std::int32_t)> isKeyHeld;
    // The frame clock in milliseconds; default: the program's clock.
    std::function<std::uint64_t()> nowMs;
    // The clipboard for copy and paste; null or empty: none.
    std::function<hal::Clipboard*()> clipboard;
    // Turns a pointer position from window pixels into interface units; default: unchanged.
    std::function<void(float&, float&)> toInterface;
    // Opening drops the next character (the one the opening key types). False where the router
    // drops that key's characters itself and opens the band later, possibly after the key's release.
    bool dropCharacterOnOpen = true;
    // Runs a task later on the main thread (a three-finger swipe's toggle); empty: such toggles are
    // dropped.
    std::function<void(std::function<void()>)> postToMainThread;
    // The application's frame number, for the completion pop-up's shown events; empty: 0.
    std::function<std::uint64_t()> frameNumber;
    // Whether a mouse button is held (the pop-up ignores hovering then); default: the pointer state.
    std::function<bool()> isButtonHeld;
    // Offered every wheel event first (window thread), with the scaled position and the vertical
    // delta; true consumes it. Empty: none.
    std::function<bool(float, float, float)> wheelHook;
};

// The developer console's drop-down band: the model's output lines above an input line with the
// "->" prompt, the line editor and a right-aligned title; a scroll bar; an optional snow effect. It
// follows the model as a listener and takes input as the router's "2console" handler.
//
// Threads: drawing, the model's notifications, Toggle, completion and SetLine run on the main
// thread; the input handlers run on the window thread. Both sides take the window's one mutex for
// everything they touch (the editor, the layout ring, the pasted lines, the model's queue and
// history through the window), so a handler never changes the line or the ring while a frame draws
// it. The mutex is never held while calling into the router (which holds its own lock while it runs
// the handlers) or while the model runs commands.
class ConsoleWindow final : public ConsoleListener {
public:
    static constexpr std::size_t kLayoutSlots = 1025;
    static constexpr std::uint32_t kLevelColours[8] = {0x808080FF, 0xE0E0E0FF, 0xA0FFA0FF, 0xA0FFA0FF,
                                                       0xC0C040FF, 0xFF6060FF, 0xFF6060FF, 0xC0C0A0FF};

    // console and canvas must outlive the window; inputDevices may be null (no input then). The band
    // is 30 % of the canvas's screen height.
    ConsoleWindow(DevConsole& console, ConsoleCanvas& canvas, hal::InputDevices* inputDevices,
                  ConsoleWindowEnv env = {});
    ~ConsoleWindow() override;
    ConsoleWindow(const ConsoleWindow&) = delete;
    ConsoleWindow& operator=(const ConsoleWindow&) = delete;

    // Main thread. Opens or closes; closing (or opening without a font) saves the model's state,
    // drops the snow and the pending paste, and gives the router's console focus back.
    void Toggle();
    bool IsOpen() const;
    // Main thread: the font arrived or changed; every line is measured again. change, when given,
    // swaps the canvas's font under the window's lock, so no handler measures with a font mid-swap.
    void FontsChanged(const std::function<void()>& change = {});
    // Main thread, once a frame with x = 0.
    void Draw(std::int32_t x);
    void SetTitle(std::string_view title);
    void SetSnowEnabled(bool enabled);

    // ConsoleListener (main thread).
    void OnLine(const ConsoleLine& line, bool droppedOldest) override;
    void OnClear() override;

    // Main thread: when Tab asked for completion, completes the input line through the model and
    // shows its matches in the pop-up, each command with its usage line; false when nothing was asked.
    bool RunCompletion();
    // Main thread. Opens the completion pop-up beside the input line: the matches sorted in a list
    // with, when showDescriptions is set, the selected match's description under it. keepBraced is
    // how a taken match is cleaned (DevConsole::CleanMatchText).
    void ShowMatches(std::vector<std::string> matches, bool showDescriptions, bool keepBraced);
    // Main thread. The server's answer to a completion request: its matches ("name: description"
    // entries) with the local command names that fit the line; none closes the pop-up, one goes into
    // the line, several open the pop-up. label, when given, puts the server's count line in the
    // pop-up's label.
    void ShowServerMatches(const char* label, bool keepBraced, std::int32_t total, std::vector<std::string> matches);
    // The pop-up's state, read under the lock: whether it is open, its rows, the selected row and the
    // label's text.
    bool HasMatches() const;
    std::vector<std::string> GetMatches() const;
    std::int32_t GetSelectedMatch() const;
    std::string GetMatchDescription() const;
    // Replaces the input line (history or a script); fromHistory keeps the typed prefix highlighted.
    void SetLine(std::string_view text, bool fromHistory);
    // Main thread: releases the completion pop-up.
    void CloseMatches();

    // The input handlers (window thread); true when the event is consumed.
    bool OnKey(std::int32_t key);
    bool OnKeyUp(std::int32_t key);
    bool OnChar(std::int32_t codePoint);
    bool OnWheel(float x, float y, float horizontal, float vertical);
    bool OnMouseDown(float x, float y);
    bool OnMouseUp(float x, float y);
    bool OnMouseMove(float x, float y);
    bool OnHover(float x, float y);
    // Touch 0 acts as the mouse; other touches are not the console's.
    bool OnTouchDown(std::uint64_t id, float x, float y);
    bool OnTouchUp(std::uint64_t id, float x, float y);
    bool OnTouchMove(std::uint64_t id, float x, float y);
    bool OnSwipe(const hal::SwipeRecord& swipe);

    // Read under the lock, for tests and the owner.
    std::int32_t MaxScroll() const;
    void ScrollPage(bool down);
    std::int32_t GetScroll() const;
    std::int32_t GetHeight() const;
    std::string GetInputLine() const;
    std::int32_t GetHighlightLength() const;
    bool IsCompletionRequested() const;
    std::size_t GetPendingPasteCount() const;
    std::int32_t GetContentHeight() const;
    // The layout entry's top (0 = oldest).
    std::int32_t GetLayoutTop(std::size_t index) const;
    std::size_t GetLayoutCount() const;
    // Runs fn with the editor under the lock.
    void WithEditor(const std::function<void(LineEditor&)>& fn);

private:
    struct LayoutEntry {
        std::int32_t height = 0;
        std::int32_t top = 0;
        // The line is a row of columns split at byte 8; found once, when it is measured.
        bool isColumns = false;
    };
    struct Colour {
        float r, g, b;
    };

    using Lock = std::unique_lock<std::recursive_mutex>;

    void Connect();
    bool CtrlHeld() const;
    std::uint64_t Now() const;
    void ToInterface(float& x, float& y) const;
    hal::Clipboard* GetClipboard() const;
    std::int32_t MeasureLine(const ConsoleLine& line) const;
    void AppendEntry(const ConsoleLine& line);
    void RebuildLayoutLocked();
    // The canvas's screen height and line advance as the main thread last saw them: the input
    // handlers use these and never ask the renderer.
    void RefreshMetricsLocked();
    std::int32_t ContentHeightLocked() const;
    std::int32_t MaxScrollLocked() const;
    void ScrollPageLocked(bool down);
    void SetLineLocked(std::string_view text, bool fromHistory);
    void HistoryPreviousLocked();
    void HistoryNextLocked();
    void SubmitLocked();
    void PasteLocked();
    void CopyOutputLocked();
    ConsolePanelEnv PanelEnv() const;
    void ShowMatchesLocked(std::vector<std::string> matches, bool showDescriptions, bool keepBraced);
    void UpdateDescriptionLocked();
    void AcceptMatchLocked();
    void OnMatchesEvent(const ConsoleWidgetEvent& event, bool showDescriptions, bool keepBraced);
    void CloseMatchesLocked();
    // The editor holds text with the cursor at its end.
    void PutLineLocked(const std::string& text);
    void DrawMatches();
    void DrawInputLine(std::int32_t x, std::int32_t s, std::int32_t w, std::int32_t b, std::uint64_t now);
    void DrawScrollback(std::int32_t x, std::int32_t s, std::int32_t w);
    std::uint32_t BackgroundColour(std::uint64_t now) const;

    DevConsole& m_console;
    ConsoleCanvas& m_canvas;
    hal::InputDevices* m_inputDevices;
    ConsoleWindowEnv m_env;
    mutable std::recursive_mutex m_mutex;

    std::string m_title;
    std::array<LayoutEntry, kLayoutSlots> m_layout{};
    std::size_t m_layoutHead = 0;
    std::size_t m_layoutTail = 0;
    std::size_t m_layoutCount = 0;
    bool m_open = false;
    std::int32_t m_backgroundAlpha = 196;
    std::uint64_t m_backgroundStart = 0;
    std::uint64_t m_backgroundEnd = 0;
    Colour m_backgroundFrom{0, 0, 0};
    Colour m_backgroundTo{0.2f, 0.13333334f, 0.46666667f};
    std::int32_t m_height = 0;
    std::int32_t m_screenHeight = 0;
    std::int32_t m_lineAdvance = 0;
    std::int32_t m_scroll = 0;
    std::int32_t m_layoutWidth = 0;
    std::int32_t m_dragY = 0;
    bool m_dragging = false;
    float m_dragScrollFraction = 0;
    LineEditor m_editor;
    std::array<std::int32_t, 4> m_inputRect{};
    bool m_swallowChar = true;
    bool m_completionRequested = false;
    std::unique_ptr<SnowEffect> m_snow;
    bool m_snowEnabled = false;
    std::optional<std::string> m_savedLine;
    std::int32_t m_highlightLength = 0;
    // A multi-line paste waits here until Enter runs it or Escape drops it.
    std::vector<std::string> m_pendingPaste;
    LineEditor::DisplayFilter m_displayFilter;
    // The completion pop-up; the window holds the panel, the panel its widgets.
    kor::shared_ptr<ConsolePanel> m_matchesPanel;
    kor::weak_ptr<ConsoleList> m_matchesList;
    kor::weak_ptr<ConsoleLabel> m_descriptionLabel;
    std::unordered_map<std::string, std::string> m_descriptions;
    bool m_keepBraced = false;

    hal::SwipeRecognizer m_swipe;
    hal::SwipeRecognizer::RecordList::Subscriber m_onSwipe;
    hal::InputHandler m_input;
    hal::TouchEventList::Subscriber m_onTouchDown;
    hal::TouchEventList::Subscriber m_onTouchUp;
    hal::TouchEventList::Subscriber m_onTouchMove;
    hal::KeyEventList::Subscriber m_onKey;
    hal::KeyEventList::Subscriber m_onKeyUp;
    hal::KeyEventList::Subscriber m_onChar;
    hal::WheelEventList::Subscriber m_onWheel;
    hal::PointerEventList::Subscriber m_onMouseDown;
    hal::PointerEventList::Subscriber m_onMouseUp;
    hal::PointerEventList::Subscriber m_onMouseMove;
};

}  // namespace kor::ui
