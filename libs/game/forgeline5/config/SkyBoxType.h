#pragma once

#include "content/kx5/LoadResult.h"
#include "game/forgeline5/config/Definition.h"
#include "game/forgeline5/config/DefinitionList.h"
#include "game/forgeline5/config/ModelBuilding.h"
#include "game/forgeline5/config/ModelCache.h"

#include <cstdint>
#include <vector>

namespace kor::config {

// A sky box (config type 29): the model the scene's sky object draws as the backdrop. Only the
// model id is read by the client; the other values are kept as decoded.
class SkyBoxType : public Definition {
public:
    static constexpr std::uint8_t kModelLevel = 4;
    static constexpr std::uint8_t kModelParameter = 1;

    SkyBoxType(DefinitionList* owner, std::int32_t id) : Definition(owner, id) {}
    // Opcodes 1 u16, 2 a u16 list, 3 and 4 u8, 5 the model id, 6 a smart id; always Ready.
    const LoadResult& Decode(io::ByteReader& reader, std::uint8_t opcode) override;

    // The sky box's model, cached by the sky box id in its list: Ready once the slot holds it,
    // Pending while it is built or cannot be started yet, Failed without a model record (model id
    // -1 too).
    const LoadResult& GetModel(const ModelBuildContext& context, util::AsyncModel& slot) const;

    std::int32_t value1 = -1;
    std::vector<std::uint16_t> valueList;
    std::int32_t value3 = -1;
    std::int32_t value4 = 0;
    std::int32_t modelId = -1;
    std::int32_t value6 = -1;
};

// The sky box list: finished sky box models by sky box id (4 entries, 4 pending builds), cleared
// and aged with the list.
class SkyBoxTypeList final : public DefinitionList {
public:
    static constexpr std::int32_t kModelCapacity = 4;

    using DefinitionList::DefinitionList;

    void Clear() override
    {
        DefinitionList::Clear();
        m_models.Clear();
    }
    void Age(std::uint32_t ticks) override
    {
        DefinitionList::Age(ticks);
        m_models.Age(ticks);
    }

    ModelCache& GetModels() { return m_models; }

private:
    ModelCache m_models{kModelCapacity};
};

}  // namespace kor::config
