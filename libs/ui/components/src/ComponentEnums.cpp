#include "ui/components/ComponentEnums.h"

#include "heap/Assert.h"

namespace kor::ui {
namespace {

constexpr std::int32_t WrapAdd(std::int64_t value) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(value)); }

}  // namespace

std::int32_t ResolveSizeMode(std::uint8_t mode, std::int32_t value, std::int32_t parent)
{
    switch (mode) {
    case 1:
        return WrapAdd(std::int64_t{parent} - value);
    case 2:
        return ScaleBy16384(value, parent);
    case 4:
        return 0;
    default:
        return value;  // mode 0, and a mode outside the table
    }
}

std::int32_t ResolvePositionMode(std::uint8_t mode, std::int32_t value, std::int32_t size, std::int32_t parent)
{
    if (mode >= 3 && mode <= 5) {
        value = ScaleBy16384(value, parent);
        mode = static_cast<std::uint8_t>(mode - 3);
    }
    switch (mode) {
    case 1:
        return WrapAdd(value + (std::int64_t{parent} - size) / 2);
    case 2:
        return WrapAdd(std::int64_t{parent} - value - size);
    default:
        return value;  // mode 0, and a mode outside the table
    }
}

void ReportModeOutsideTable(int line)
{
    core::GetAssertHandler()->OnAssert("", kComponentEnumsPath, line, std::string());
}

}  // namespace kor::ui
