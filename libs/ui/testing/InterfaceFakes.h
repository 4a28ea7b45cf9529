#pragma once

#include "core/SharedPtr.h"
#include "ui/HookRequest.h"
#include "ui/InputWalk.h"
#include "ui/InterfaceDeviceLink.h"
#include "ui/InterfaceSides.h"
#include "ui/components/ComponentFactory.h"
#include "ui/components/LayerBase.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kor::ui::testing {

// Interface records by id (written records, empty ones allowed).
class FakeRecordSource final : public InterfaceRecordSource {
public:
    void GetInterfaceRecords(std::int32_t id, std::vector<std::span<const std::uint8_t>>& out) override;

    std::map<std::int32_t, std::vector<std::vector<std::uint8_t>>> m_interfaces;
    std::int32_t m_lookups = 0;
};

// Records the component ids the renderer is told to drop.
class RecordingResourceSink final : public ComponentResourceSink {
public:
    void DropComponentResources(std::int32_t packedId) override { m_dropped.push_back(packedId); }
    std::vector<std::int32_t> m_dropped;
};

// Records the messages the interfaces send.
class RecordingMessageSink final : public InterfaceMessageSink {
public:
    struct Message {
        std::uint16_t opcode = 0;
        std::vector<std::uint8_t> body;
    };
    void SendInterfaceMessage(std::uint16_t opcode, std::span<const std::uint8_t> body) override
    {
        m_sent.push_back({opcode, {body.begin(), body.end()}});
    }
    std::vector<Message> m_sent;
};

// Records every hook request and load-hook run with what it carried.
class RecordingHookRunner final : public HookRunner {
public:
    struct Run {
        std::uint8_t hook = 0;
        std::int32_t scriptId = 0;
        std::uint64_t key = 0;
        const Component* component = nullptr;
        std::int32_t budget = 0;
        std::array<std::int32_t, 12> eventInts{};
        const Component* secondComponent = nullptr;
        bool mouseEvent = false;
        std::string eventText;
    };
    struct LoadRun {
        std::int32_t interfaceId = -1;
        std::int32_t budget = 0;
    };

    void RunHookRequest(HookRequest& request, std::int32_t budget) override;
    void RunInterfaceLoadHooks(const kor::shared_ptr<Interface>& loaded, std::int32_t budget) override;

    std::vector<std::uint8_t> Hooks() const;

    std::vector<Run> m_runs;
    std::vector<LoadRun> m_loads;
    // Called for each request as it runs (a script that queues more work).
    std::function<void(const HookRequest&)> m_onRun;
};

// The client as the manager sees it, with every call recorded.
class FakeInterfaceClient final : public InterfaceClient {
public:
    std::int32_t GetMainState() const override { return m_mainState; }
    std::int32_t GetInterfaceLanguage() const override { return m_language; }
    bool AreDefinitionsReady() const override { return m_definitionsReady; }
    std::optional<RootInterfaceIds> GetRootInterfaceIds() const override { return m_rootIds; }
    void ClearAwaitingFirstInterface() override { m_calls.push_back("clear-awaiting"); }
    void UseInterfaceTickRate() override { m_calls.push_back("tick-rate"); }
    void ShowWindow() override { m_calls.push_back("show"); }
    void ReportReady() override { m_calls.push_back("ready"); }
    bool HasWindow() const override { return m_hasWindow; }
    InterfaceSize GetWindowSizeInUnits() const override { return m_windowUnits; }
    ContentMargins GetViewportMargins() const override { return m_viewportMargins; }
    void PostStatus(std::int32_t priority, std::string_view text) override;
    std::int32_t GetStatusPriority() const override { return m_statusPriority; }
    void StepConsoleFrame() override { ++m_consoleFrames; }
    std::string GetServiceUrl() const override { return m_serviceUrl; }
    PointerSample TakePointerSample() override { return m_pointer; }
    float GetWheel() const override { return m_wheel; }
    void SetWheel(float value) override { m_wheel = value; }
    std::optional<InterfaceKeyEvent> TakeKeyEvent() override { return Take(m_keys); }
    std::optional<InterfaceKeyEvent> TakeCharacterEvent() override { return Take(m_characters); }
    std::optional<HookKeyRecord> TakeHookKeyRecord() override { return Take(m_hookKeys); }
    bool IsSceneCapturingInput() const override { return m_sceneCaptures; }
    std::int32_t GetTouchCount() const override { return m_touches; }
    bool IsAnyButtonHeld() const override { return m_pointer.anyHeld; }
    void StepWorldOverlays() override { ++m_overlaySteps; }
    FrameServices GetFrameServices() const override { return m_frameServices; }
    std::unique_ptr<InterfaceDeviceLink> CreateDeviceLink() override
    {
        return m_makeDeviceLink ? m_makeDeviceLink() : nullptr;
    }

    std::int32_t m_mainState = 0;
    std::int32_t m_language = 0;
    bool m_definitionsReady = true;
    std::optional<RootInterfaceIds> m_rootIds;
    InterfaceSize m_windowUnits{1280, 720};
    bool m_hasWindow = true;
    ContentMargins m_viewportMargins;
    std::int32_t m_statusPriority = -1;
    std::string m_statusText;
    std::vector<std::pair<std::int32_t, std::string>> m_posts;
    std::int32_t m_consoleFrames = 0;
    std::string m_serviceUrl;
    FrameServices m_frameServices;
    std::function<std::unique_ptr<InterfaceDeviceLink>()> m_makeDeviceLink;  // none: no link
    PointerSample m_pointer;
    float m_wheel = 0.0f;
    std::deque<InterfaceKeyEvent> m_keys;
    std::deque<InterfaceKeyEvent> m_characters;
    std::deque<HookKeyRecord> m_hookKeys;
    bool m_sceneCaptures = false;
    std::int32_t m_touches = 0;
    std::int32_t m_overlaySteps = 0;
    std::vector<std::string> m_calls;

private:
    template <class T>
    static std::optional<T> Take(std::deque<T>& queue)
    {
        if (queue.empty())
            return std::nullopt;
        T value = queue.front();
        queue.pop_front();
        return value;
    }
};

// A mini menu that logs where it was asked for a pending choice; open and having a choice as set.
class RecordingMiniMenu final : public MiniMenuSide {
public:
    bool IsOpen() const override { return m_open; }
    bool IsScripted() const override { return false; }
    bool RunPendingChoice(float x, float y) override
    {
        m_choices.emplace_back(x, y);
        return m_hasChoice;
    }
    bool m_open = false;
    bool m_hasChoice = false;
    std::vector<std::pair<float, float>> m_choices;
};

// Held keys and modifiers, and the pad switch, as the input walk asks them.
class FakeInputState final : public InputStateSide {
public:
    bool IsKeyHeld(std::int32_t key) const override { return m_held.count(key) != 0; }
    std::int32_t GetHeldKeyCount() const override { return static_cast<std::int32_t>(m_held.size()); }
    std::uint32_t GetHeldModifiers() const override { return m_modifiers; }
    bool ArePadHooksBlocked() const override { return m_padBlocked; }
    std::optional<std::array<float, 2>> GetSingleTouchPoint() const override { return m_touchPoint; }

    std::set<std::int32_t> m_held;
    std::uint32_t m_modifiers = 0;
    bool m_padBlocked = false;
    std::optional<std::array<float, 2>> m_touchPoint;
};

// A container of any type code with settable layout defaults; Relayout answers m_arranges.
class ToyContainer final : public LayerBase {
public:
    explicit ToyContainer(std::uint8_t typeCode) : m_typeCode(typeCode) {}

    std::uint8_t GetType() const override { return m_typeCode; }
    void Draw(DrawContext*, std::int32_t, std::int32_t, float) override {}
    // Payload: uint32 packed margins (left in the low byte).
    void Decode(io::ByteReader& reader, int version) override;
    bool Relayout(bool force) override
    {
        ++m_relayouts;
        return m_arranges && force;
    }
    std::uint32_t GetContentMargins(std::int32_t index) const override { return index == 0 ? m_margins : 0; }
    void SetContentMargins(std::int32_t index, std::uint32_t packed) override
    {
        if (index == 0)
            m_margins = packed;
    }
    bool HasContentMargins(std::int32_t index) const override { return index == 0; }
    ContainerLayoutDefaults GetLayoutDefaults() const override { return m_defaults; }

    std::uint8_t m_typeCode;
    std::uint32_t m_margins = 0;
    ContainerLayoutDefaults m_defaults;
    bool m_arranges = true;
    std::int32_t m_relayouts = 0;
};

// The payload ToyContainer reads.
std::vector<std::uint8_t> ToyContainerPayload(std::uint32_t packedMargins);

// Registers ToyContainer for the type bytes of panel (11, code 20), grid (15, code 21), paged layer
// (18, code 22), group box (23, code 23) and cutscene layer (27, code 7) while it lives.
class ToyContainerScope {
public:
    ToyContainerScope();
    ~ToyContainerScope();
    ToyContainerScope(const ToyContainerScope&) = delete;
    ToyContainerScope& operator=(const ToyContainerScope&) = delete;

    // Defaults given to every new group box and paged layer.
    static ContainerLayoutDefaults s_groupBoxDefaults;
    static ContainerLayoutDefaults s_pagedLayerDefaults;

private:
    std::map<std::uint8_t, ComponentCreator> m_previous;
};

// The definition manager's archive hand-over: keeps the handlers by archive and hands files over
// as a loader would.
class RecordingArchiveSide final : public InterfaceArchiveSide {
public:
    struct Handler {
        bool ordered = false;
        FileHandler onFile;
        std::function<void()> onFinished;
    };

    void RegisterArchiveHandler(std::int32_t archive, bool ordered, FileHandler onFile,
                                std::function<void()> onFinished) override
    {
        m_handlers[archive] = Handler{ordered, std::move(onFile), std::move(onFinished)};
    }
    void UnregisterArchiveHandler(std::int32_t archive) override { m_handlers.erase(archive); }

    // Hands the files of one group to archive's handler (false when it has none).
    bool HandOver(std::int32_t archive, std::int32_t group, const std::vector<std::vector<std::uint8_t>>& files)
    {
        const auto found = m_handlers.find(archive);
        if (found == m_handlers.end() || !found->second.onFile)
            return false;
        for (std::size_t i = 0; i < files.size(); ++i)
            found->second.onFile(group, static_cast<std::int32_t>(files.size()), static_cast<std::int32_t>(i), files[i]);
        return true;
    }
    void Finish(std::int32_t archive)
    {
        const auto found = m_handlers.find(archive);
        if (found != m_handlers.end() && found->second.onFinished)
            found->second.onFinished();
    }

    std::map<std::int32_t, Handler> m_handlers;
};

}  // namespace kor::ui::testing
