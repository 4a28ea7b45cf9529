/*
 * Answers pad reads from an array that the test fills, and lists the pads read since the last
 * BeginPoll.
 */
#pragma once

#include "hal/platform/PadSource.h"

#include <vector>

namespace kor::hal {

// Pads whose state and plug the test sets; records which pads each poll read.
class FakePadSource final : public PadSource {
public:
    struct Pad {
        PadReadResult result = PadReadResult::NotConnected;
        PadState state;
    };

    void BeginPoll() override { reads.clear(); }

    PadReadResult ReadPad(int pad, PadState& state) override
    {
        reads.push_back(pad);
        // Unless the result is Success, the caller's state stays untouched.
        if (pads[pad].result == PadReadResult::Success)
            state = pads[pad].state;
        return pads[pad].result;
    }

    void Plug(int pad, const PadState& state = {})
    {
        pads[pad].result = PadReadResult::Success;
        pads[pad].state = state;
    }
    // The old state stays stored, but the next Plug replaces it.
    void Unplug(int pad) { pads[pad].result = PadReadResult::NotConnected; }

    Pad pads[kMaxPads];
    std::vector<int> reads;
};

}  // namespace kor::hal
