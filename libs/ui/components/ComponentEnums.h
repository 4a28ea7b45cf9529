#pragma once

#include <cstdint>

namespace kor::ui {

// How one axis of a component's size follows its parent's box.
enum class SizeMode : std::uint8_t {
    Absolute = 0,      // the value in pixels
    ParentMinus = 1,   // parent size minus the value
    Proportional = 2,  // (value x parent) >> 14: 16384 is the whole parent
    Aspect = 4,        // derived from the other axis through the aspect ratio
};

// How one axis of a component's position follows its parent's box.
enum class PositionMode : std::uint8_t {
    FromStart = 0,
    Centred = 1,
    FromEnd = 2,
    ProportionalFromStart = 3,  // as 0, 1 and 2 with the value in 1/16384 of the parent
    ProportionalCentred = 4,
    ProportionalFromEnd = 5,
};

// Position in anchor form: a box placed with it starts at offset + fraction x parent size per axis.
struct Anchor {
    std::int32_t offsetX = 0;
    std::int32_t offsetY = 0;
    float fractionX = 0.0f;
    float fractionY = 0.0f;
};

// Margins the layout takes off a component's size when its margin flag is set; owned by the caller.
struct ContentMargins {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

// Where a mode outside its table is reported (the assertion handler's non-fatal report).
inline constexpr const char* kComponentEnumsPath = "libs/ui/components/ComponentEnums";
inline constexpr int kSizeModeReportLine = 19;
inline constexpr int kPositionModeReportLine = 40;

constexpr bool IsSizeModeKnown(std::uint8_t mode) { return mode <= 2 || mode == 4; }
constexpr bool IsPositionModeKnown(std::uint8_t mode) { return mode <= 5; }

// One axis of a size. Arithmetic is 32-bit signed and wraps; a mode outside the table resolves as
// mode 0 (the caller reports it). Mode 4 gives 0: the aspect step replaces it.
std::int32_t ResolveSizeMode(std::uint8_t mode, std::int32_t value, std::int32_t parent);
// One axis of a position; size is the component's resolved size on that axis. A mode outside the
// table resolves as mode 0 (the caller reports it).
std::int32_t ResolvePositionMode(std::uint8_t mode, std::int32_t value, std::int32_t size, std::int32_t parent);

// (value x parent) >> 14 in wrapping 32-bit arithmetic, shifted towards minus infinity.
constexpr std::int32_t ScaleBy16384(std::int32_t value, std::int32_t parent)
{
    const auto product = static_cast<std::int32_t>(static_cast<std::uint32_t>(value) * static_cast<std::uint32_t>(parent));
    return product >> 14;
}

// The arithmetic of ResolveSizeMode and ResolvePositionMode, inline for the layout pass (those two
// answer through these).
constexpr std::int32_t SizeForMode(std::uint8_t mode, std::int32_t value, std::int32_t parent)
{
    if (mode == 2)
        return ScaleBy16384(value, parent);
    if (mode == 4)
        return 0;
    // Modes 0 and 1 (and a mode outside the table, as 0) by a select rather than a jump.
    const auto rest = static_cast<std::int32_t>(static_cast<std::uint32_t>(parent) - static_cast<std::uint32_t>(value));
    return mode == 1 ? rest : value;
}

constexpr std::int32_t PositionForMode(std::uint8_t mode, std::int32_t value, std::int32_t size, std::int32_t parent)
{
    if (mode >= 3 && mode <= 5) {
        value = ScaleBy16384(value, parent);
        mode = static_cast<std::uint8_t>(mode - 3);
    }
    switch (mode) {
    case 1:
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(value + (std::int64_t{parent} - size) / 2));
    case 2:
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(std::int64_t{parent} - value - size));
    default:
        return value;  // mode 0, and a mode outside the table
    }
}

// size x numerator / denominator for the aspect modes: the product wraps to 32 bits, the quotient
// is taken in 64 bits; 0 for a denominator of 0.
constexpr std::int32_t ScaleAspect(std::int32_t size, std::int32_t numerator, std::int32_t denominator)
{
    if (denominator == 0)
        return 0;
    const std::int64_t product =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(size) * static_cast<std::uint32_t>(numerator));
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(product / denominator));
}

// Reports a mode outside its table to the assertion handler (not fatal).
void ReportModeOutsideTable(int line);

}  // namespace kor::ui
