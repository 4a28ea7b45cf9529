#pragma once

#include "core/math/CrtRandom.h"
#include "game/forgeline5/config/SeqType.h"

#include <cstdint>
#include <functional>

namespace kor::game {

class FramePlayer;

// One sound a sequence frame asks for.
struct FrameSound {
    std::int32_t id = 0;
    std::int32_t value3 = 0;    // bits 5-7 of the frame's first entry
    std::int32_t volume = 255;  // the frame's byte; 255 without one
    std::int32_t extra = -1;    // the sequence's one extra sound byte
    std::int32_t value5 = 0;    // bits 0-4 of the frame's first entry
    std::int32_t rate = 256;
};

using FrameSoundCallback = std::function<void(const FrameSound&)>;

// The process-wide generator frame sounds draw their rates from (the C library's rand as one
// generator for everything that plays sequences). Main thread.
math::CrtRandom& FrameSoundRateRandom();

// Plays the sounds of the frames the player passed since lastSoundFrame (-1: since its start
// frame) up to its current frame, and moves lastSoundFrame there. A frame with alternatives picks
// one with a draw of the shared generator; a rate range draws from rateRandom. A wrap to a frame
// above 0 plays nothing. Main thread.
void TriggerFrameSounds(const FramePlayer& player, const config::SeqFrameSounds* sounds, std::int32_t& lastSoundFrame,
                        math::CrtRandom& rateRandom, const FrameSoundCallback& callback);

}  // namespace kor::game
