#pragma once

#include <atomic>
#include <cstdint>

namespace kor::hal {

// The process-wide game-pad table: what each of the four pads last reported. The main thread polls
// and writes it; the free camera reads pad 0 directly. The re-poll flag is set by the input thread on
// focus gain and device changes. Every field is atomic, so readers on any thread see whole values.
class PadTable {
public:
    static constexpr int kPads = 4;
    static constexpr int kButtons = 16;
    static constexpr int kAxes = 4;
    static constexpr int kTriggers = 2;

    bool IsConnected(int pad) const;
    bool IsButtonDown(int pad, int button) const;
    std::int16_t GetAxis(int pad, int axis) const;
    std::uint8_t GetTrigger(int pad, int trigger) const;

    void SetConnected(int pad, bool connected);
    void SetButtonDown(int pad, int button, bool down);
    void SetAxis(int pad, int axis, std::int16_t value);
    void SetTrigger(int pad, int trigger, std::uint8_t value);

    // When set, the next poll reads every pad, connected or not. Starts set.
    bool IsRepollRequested() const { return m_repoll.load(std::memory_order_acquire); }
    void RequestRepoll() { m_repoll.store(true, std::memory_order_release); }
    // Clears the flag and returns what it was: a request made while a poll runs is kept for the next.
    bool TakeRepollRequest() { return m_repoll.exchange(false, std::memory_order_acq_rel); }

    // Back to the start-up state: nothing connected, everything zero, re-poll requested.
    void Reset();

private:
    struct Pad {
        std::atomic<std::uint8_t> connected{0};
        std::atomic<std::uint8_t> buttons[kButtons] = {};
        std::atomic<std::int16_t> axes[kAxes] = {};
        std::atomic<std::uint8_t> triggers[kTriggers] = {};
    };

    Pad m_pads[kPads];
    std::atomic<bool> m_repoll{true};
};

// The process-wide table; lives until the process ends.
PadTable& Pads();

}  // namespace kor::hal
