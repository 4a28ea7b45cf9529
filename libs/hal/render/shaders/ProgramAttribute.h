#pragma once

#include <cstdint>
#include <string>

namespace kor::render {

// One vertex attribute a program binds: attribute i of a program's list is bound to GL attribute
// location i. format is the attribute's vertex format code (carried to program builders).
struct ProgramAttribute {
    std::string name;
    std::uint8_t format = 0;

    bool operator==(const ProgramAttribute&) const = default;
};

}  // namespace kor::render
