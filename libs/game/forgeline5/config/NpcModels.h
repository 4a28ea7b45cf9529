#pragma once

#include "content/kx5/LoadResult.h"
#include "game/forgeline5/config/ModelBuilding.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kor::config {

class DefinitionSource;
class NpcType;
class VariableProvider;
struct GameplayDefaults;

// The models, colours and textures one NPC instance or one interface model shows in place of its
// definition's. Every change takes a new serial of its kind (body or head), so that a model slot
// reset after the change cannot find the model built before it in the NPC list's caches.
class CustomModel {
public:
    using Vector3 = std::array<float, 3>;

    // A body record over the given lists.
    CustomModel(std::vector<std::int32_t> models, std::vector<float> partScales, std::vector<Vector3> partRotations,
                std::vector<Vector3> partOffsets, std::vector<std::vector<std::int32_t>> partRecolourPairs,
                std::vector<std::vector<std::int32_t>> partRetexturePairs, std::vector<std::int16_t> recolourTo,
                std::vector<std::int16_t> retextureTo, bool usePalettes, std::vector<std::uint8_t> paletteChoices);
    // A record of the definition's body (or head) models, set from the last index down, with its
    // recolourTo and retextureTo; palettes off.
    static CustomModel FromDefinition(const NpcType& npc, bool body);

    // Grows the lists to index + 1 (models -1, scale 1, zero offset and rotation), stores the model
    // and, for a body record, its scale, offset and rotation. A negative index is ignored.
    void SetModel(std::int32_t index, std::int32_t modelId, float scale, const Vector3& offset, const Vector3& rotation);
    // Grows the part's list to 2 x pairIndex + 2 entries with -1 and stores the pair. Negative
    // indexes are ignored.
    void SetRecolourPair(std::int32_t part, std::int32_t pairIndex, std::int32_t from, std::int32_t to);
    void SetRetexturePair(std::int32_t part, std::int32_t pairIndex, std::int32_t from, std::int32_t to);

    // Takes the next serial of the record's kind: for changes made to the lists directly.
    void TakeSerial();
    std::int32_t GetSerial() const { return m_serial; }
    bool IsBody() const { return m_isBody; }

    bool usePalettes = false;
    std::vector<std::int32_t> models;
    std::vector<float> partScales;
    std::vector<Vector3> partRotations;
    std::vector<Vector3> partOffsets;
    std::vector<std::vector<std::int32_t>> partRecolourPairs;
    std::vector<std::vector<std::int32_t>> partRetexturePairs;
    std::vector<std::int16_t> recolourTo;
    std::vector<std::int16_t> retextureTo;
    std::vector<std::uint8_t> paletteChoices;

private:
    CustomModel() = default;

    bool m_isBody = true;
    std::int32_t m_serial = 0;
};

// What an NPC model build reads besides the definition: all optional.
struct NpcModelInputs {
    const CustomModel* custom = nullptr;
    const VariableProvider* provider = nullptr;
    DefinitionSource* source = nullptr;           // the definition manager's side
    const GameplayDefaults* palettes = nullptr;   // defaults file 3, for custom models using palettes
};

// The printed cache key of an NPC model: low 32 bits state << 16 | id (32-bit), high 32 bits the
// custom model's serial (0 without one).
std::uint64_t NpcModelKey(std::int32_t npcId, std::int32_t state, const CustomModel* custom);
// The rest of the identity the key cannot hold: state and id in full.
std::uint64_t NpcModelTag(std::int32_t npcId, std::int32_t state);

// The body (or head) model of the NPC as it shows now: through its transforms (a chain followed
// until it repeats an id; that NPC then builds its own), from the NPC list's caches, else built.
// Pending while a definition or record is missing or the build runs; Ready once the slot holds the
// model, or when there is no model id to build.
const LoadResult& BuildNpcModel(const NpcType& npc, const ModelBuildContext& context, util::AsyncModel& slot,
                                const NpcModelInputs& inputs);
const LoadResult& BuildNpcHeadModel(const NpcType& npc, const ModelBuildContext& context, util::AsyncModel& slot,
                                    const NpcModelInputs& inputs);
// The body model as an interface model shows the NPC: as BuildNpcModel, but Failed when the
// transforms leave no NPC to show (a hidden entry).
const LoadResult& BuildShownNpcBodyModel(const NpcType& npc, const ModelBuildContext& context, util::AsyncModel& slot,
                                         const NpcModelInputs& inputs);

}  // namespace kor::config
