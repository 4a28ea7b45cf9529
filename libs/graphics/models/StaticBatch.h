#pragma once

#include "graphics/models/DrawSubmission.h"
#include "graphics/models/PrimitiveGeometry.h"

#include <cstdint>
#include <vector>

namespace kor::graphics {

class LodPrimitive;
class MeshGroup;
class Model;

// Limits of one static batch: indices after adding (both kinds) and, with the slot-limit flag,
// bone plus skin-bone entries and label entries of primitives, bone, label and billboard-label
// entries of groups (running totals with the none slot, plus the source's own entries).
inline constexpr std::uint32_t kStaticBatchIndexLimit = 0xFFFF;
inline constexpr std::uint32_t kStaticBatchVertexLimit = 0x10000;
inline constexpr std::uint32_t kStaticBatchBoneSlotLimit = 129;
inline constexpr std::uint32_t kStaticBatchGroupLabelSlotLimit = 65;
inline constexpr std::uint32_t kStaticBatchBillboardLabelSlotLimit = 10;

// Collects many placed, already transformed models into one target model, level by level:
// each source primitive joins the first compatible target primitive of its level whose batch
// stays within the limits, or becomes a new target primitive (a deep copy); mesh groups alike.
// Finish joins everything recorded (arrays reserved once), smooths normals across the joined
// geometry and sorts the ranges. The sources must live until Finish. One thread.
class StaticBatchBuilder {
public:
    void Begin(Model* target);
    // Records one source model; atlas answers whether materials share an atlas (null: always).
    // A batch's atlas test counts the materials of every source it has recorded, not only its
    // target's, so that no batch gathers more than one atlas holds.
    void Add(const Model& source, const MaterialFitCheck* atlas);
    void Finish();

    bool IsIdle() const { return m_target == nullptr; }
    void SetSlotLimits(bool on) { m_slotLimits = on; }
    // The batches of level (target primitive j of the level is batch j) and of the groups.
    std::size_t GetPrimitiveBatchCount(std::size_t level) const
    {
        return level < m_levels.size() ? m_levels[level].size() : 0;
    }
    const PrimitiveBatchCounter& GetPrimitiveBatch(std::size_t level, std::size_t j) const
    {
        return m_levels[level][j].counter;
    }
    std::size_t GetGroupBatchCount() const { return m_groups.size(); }
    // Merge tests since Begin that the atlas refused (a batch's materials and a source's together).
    std::uint32_t GetAtlasRefusals() const { return m_atlasRefusals; }
    const GroupBatchCounter& GetGroupBatch(std::size_t j) const { return m_groups[j]; }

    // Whether a primitive or group batch may take a source under the limits.
    static bool PrimitiveBatchTakes(const PrimitiveBatchCounter& batch, const LodPrimitive& target,
                                    const LodPrimitive& source, bool slotLimits);
    static bool GroupBatchTakes(const GroupBatchCounter& batch, const MeshGroup& source, bool slotLimits);

private:
    struct PrimitiveBatch {
        PrimitiveBatchCounter counter;
        std::vector<const LodPrimitive*> sources;
        // The material records of the target and of every recorded source, each material once.
        std::vector<MaterialRecord> materials;
    };

    void ReleaseLists();

    Model* m_target = nullptr;
    bool m_slotLimits = false;
    std::vector<std::vector<PrimitiveBatch>> m_levels;
    std::vector<GroupBatchCounter> m_groups;
    std::vector<std::vector<MaterialRecord>> m_groupMaterials;
    std::uint32_t m_atlasRefusals = 0;
};

}  // namespace kor::graphics
