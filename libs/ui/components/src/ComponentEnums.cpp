/*
 * Resolves sizes and positions by passing their arguments unchanged to SizeForMode and
 * PositionForMode, and reports assertions through the current handler.
 */
#include "ui/components/ComponentEnums.h"

#include "heap/Assert.h"

namespace kor::ui {

std::int32_t ResolveSizeMode(std::uint8_t mode, std::int32_t value, std::int32_t parent)
{
    return SizeForMode(mode, value, parent);
}

std::int32_t ResolvePositionMode(std::uint8_t mode, std::int32_t value, std::int32_t size, std::int32_t parent)
{
    return PositionForMode(mode, value, size, parent);
}

// The caller supplies line, which is reported against kComponentEnumsPath with empty texts, so
// only path and line identify the failure.
void ReportModeOutsideTable(int line)
{
    core::GetAssertHandler()->OnAssert("", kComponentEnumsPath, line, std::string());
}

}  // namespace kor::ui
