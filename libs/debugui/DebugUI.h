#pragma once

#include "debugui/DebugUIEntry.h"
#include "debugui/Tweakables.h"
#include "graphics/view/DynamicIndexBuffers.h"
#include "hal/input/InputHandler.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct ImDrawData;
struct ImGuiContext;
struct ImGuiTextBuffer;
struct ImGuiWindow;

namespace kor::hal {
class InputDevices;
}

namespace kor {

// The developer-facing immediate-mode interface: one library context with the registered debug
// entries and their menu tree, the "UserConfig" settings section (interface scale and modified
// tweakables), and an input bridge from the program's input handlers into the library.
//
// One process-wide manager, made on first use. Threads: entries may be made and destroyed on any
// thread (the entry lists and the menu tree have their own lock); the input listeners run on the
// window's input thread and only queue events; everything that calls the library (the frame, the
// settings, the input queue's application) runs on the main thread.
//
// Frame cycle: while visible, BuildFrame makes one library frame per drawn frame after the
// interfaces: queued input, the main menu bar from the menu tree, every entry's Draw and Update,
// then the removal of closed panels. The draw data goes to DebugUIRenderer on the render thread.
class DebugUI {
public:
    // The handler name under which the manager listens ahead of the console ("2console").
    static constexpr const char* kInputHandlerName = "0debugui";
    // Accepted interface scales; anything else (0, negative, inf, NaN) breaks the layout.
    static constexpr float kMinScale = 0.5f;
    static constexpr float kMaxScale = 4.0f;
    // Tweakables of this type are reset after loading while the persist setting is off.
    static constexpr std::uint64_t kTypedTweakableId = 0x6FAF0E7AF3D881D4ull;

    // The manager, made on first use (any thread); null only when it could not be made.
    static DebugUI* Get();
    // The manager when one exists; never makes one.
    static DebugUI* Peek() { return s_instance.load(std::memory_order_acquire); }
    // Shuts the manager down and frees it (the client's shutdown, process exit, tests).
    static void Destroy();
    // The file the settings are read from when the manager is made and written to at shutdown;
    // empty (the start): no file. Set before the manager exists.
    static void SetSettingsFile(std::string path);

    DebugUI(const DebugUI&) = delete;
    DebugUI& operator=(const DebugUI&) = delete;

    // Hands the manager an entry to own (destroyed at shutdown, or when a closed panel is removed).
    void AddEntry(std::unique_ptr<DebugUIEntry> entry);
    // Removes a registered entry from the lists and the menu tree; the caller holds EntriesMutex().
    void RemoveEntry(DebugUIEntry& entry);
    std::mutex& EntriesMutex() { return m_entriesMutex; }
    // A closed panel asks to be removed at the end of the frame (when the manager owns it); the
    // caller holds EntriesMutex().
    void QueueClosedPanel(DebugUIEntry& panel);
    const DebugUIMenuNode& GetMenuRoot() const { return m_menuRoot; }
    // Copies of the lists, under the lock.
    std::vector<DebugUIEntry*> GetRegisteredEntries();
    std::size_t GetOwnedEntryCount();

    // Main thread. Sets the library's font scale and scales the style sizes by scale relative to
    // the last scale applied; a scale outside [kMinScale, kMaxScale] or not finite changes nothing.
    void SetScale(float scale);
    float GetScale() const { return m_scale; }
    // The "UserConfig" section: one line read, and the whole section appended to out.
    void ReadIniLine(std::string_view line);
    void WriteIni(ImGuiTextBuffer& out);

    // Listening: registers the manager's input handler with the router under kInputHandlerName
    // (null: unregisters). The router must outlive the registration.
    void AttachInput(hal::InputDevices* router);
    hal::InputHandler& GetInputHandler() { return m_inputHandler; }
    // Main thread: moves the queued input events into the library, at most one transition per
    // button and key in one frame (later events wait for the next). BuildFrame calls it.
    void ApplyQueuedInput();

    // Main thread. While visible: one library frame of size width x height pixels; returns its
    // draw data (valid until the next frame), or null while not visible.
    ImDrawData* BuildFrame(float seconds, float width, float height);

    void SetVisible(bool visible) { m_visible.store(visible, std::memory_order_release); }
    bool IsVisible() const { return m_visible.load(std::memory_order_acquire); }
    // Height of the main menu bar in pixels (0 while hidden); read by the console window.
    std::int32_t GetMenuBarHeight() const { return m_menuBarHeight.load(std::memory_order_acquire); }
    bool HasMenuChanged() const { return m_menuChanged; }
    ImGuiContext* GetContext() const { return m_context; }
    // Main thread: makes the manager's library context the current one.
    void MakeCurrent() const;
    ImGuiWindow* GetScrollDragWindow() const { return m_scrollDragWindow; }
    TweakableValue<bool>& PersistTypedTweakables() { return *m_persistTypedTweakables; }
    TweakableValue<bool>& DockingEnabled() { return *m_dockingEnabled; }
    render::DynamicIndexBuffers& GetIndexBuffers() { return m_indexBuffers; }
    render::DynamicVertexBuffers& GetVertexBuffers() { return m_vertexBuffers; }

    // The library key of a program key code (virtual-key codes and the console key 7331): an
    // ImGuiKey number of the newer library numbering (512 and up), a modifier flag (4096 Ctrl,
    // 8192 Shift, 16384 Alt), or 0 for none.
    static std::int32_t TranslateKey(std::int32_t key);

private:
    friend class DebugUIEntry;

    // One input event on its way from the input thread to the library.
    struct QueuedInput {
        enum class Type : std::uint8_t { Move, Button, Wheel, Key, Character };
        Type type = Type::Move;
        bool down = false;
        std::int32_t value = 0;  // library button, library key or code point
        float x = 0.0f;
        float y = 0.0f;
        float horizontal = 0.0f;
        float vertical = 0.0f;
    };

    DebugUI();
    ~DebugUI();
    void Shutdown();
    void ConnectListeners();
    void DisconnectListeners();
    bool QueueInput(const QueuedInput& event, bool mouse);
    void ApplyInputEvent(const QueuedInput& event);
    void RegisterLocked(DebugUIEntry& entry);
    void DrawMenuBar();
    void DrawEntries();
    void RemoveClosedPanels();
    void ResetHeldInput();

    static std::atomic<DebugUI*> s_instance;

    ImGuiContext* m_context = nullptr;
    hal::InputDevices* m_inputRouter = nullptr;
    hal::InputHandler m_inputHandler;
    render::DynamicVertexBuffers m_vertexBuffers;
    render::DynamicIndexBuffers m_indexBuffers;

    DebugUIMenuNode m_menuRoot;
    std::mutex m_entriesMutex;
    std::vector<DebugUIEntry*> m_registeredEntries;
    std::vector<std::unique_ptr<DebugUIEntry>> m_ownedEntries;
    std::vector<DebugUIEntry*> m_pendingRemoval;

    std::atomic<std::int32_t> m_menuBarHeight{0};
    std::atomic<bool> m_visible{false};
    bool m_wasVisible = false;
    bool m_menuChanged = false;
    ImGuiWindow* m_scrollDragWindow = nullptr;
    float m_scale = 0.0f;
    float m_lastMouseX = 0.0f;
    float m_lastMouseY = 0.0f;
    std::unique_ptr<TweakableValue<bool>> m_persistTypedTweakables;
    std::unique_ptr<TweakableValue<bool>> m_dockingEnabled;
    std::string m_settingsFile;

    // The input bridge: events queued by the input thread, the capture flags of the last frame.
    std::mutex m_inputMutex;
    std::vector<QueuedInput> m_inputQueue;
    std::atomic<bool> m_wantsMouse{false};
    std::atomic<bool> m_wantsKeyboard{false};
    // The listeners joined to m_inputHandler's lists (11 of them; touch events are not taken).
    hal::PointerEventList::Subscriber m_onButton[6];
    hal::PointerEventList::Subscriber m_onMove;
    hal::WheelEventList::Subscriber m_onWheel;
    hal::KeyEventList::Subscriber m_onKeyDown;
    hal::KeyEventList::Subscriber m_onKeyUp;
    hal::KeyEventList::Subscriber m_onCharacter;
};

}  // namespace kor
