/*
 * Decodes variable definitions and the varbits that name a run of bits inside one. A varbit finds
 * its base variable through the domain and the definition manager, so the domains must be made
 * before varbits are decoded. Its bit range is checked at the end of decoding.
 */
#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/DefinitionLists.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/ScriptVarType.h"
#include "game/forgeline5/config/VarDomain.h"

namespace kor::config {

const LoadResult& VarType::Decode(io::ByteReader& reader, std::uint8_t opcode)
{
    switch (opcode) {
    case 3:
        m_scriptType = ScriptVarType::ById(reader.ReadUInt8());
        break;
    case 4:
        m_lifetime = reader.ReadUInt8();
        break;
    case 5:
        m_secondByte = reader.ReadUInt8();
        break;
    case 7:
        m_unsetDefault = false;
        break;
    case 8:
        m_reported = true;
        break;
    case 110:
        m_clientCode = reader.ReadUInt16();
        break;
    default:
        break;
    }
    return LoadResult::Ready();
}

const LoadResult& VarBitType::Decode(io::ByteReader& reader, std::uint8_t opcode)
{
    switch (opcode) {
    case 1: {
        const std::int32_t domainId = reader.ReadUInt8();
        const std::int32_t variableId = reader.ReadBigSmartOrNone();
        // Ids from a failed read must not be looked up; the varbit stays without a base.
        if (reader.HasFailed())
            return LoadResult::Ready();
        const VarDomain* domain = VarDomain::ById(domainId);
        if (!domain)
            return LoadResult::Ready();
        auto* list = dynamic_cast<VarBitList*>(GetOwner());
        DefinitionManager* manager = list ? list->GetManager() : nullptr;
        // Without an owning list or its manager the base cannot be resolved yet, so the answer is
        // Pending rather than a failure.
        if (!manager)
            return LoadResult::Pending();
        m_base = manager->GetVarType(domain, variableId);
        if (!m_base)
            return LoadResult::Pending();
        // The id is taken from the resolved definition, not from the number read.
        m_baseId = m_base->GetId();
        break;
    }
    case 2:
        m_lowBit = reader.ReadUInt8();
        m_highBit = reader.ReadUInt8();
        break;
    case 16:
        m_opcode16Flag = true;
        break;
    default:
        break;
    }
    return LoadResult::Ready();
}

void VarBitType::PostDecode()
{
    // A run the bit rule cannot apply to is refused: no base variable, so reads answer 0 and writes
    // change nothing.
    if (!HasValidBits()) {
        // Base and bits come from separate opcodes, so the check has to wait until both have been
        // read.
        m_base.Reset();
        m_baseId = -1;
    }
}

}  // namespace kor::config
