#pragma once

#include "core/ObjectPool.h"
#include "game/forgeline5/config/AchievementType.h"
#include "game/forgeline5/config/BodyKitType.h"
#include "game/forgeline5/config/CursorType.h"
#include "game/forgeline5/config/DbTypes.h"
#include "game/forgeline5/config/Definition.h"
#include "game/forgeline5/config/EnumType.h"
#include "game/forgeline5/config/EnvironmentType.h"
#include "game/forgeline5/config/MapTypes.h"
#include "game/forgeline5/config/MovementAnimType.h"
#include "game/forgeline5/config/QuestType.h"
#include "game/forgeline5/config/RegionChunkMap.h"
#include "game/forgeline5/config/SkyBoxType.h"
#include "game/forgeline5/config/SmallDefinitionTypes.h"

#include <cstdint>

// The definition classes of the lists the definition manager makes, with their pools. The classes
// whose decoders are not here yet are stand-ins: every field at its default and a Decode that reads
// nothing, so that every list creator, policy and pool can be made. Each class has a pool of its
// own (first block as below); the seven variable config types share VarType and so one pool.
namespace kor::config {

class VarDomain;
class ScriptVarType;

#define KOR_STAND_IN_DEFINITION(Name)                                                          \
    class Name : public Definition {                                                           \
    public:                                                                                    \
        Name(DefinitionList* owner, std::int32_t id) : Definition(owner, id) {}                \
        const LoadResult& Decode(io::ByteReader&, std::uint8_t) override { return LoadResult::Ready(); } \
    }


#undef KOR_STAND_IN_DEFINITION

// Variable definition of a domain (config types 60, 61, 62, 65, 66, 67 and 80): takes the domain of
// the list it is made for. Opcodes: 3 a type id byte (no entry leaves the type empty), 4 the
// lifetime byte, 5 a second byte, 7 clears the unset-default flag, 8 sets the report mark, 110 the
// client code (big-endian u16); others carry nothing.
class VarType : public Definition {
public:
    VarType(DefinitionList* owner, std::int32_t id);
    // A definition of a known domain outside any list.
    VarType(DefinitionList* owner, std::int32_t id, const VarDomain* domain)
        : Definition(owner, id), m_domain(domain)
    {
    }
    const LoadResult& Decode(io::ByteReader& reader, std::uint8_t opcode) override;

    const VarDomain* GetDomain() const { return m_domain; }
    const ScriptVarType* GetScriptType() const { return m_scriptType; }
    bool HasUnsetDefault() const { return m_unsetDefault; }
    // Marked for the status report (collected by its list once loaded).
    bool IsReported() const { return m_reported; }
    std::uint8_t GetLifetime() const { return m_lifetime; }
    std::uint8_t GetSecondByte() const { return m_secondByte; }
    std::uint16_t GetClientCode() const { return m_clientCode; }

private:
    const VarDomain* m_domain = nullptr;
    const ScriptVarType* m_scriptType = nullptr;
    bool m_unsetDefault = true;
    bool m_reported = false;
    std::uint8_t m_lifetime = 0;
    std::uint8_t m_secondByte = 0;
    std::uint16_t m_clientCode = 0;
};

// Varbit definition (config type 69): bits low..high of an int variable. Opcodes: 1 the base
// variable (domain byte, smart id; resolved through the manager of the owning varbit list, Pending
// while its list is not loaded, none for an unknown domain), 2 low and high bit bytes, 16 the
// report flag. Bits outside 0..31 or high below low are refused: the varbit keeps no base variable.
class VarBitType : public Definition {
public:
    VarBitType(DefinitionList* owner, std::int32_t id) : Definition(owner, id) {}
    const LoadResult& Decode(io::ByteReader& reader, std::uint8_t opcode) override;
    void PostDecode() override;

    const shared_ptr<VarType>& GetBaseVariable() const { return m_base; }
    // The base variable's id, kept with the handle (-1 without a base variable).
    std::int32_t GetBaseVariableId() const { return m_baseId; }
    std::int32_t GetLowBit() const { return m_lowBit; }
    std::int32_t GetHighBit() const { return m_highBit; }
    // Set by opcode 16; its list keeps the ids of the varbits that have it.
    bool HasOpcode16Flag() const { return m_opcode16Flag; }
    // Low and high bits form a valid run.
    bool HasValidBits() const { return m_lowBit >= 0 && m_lowBit <= m_highBit && m_highBit <= 31; }

private:
    shared_ptr<VarType> m_base;
    std::int32_t m_baseId = -1;
    std::int32_t m_lowBit = 0;
    std::int32_t m_highBit = 0;
    bool m_opcode16Flag = false;
};

// The record a map element definition owns alone; pooled without a control block.
struct MapElementRecord {
    std::int32_t value = 0;
};

}  // namespace kor::config

KOR_OBJECT_POOL_TRAITS(kor::config::FloorUnderlayType, 128, true);
KOR_OBJECT_POOL_TRAITS(kor::config::BodyKitType, 32, true);
KOR_OBJECT_POOL_TRAITS(kor::config::FloorOverlayType, 128, true);
KOR_OBJECT_POOL_TRAITS(kor::config::InventoryType, 32, true);
KOR_OBJECT_POOL_TRAITS(kor::config::EnumType, 128, true);
KOR_OBJECT_POOL_TRAITS(kor::config::ParamType, 640, true);
KOR_OBJECT_POOL_TRAITS(kor::config::EffectAnimType, 256, true);
KOR_OBJECT_POOL_TRAITS(kor::config::ParamRecordType, 7168, true);
KOR_OBJECT_POOL_TRAITS(kor::config::SkyBoxType, 16, true);
KOR_OBJECT_POOL_TRAITS(kor::config::LightType, 32, true);
KOR_OBJECT_POOL_TRAITS(kor::config::MapSceneType, 32, true);
KOR_OBJECT_POOL_TRAITS(kor::config::QuestType, 128, true);
KOR_OBJECT_POOL_TRAITS(kor::config::MapElementType, 512, true);
KOR_OBJECT_POOL_TRAITS(kor::config::DbTableType, 4, true);
KOR_OBJECT_POOL_TRAITS(kor::config::DbRowType, 128, true);
KOR_OBJECT_POOL_TRAITS(kor::config::OverheadMarkType, 32, true);
KOR_OBJECT_POOL_TRAITS(kor::config::VarType, 5504, true);
KOR_OBJECT_POOL_TRAITS(kor::config::VarBitType, 2048, true);
KOR_OBJECT_POOL_TRAITS(kor::config::OverheadBarType, 32, true);
KOR_OBJECT_POOL_TRAITS(kor::config::AnimMaskType, 64, true);
KOR_OBJECT_POOL_TRAITS(kor::config::MapElementRecord, 256, false);
