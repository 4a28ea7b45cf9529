#pragma once

#include <cstdint>

namespace kor::hal {

// One pad's state in the numbering the game uses: the button word's bit numbers are 0 d-pad up,
// 1 down, 2 left, 3 right, 4 start, 5 back, 6 left stick press, 7 right stick press, 8 left shoulder,
// 9 right shoulder, 12 A, 13 B, 14 X, 15 Y; sticks run -32768 to 32767 with +y up; triggers 0 to 255.
struct PadState {
    std::uint16_t buttons = 0;
    std::int16_t axes[4] = {};  // left X, left Y, right X, right Y
    std::uint8_t triggers[2] = {};  // left, right
};

enum class PadReadResult { Success, NotConnected, Failed };

// The platform's game pads, read by the main thread once per pass of the frame loop.
class PadSource {
public:
    static constexpr int kMaxPads = 4;

    virtual ~PadSource() = default;
    // Called once before the pads of one poll are read.
    virtual void BeginPoll() {}
    // Reads pad 0..3 into state (zeroed by the caller). A pad that is not plugged in answers
    // NotConnected; Failed is any other error.
    virtual PadReadResult ReadPad(int pad, PadState& state) = 0;
};

}  // namespace kor::hal
