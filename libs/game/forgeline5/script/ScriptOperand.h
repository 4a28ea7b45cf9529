#pragma once

#include "core/SharedPtr.h"
#include "core/Variant.h"

#include <cstdint>
#include <string>
#include <variant>

namespace kor::config {
class VarType;
class VarBitType;
}  // namespace kor::config

namespace kor::game {

// The constant of one script instruction: the four value kinds of a script value, a variable or a
// varbit definition, or nothing. The tag is part of the decoded form: 0 int, 1 long, 2 string,
// 3 coordinate, 4 variable, 5 varbit, 6 empty. Owns its string and its handle. One thread.
class ScriptOperand {
public:
    enum Tag : std::uint8_t { kInt = 0, kLong = 1, kString = 2, kCoordinate = 3, kVar = 4, kVarBit = 5, kEmpty = 6 };

    ScriptOperand() = default;
    explicit ScriptOperand(std::int32_t value) : m_value(std::in_place_index<kInt>, value) {}
    explicit ScriptOperand(std::int64_t value) : m_value(std::in_place_index<kLong>, value) {}
    explicit ScriptOperand(std::string text) : m_value(std::in_place_index<kString>, std::move(text)) {}
    explicit ScriptOperand(const Variant::Coordinate& value) : m_value(std::in_place_index<kCoordinate>, value) {}
    explicit ScriptOperand(shared_ptr<config::VarType> var) : m_value(std::in_place_index<kVar>, std::move(var)) {}
    explicit ScriptOperand(shared_ptr<config::VarBitType> varbit)
        : m_value(std::in_place_index<kVarBit>, std::move(varbit))
    {
    }

    Tag GetTag() const { return static_cast<Tag>(m_value.index()); }

    // Each answers null when the operand holds another kind.
    const std::int32_t* GetInt() const { return std::get_if<kInt>(&m_value); }
    const std::int64_t* GetLong() const { return std::get_if<kLong>(&m_value); }
    const std::string* GetString() const { return std::get_if<kString>(&m_value); }
    const Variant::Coordinate* GetCoordinate() const { return std::get_if<kCoordinate>(&m_value); }
    const shared_ptr<config::VarType>* GetVar() const { return std::get_if<kVar>(&m_value); }
    const shared_ptr<config::VarBitType>* GetVarBit() const { return std::get_if<kVarBit>(&m_value); }

    // Releases a string or a handle and leaves the operand empty.
    void Destroy() { m_value.emplace<kEmpty>(); }

private:
    std::variant<std::int32_t, std::int64_t, std::string, Variant::Coordinate, shared_ptr<config::VarType>,
                 shared_ptr<config::VarBitType>, std::monostate>
        m_value{std::in_place_index<kEmpty>};
};

}  // namespace kor::game
