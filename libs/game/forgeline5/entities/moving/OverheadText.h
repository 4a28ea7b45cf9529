#pragma once

#include <cstdint>
#include <string>

namespace kor::game {

// The chat text shown over a moving entity for a while (expiry on the millisecond clock, 0 none).
// The overhead drawing sets the start time, the animation step and the last frame id. Main thread.
struct OverheadText {
    std::string text;
    std::int32_t colourCode = 0;
    std::int32_t motionCode = 0;
    std::uint64_t expiry = 0;
    std::uint64_t startTime = 0;
    std::int32_t animationStep = 0;
    std::int32_t lastFrameId = 0;

    // Shown until now + durationSeconds.
    void Set(const std::string& value, std::int32_t colour, std::int32_t motion, std::uint64_t now,
             std::uint64_t durationSeconds);
    // Neither an expiry nor a start time: nothing to show.
    bool IsEmpty() const { return expiry == 0 && startTime == 0; }
    // Cleared once the expiry lies before now: a text expiring at now stays one more update.
    void Expire(std::uint64_t now);
};

// A moving entity's display name: the name alone for a title template of at most one character,
// else the template with the six characters from namePosition (fewer at its end) replaced by the
// name. A name position past the template's end shows the plain name.
std::string BuildDisplayName(const std::string& name, const std::string& titleTemplate, std::uint64_t namePosition);

}  // namespace kor::game
