/*
 * Checks the command line a child was started with and turns it into the option, the parent's
 * process id and the two pipe channels. Parsing stops at the first bad word, whose message goes to
 * *error if the caller gave one. Only the form and range of the numbers are checked, not whether
 * the descriptors are open.
 */
#include "hal/process/Subprocess.h"

#include <charconv>
#include <limits>

namespace kor::hal {
namespace {

// Descriptors above this are not ones this layer hands out.
constexpr std::int64_t kMaxDescriptor = 1 << 20;

bool ParseNumber(const std::string& text, std::int64_t low, std::int64_t high, std::int64_t& value)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    // from_chars stops at the first character that does not fit, so stop must reach the end: "12x"
    // is refused. "-1" parses and is then refused by low.
    const auto [stop, code] = std::from_chars(begin, end, value);
    return code == std::errc() && stop == end && !text.empty() && value >= low && value <= high;
}

}  // namespace

std::optional<Subprocess::ChildArguments> Subprocess::ParseChildArguments(std::span<const std::string> arguments,
                                                                          std::string* error)
{
    const auto fail = [error](std::string message) -> std::optional<ChildArguments> {
        if (error)
            *error = std::move(message);
        return std::nullopt;
    };
    if (arguments.size() != 7)
        return fail("a child process takes 7 arguments, not " + std::to_string(arguments.size()));
    ChildArguments result;
    result.option = arguments[1];
    if (!ParseNumber(arguments[2], 1, std::numeric_limits<std::int32_t>::max(), result.parentId))
        return fail("argument 2: \"" + arguments[2] + "\" is not a process id");
    std::int64_t descriptors[4] = {};
    // Words 3 to 6 are A read, A write, B read and B write, in the order Spawn lays them out.
    for (int i = 0; i < 4; ++i) {
        const std::string& text = arguments[static_cast<std::size_t>(3 + i)];
        if (!ParseNumber(text, 0, kMaxDescriptor, descriptors[i]))
            return fail("argument " + std::to_string(3 + i) + ": \"" + text + "\" is not a descriptor");
    }
    result.channelA = {static_cast<int>(descriptors[0]), static_cast<int>(descriptors[1]), true};
    result.channelB = {static_cast<int>(descriptors[2]), static_cast<int>(descriptors[3]), true};
    return result;
}

}  // namespace kor::hal
