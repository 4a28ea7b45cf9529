#pragma once

#include "graphics/models/DrawSubmission.h"
#include "graphics/models/MaterialRecords.h"
#include "graphics/models/PassProgramSet.h"
#include "graphics/ui/textures/MaterialDefinitions.h"

#include "core/SharedPtr.h"

#include <cstdint>
#include <span>
#include <vector>

namespace kor::graphics {

class PrimitiveGeometry;
class MaterialAtlas;
class ModelMaterialSet;
class TextureManager;

// The "Texturing" graphics option the model materials follow (0-2); 1 until the options set it.
void SetModelTexturing(std::int32_t texturing);
std::int32_t GetModelTexturing();

// A program set's draw settings from a render material: alpha mode (2 with vertex alphas, else the
// material's; 0 whenever refraction 0 or 2 is above 0), switch, alpha-test threshold, view filter,
// texture ids, refraction parameters 0 to 2 and the material flag bits.
struct MaterialDrawFlags {
    static void Set(PassProgramSet& set, float (&refraction)[4], const RenderMaterial& material,
                    bool usesVertexAlphas);
};

// The material-record source of a render material (texture ids and sizes by layout).
MaterialEntry MaterialEntryOf(const RenderMaterial& material);
// Primitive draw-flag bits 0 and 1 from material flag bits 7 and 8; other bits kept.
std::uint32_t DerivePrimitiveDrawFlags(std::uint32_t drawFlags, std::uint64_t materialFlags);
// The vertex batch-flags byte of a primitive drawn with these flags and alpha mode.
std::uint8_t DeriveVertexBatchFlags(std::uint64_t materialFlags, std::uint8_t alphaMode);
// Writes a non-zero byte into every vertex; 0 leaves the vertices as they are.
void ApplyVertexBatchFlags(PrimitiveGeometry& geometry, std::uint8_t batchFlags);
// A mesh group's settings from its material: alpha mode (0 becomes 2), switch, threshold, the two
// group settings, material flag bit 0 cleared.
void SetGroupMaterial(PassProgramSet& set, std::uint8_t (&groupSettings)[2], const RenderMaterial& material);
// Whether the material has a texture the atlas holds (layered: a layer texture; single: flag A0,
// A1 or A3).
bool MaterialHasTexture(const RenderMaterial& material);

// What a model's materials need of the texture side: the calling thread's material atlas updated
// with the model's material records, material sets built from id lists, and a material's packed
// atlas slot (row << 8 | column) in a set's atlas.
class MaterialSlotProvider {
public:
    virtual ~MaterialSlotProvider() = default;
    // Whether one shared material set serves the whole model.
    virtual bool UpdateAtlasEntries(std::span<const MaterialRecord> records) = 0;
    virtual kor::shared_ptr<ModelMaterialSet> BuildSet(std::span<const std::int32_t> sortedIds) = 0;
    virtual bool GetSlot(const ModelMaterialSet& set, std::int32_t materialId, std::uint16_t& slot) = 0;
};

// The texture manager's material atlases as a model's slot provider: a set holds the manager's
// material set of its ids (placed in the first atlas that takes them all), a slot is the material's
// cell in that set's atlas. One shared set serves a model whose records fit one atlas (fewer than
// 1344). Any thread.
class TextureManagerSlotProvider final : public MaterialSlotProvider {
public:
    static constexpr std::size_t kSharedSetRecordLimit = 1344;

    explicit TextureManagerSlotProvider(TextureManager& textures) : m_textures(textures) {}
    bool UpdateAtlasEntries(std::span<const MaterialRecord> records) override;
    kor::shared_ptr<ModelMaterialSet> BuildSet(std::span<const std::int32_t> sortedIds) override;
    bool GetSlot(const ModelMaterialSet& set, std::int32_t materialId, std::uint16_t& slot) override;

private:
    TextureManager& m_textures;
};

// The calling thread's atlas that the merge tests of model parts ask, of the device's layout for
// model materials (the texture manager's layout A).
MaterialAtlas& ModelMergeAtlas(TextureManager& textures);

// The merge tests' material atlas: whether one atlas (the calling thread's probe atlas of the
// device's layout) holds two parts' material records together, each material counted once.
// One thread: the atlas it was made with.
class AtlasMaterialFit final : public MaterialFitCheck {
public:
    explicit AtlasMaterialFit(MaterialAtlas& atlas) : m_atlas(atlas) {}
    bool CanHoldBoth(std::span<const MaterialRecord> first, std::span<const MaterialRecord> second) const override;

private:
    MaterialAtlas& m_atlas;
    mutable std::vector<MaterialRequest> m_list;
};

// Whether every material of the set is loaded in its atlas: its own flag, or the texture manager's
// set asked until it says so. Main thread.
bool RefreshMaterialSetLoaded(ModelMaterialSet& set);

}  // namespace kor::graphics
