#pragma once

#include "hal/input/InputHandler.h"
#include "hal/input/InputRing.h"
#include "sk2client/services/PointerSampleMessage.h"
#include "sk2client/services/ShellSides.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace kor {

class MouseState;
class ShellHost;

// One record of the window's mouse hook.
struct HookRecord {
    std::int32_t identifier = -1;  // -1 in move records
    float x = 0.0f;
    float y = 0.0f;
    std::uint64_t timeMs = 0;  // the frame clock's milliseconds when recorded
    std::int32_t message = 0;  // the window message number
    std::int32_t flags = 0;    // the hook's flags word
};

// Tells the game server, while the player is in a game world (main state 30), how the player uses
// the client: the clicks and pointer samples of two sources (A: the controller's mouse rings,
// B: the window's mouse hook), unconsumed keys, camera angles, window focus, window mode and
// back-buffer size, and the client-option block. Owned by the client; main thread, except the two
// hook callbacks, which run on the thread that raises the input handler's lists 20 and 21.
class ClientInputReporter final : public InputReporterPart {
public:
    static constexpr std::int32_t kClickMessageA = 6;
    static constexpr std::int32_t kSampleMessageA = 4;
    static constexpr std::int32_t kClickMessageB = 56;
    static constexpr std::int32_t kSampleMessageB = 51;
    static constexpr std::int32_t kDisplaySizeMessage = 29;
    static constexpr std::int32_t kOptionsMessage = 41;
    static constexpr std::int32_t kKeysMessage = 107;
    static constexpr std::int32_t kCameraMessage = 108;
    static constexpr std::int32_t kFocusMessage = 126;
    static constexpr std::int32_t kCameraCooldownTicks = 20;
    static constexpr std::uint32_t kHookPressRingSize = 10;
    static constexpr std::uint32_t kHookMoveRingSize = 200;

    // Subscribes the hook callbacks to lists 20 and 21 of the host's input handler.
    explicit ClientInputReporter(ShellHost& host);
    // Unsubscribes them; returns when neither runs any more.
    ~ClientInputReporter() override;
    ClientInputReporter(const ClientInputReporter&) = delete;
    ClientInputReporter& operator=(const ClientInputReporter&) = delete;

    // Source A reads these mouse rings (the controller's); null detaches them.
    void AttachMouse(MouseState* mouse) { m_sourceA.mouse = mouse; }

    void OnMainStateChange(std::int32_t oldState, std::int32_t newState) override;
    // The per-tick report; nothing unless the main state is 30 and the game connection is up.
    void Tick() override;
    // Message 29 on the lobby connection (states 20, 23), else the game one, else the fallback.
    void SendDisplaySize() override;
    void ClearOptionsSent() override { m_optionsSent = false; }

    bool IsOptionsSent() const { return m_optionsSent; }
    std::int32_t GetLastWindowMode() const { return m_lastWindowMode; }

private:
    class SourceA final : public PointerReportSource {
    public:
        explicit SourceA(ClientInputReporter& owner) : owner(owner) {}
        bool HasData() override;
        void SendClick() override;
        std::int32_t GetSampleMessage() const override { return kSampleMessageA; }
        std::int32_t GetExtraBytesPerSample() const override { return 0; }
        std::optional<PointerSample> NextSample() override;
        std::size_t WriteSampleExtra(const PointerSample&, std::uint8_t*) override { return 0; }

        ClientInputReporter& owner;
        MouseState* mouse = nullptr;
        bool hasSentClick = false;
        std::uint64_t lastClickTime = 0;
    };

    class SourceB final : public PointerReportSource {
    public:
        explicit SourceB(ClientInputReporter& owner) : owner(owner) {}
        bool HasData() override;
        void SendClick() override;
        std::int32_t GetSampleMessage() const override { return kSampleMessageB; }
        std::int32_t GetExtraBytesPerSample() const override { return 1; }
        std::optional<PointerSample> NextSample() override;
        std::size_t WriteSampleExtra(const PointerSample& sample, std::uint8_t* out) override;

        ClientInputReporter& owner;
        bool hasSentClick = false;
        std::uint64_t lastClickTime = 0;
    };

    bool OnHookPress(std::int32_t x, std::int32_t y, std::uint32_t message, std::uint32_t flags);
    bool OnHookMove(std::int32_t x, std::int32_t y, std::uint32_t message, std::uint32_t flags);
    ServerConnectionPart* GameConnection();
    void SendKeys(ServerConnectionPart& connection);
    void SendCamera(ServerConnectionPart& connection);
    std::uint64_t FrameMs() const;

    ShellHost& m_host;
    SourceA m_sourceA{*this};
    SourceB m_sourceB{*this};
    hal::HookedMouseEventList::Subscriber m_hookPressCallback;
    hal::HookedMouseEventList::Subscriber m_hookMoveCallback;
    hal::InputRing<HookRecord, kHookPressRingSize> m_hookPressRing;
    hal::InputRing<HookRecord, kHookMoveRingSize> m_hookMoveRing;
    // The game connection was up at the last tick; the hook callbacks record only then.
    std::atomic<bool> m_gameConnected{false};
    bool m_windowFocused = true;
    std::uint64_t m_lastKeyTime = 0;
    std::int32_t m_cameraCooldown = 0;
    std::int32_t m_lastWindowMode = 2;
    bool m_optionsSent = true;
    // Reused each tick: the reporter allocates nothing in the steady state.
    std::vector<UnconsumedKey> m_keys;
    std::vector<std::uint8_t> m_keyBody;
};

}  // namespace kor
