#pragma once

#include "core/SharedPtr.h"
#include "ui/InterfaceDeviceLink.h"
#include "ui/components/ComponentEnums.h"
#include "ui/components/FrameContext.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The narrow sides through which the interface runtime reaches the rest of the client. Each is
// implemented by the client's interface part (and by recording fakes in tests). Main thread.
namespace kor::ui {

class Component;
class Interface;
struct HookRequest;

// The definition manager's interface table.
class InterfaceRecordSource {
public:
    virtual ~InterfaceRecordSource() = default;
    // Appends the records of interface id, one per component index (an empty span for an empty
    // record); nothing for an id without records. The bytes stay valid while the definitions are
    // loaded.
    virtual void GetInterfaceRecords(std::int32_t id, std::vector<std::span<const std::uint8_t>>& out) = 0;
};

// The definition manager's archive hand-over as the interfaces register for it. onFile gets each
// file as it loads: (group id, the group's file count, file index, bytes); archives handed over
// group by group give file 0 of each group with a count of 1. ordered holds a group back until every
// group listed before it was handed over; onFinished (may be empty) runs once after the last group.
class InterfaceArchiveSide {
public:
    using FileHandler = std::function<void(std::int32_t group, std::int32_t fileCount, std::int32_t index,
                                           std::span<const std::uint8_t> bytes)>;
    virtual ~InterfaceArchiveSide() = default;
    virtual void RegisterArchiveHandler(std::int32_t archive, bool ordered, FileHandler onFile,
                                        std::function<void()> onFinished) = 0;
    // Leaves the archive without a handler.
    virtual void UnregisterArchiveHandler(std::int32_t archive) = 0;
};

// The 2-D renderer's resources kept per component.
class ComponentResourceSink {
public:
    virtual ~ComponentResourceSink() = default;
    virtual void DropComponentResources(std::int32_t packedId) = 0;
};

// The script runner as the interfaces use it.
class HookRunner {
public:
    static constexpr std::int32_t kHookBudget = 500000;
    static constexpr std::int32_t kLoadHookBudget = 5000000;

    virtual ~HookRunner() = default;
    // Runs the request's script at once, or queues it when the runner has pending work.
    virtual void RunHookRequest(HookRequest& request, std::int32_t budget) = 0;
    // Runs the load hook of every component of loaded.
    virtual void RunInterfaceLoadHooks(const kor::shared_ptr<Interface>& loaded, std::int32_t budget) = 0;
};

// The game connection as the interfaces send on it (absent until connected).
class InterfaceMessageSink {
public:
    virtual ~InterfaceMessageSink() = default;
    virtual void SendInterfaceMessage(std::uint16_t opcode, std::span<const std::uint8_t> body) = 0;
};

// The mini menu as the drag and drag-scroll steps ask it.
class MiniMenuSide {
public:
    virtual ~MiniMenuSide() = default;
    virtual bool IsOpen() const = 0;
    // Opened by a script (drag-scrolls may start over it).
    virtual bool IsScripted() const = 0;
    // Scripted mode on or off (an open menu closes first); a menu without one ignores it.
    virtual void SetScripted(bool) {}
    // Runs the choice waiting for a click at (x, y) (interface units); false when none waits.
    virtual bool RunPendingChoice(float x, float y) = 0;
    // What the input walk asks: whether the open menu covers (x, y), emptying it, and the options
    // of a walked component offered to it.
    virtual bool Covers(float, float) const { return false; }
    virtual void Clear() {}
    virtual void AddComponentEntries(const kor::shared_ptr<Component>&) {}
    // Drops the entries acting on components of a closed interface.
    virtual void RemoveInterfaceEntries(std::int32_t) {}
    // What scripts set: the wiki entry's mask (4 bits) and search address, and a flag kept for them;
    // a menu without these keeps nothing (15, "" and false).
    virtual std::int32_t GetWikiMask() const { return 15; }
    virtual void SetWikiMask(std::int32_t) {}
    virtual std::string GetWikiAddress() const { return {}; }
    virtual void SetWikiAddress(const std::string&) {}
    virtual bool GetScriptFlag() const { return false; }
    virtual void SetScriptFlag(bool) {}
    // The click cross's sprite set (the default set's id selects the default), ticks per frame (at
    // least 1) and fade flag; the frames of the set in use so far are released.
    virtual void ConfigureClickCross(std::int32_t, std::int32_t, bool) {}
};

// A key press or typed character as the interfaces keep them: the key by its number (the keyboard's
// game key code, as key hooks and option keys name keys) and by its virtual key (as the text targets
// take it); both -1 for a character.
struct InterfaceKeyEvent {
    std::int32_t keyCode = 0;
    std::int32_t character = 0;
    std::uint32_t modifiers = 0;
    std::uint64_t time = 0;
    std::int32_t virtualKey = 0;
};

// A key record for hook 11.
struct HookKeyRecord {
    std::int32_t keyCode = 0;
    std::int32_t character = 0;
};

// The pointer as Update step 2 takes it: the oldest unread timed mouse event when there is one,
// else the current position.
struct PointerSample {
    bool fromEvent = false;
    std::int32_t button = -1;  // the event's button number (0 left)
    float x = 0.0f;            // interface units
    float y = 0.0f;
    bool leftHeld = false;
    bool anyHeld = false;
};

struct RootInterfaceIds {
    std::int32_t login = -1;
    std::int32_t lobby = -1;
};

struct InterfaceSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// What the interface manager asks of the client.
class InterfaceClient {
public:
    virtual ~InterfaceClient() = default;

    // The client's main state, its tick counter and the interface language (0 to 6).
    virtual std::int32_t GetMainState() const = 0;
    virtual std::int32_t GetInterfaceLanguage() const = 0;

    // The definition manager: loaded with nothing pending; its client settings record, absent
    // until loaded.
    virtual bool AreDefinitionsReady() const = 0;
    virtual std::optional<RootInterfaceIds> GetRootInterfaceIds() const = 0;

    // Start-up once the first root interface opens.
    virtual void ClearAwaitingFirstInterface() = 0;
    // Switches the tick clock to 20-ms ticks unless it runs so already.
    virtual void UseInterfaceTickRate() = 0;
    // Shows the main window (applying a pending position).
    virtual void ShowWindow() = 0;
    // Tells the launcher that the client is ready.
    virtual void ReportReady() = 0;

    // The window: whether there is one, its size in interface units and the interface area's
    // margins inside it in interface units (margins of 0 converted by the interface scaler).
    virtual bool HasWindow() const = 0;
    virtual InterfaceSize GetWindowSizeInUnits() const = 0;
    virtual ContentMargins GetViewportMargins() const = 0;

    // The status message holder: posts text at priority (replacing the shown one when none is shown
    // or the priority is not greater); the shown message's priority, -1 when none.
    virtual void PostStatus(std::int32_t priority, std::string_view text) = 0;
    virtual std::int32_t GetStatusPriority() const = 0;

    // The developer console's per-frame update; the web-service base address (empty when none).
    virtual void StepConsoleFrame() = 0;
    virtual std::string GetServiceUrl() const = 0;

    // Input: the pointer sample; the wheel accumulator; the unread key presses, characters and
    // hook-key records (each taken once); whether the scene captures input; touches down.
    virtual PointerSample TakePointerSample() = 0;
    virtual float GetWheel() const = 0;
    virtual void SetWheel(float value) = 0;
    virtual std::optional<InterfaceKeyEvent> TakeKeyEvent() = 0;
    virtual std::optional<InterfaceKeyEvent> TakeCharacterEvent() = 0;
    virtual std::optional<HookKeyRecord> TakeHookKeyRecord() = 0;
    virtual bool IsSceneCapturingInput() const = 0;
    virtual std::int32_t GetTouchCount() const = 0;
    virtual bool IsAnyButtonHeld() const = 0;

    // The last step of a tick: the world-space overhead display's tick and the minimap's copy of its
    // state into the previous tick's (nothing while neither exists).
    virtual void StepWorldOverlays() {}

    // The services the frame record hands to the components (those the client has now; none by
    // default). Asked at construction and again by RefreshFrameServices.
    virtual FrameServices GetFrameServices() const { return {}; }
    // The manager's tie to the render device, asked once when the manager is made (none by default:
    // no uniform-buffer cache, nothing listens to the device).
    virtual std::unique_ptr<InterfaceDeviceLink> CreateDeviceLink() { return nullptr; }
};

}  // namespace kor::ui
