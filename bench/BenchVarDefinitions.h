/*
 * Serves script variable definitions from memory. The constructor decodes each variable from the
 * same three bytes and stores it at the position equal to its id, which lets a lookup index the
 * vector directly.
 */
#pragma once

#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/VarDomain.h"
#include "game/forgeline5/script/ScriptDefinitions.h"

#include <cstdint>
#include <vector>

namespace kor::bench {

// Int variables 0 .. count - 1 of one domain, made in memory (the variable tables must exist).
class BenchVarDefinitions final : public game::ScriptDefinitions {
public:
    BenchVarDefinitions(std::int32_t domain, std::int32_t count) : m_domain(domain)
    {
        for (std::int32_t id = 0; id < count; ++id) {
            auto variable = MakeShared<config::VarType>(nullptr, id, config::VarDomain::ById(domain));
            std::vector<std::uint8_t> opcodes{3, 0, 0};
            io::ByteReader reader(opcodes);
            variable->DecodeAll(reader);
            // Ids rise from 0 without gaps, so position and id agree; a skipped id would shift all
            // later ones.
            m_vars.push_back(variable);
        }
    }
    shared_ptr<config::VarType> GetVar(std::int32_t domain, std::int32_t id) override
    {
        // Negative ids are turned away before the cast below could make them huge indices.
        if (domain != m_domain || id < 0 || id >= static_cast<std::int32_t>(m_vars.size()))
            return {};
        return m_vars[static_cast<std::size_t>(id)];
    }
    shared_ptr<config::VarBitType> GetVarBit(std::int32_t) override { return {}; }

private:
    std::int32_t m_domain;
    std::vector<shared_ptr<config::VarType>> m_vars;
};

}  // namespace kor::bench
