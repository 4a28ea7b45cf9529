/*
 * Keeps a chat text until its time runs out, and puts a name into its title template.
 */
#include "game/forgeline5/entities/moving/OverheadText.h"

#include <algorithm>

namespace kor::game {

void OverheadText::Set(const std::string& value, std::int32_t colour, std::int32_t motion, std::uint64_t now,
                       std::uint64_t durationSeconds)
{
    colourCode = colour;
    motionCode = motion;
    expiry = now + durationSeconds * 1000;
    text = value;
}

void OverheadText::Expire(std::uint64_t now)
{
    if ((expiry != 0 || startTime != 0) && expiry < now) {
        expiry = 0;
        text.clear();
        startTime = 0;
        animationStep = 0;
        lastFrameId = 0;
    }
}

std::string BuildDisplayName(const std::string& name, const std::string& titleTemplate, std::uint64_t namePosition)
{
    // replace throws for a position past the end, so that case leaves here; a position equal to
    // the size appends the name.
    if (titleTemplate.size() <= 1 || namePosition > titleTemplate.size())
        return name;
    std::string out = titleTemplate;
    const std::size_t at = static_cast<std::size_t>(namePosition);
    // "Sir ______" with position 4 and the name "Ann" gives "Sir Ann".
    out.replace(at, std::min<std::size_t>(6, out.size() - at), name);
    return out;
}

}  // namespace kor::game
