#pragma once

#include "content/assets/AssetTask.h"
#include "core/SharedPtr.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// What the asset tasks use of a runtime model: the operations they order, each done by the model
// code. Build levels: 0 nothing, 1 decoded, 2 material settings applied, 3 materials and textures
// applied, 4 GPU upload queued; merging keeps the smaller non-zero level.
namespace kor::graphics {

class MaterialList;
class ModelBuildRenderer;
class TextureManager;

// One binary model record to decode: the bytes, their length, a read position, and the buffer
// that owns the bytes.
struct ModelRecord {
    const std::uint8_t* data = nullptr;
    std::size_t length = 0;
    std::size_t position = 0;
    shared_ptr<AssetObject> owner;
};

// Ground heights collected for a footprint: columns x rows tile corners, column-major, from one
// tile before the footprint.
struct HeightGrid {
    std::int32_t columns = 0;
    std::int32_t rows = 0;
    std::vector<std::int32_t> heights;

    bool IsEmpty() const { return heights.empty(); }
};

// The model seam. A model is worked on by one thread at a time: the task's request mutex, or the
// owner after the task has finished.
class AssetModel : public AssetObject {
public:
    virtual std::uint8_t GetLevel() const = 0;

    virtual void Decode(ModelRecord& record) = 0;
    // Decodes a record and finishes the model for drawing at once with the renderer's materials
    // and textures (bounds, materials resolved and applied, upload queued), keeping the record's
    // buffer alive meanwhile. False when the record does not decode.
    virtual bool DecodeShared(ModelRecord record, ModelBuildRenderer& renderer) = 0;
    // The model ids the model is built from (kept with the model).
    virtual void SetModelIds(std::span<const std::int32_t> ids) = 0;
    virtual void Scale(float x, float y, float z) = 0;
    virtual void Rotate(const math::Quaternion& rotation) = 0;
    virtual void Translate(const math::Vector3& offset) = 0;
    // Negates one vertex axis of every render group and swaps the matching bounds.
    virtual void Mirror() = 0;
    // Colour and material replacements in every mesh group and render group (-1: none).
    virtual void RecolourPair(std::int32_t from, std::int32_t to) = 0;
    virtual void RetexturePair(std::int32_t from, std::int32_t to) = 0;
    virtual void Recolour(std::span<const std::uint16_t> from, std::span<const std::uint16_t> to) = 0;
    virtual void Retexture(std::span<const std::uint16_t> from, std::span<const std::uint16_t> to) = 0;
    // Every 16-bit colour moves towards the target by weight / 128 (-1 keeps a component).
    virtual void BlendColours(std::int8_t hue, std::int8_t saturation, std::int8_t lightness, std::uint8_t weight) = 0;
    virtual void ScaleLightness(std::int32_t lightness) = 0;

    virtual void ClearChangeMarkers() = 0;
    // A new change number from the global model counter.
    virtual void NewChangeNumber() = 0;
    virtual void ComputeBounds() = 0;
    virtual void Merge(AssetModel& other) = 0;
    virtual void FinishMerge() = 0;

    virtual void SetMeshByte(std::uint8_t value) = 0;
    virtual void SetModelParameter(std::uint8_t value) = 0;
    // Level 2.
    virtual void ApplyMaterialSettings(MaterialList* table) = 0;
    virtual void MergeRenderGroups(TextureManager* textures) = 0;
    virtual void UpdateGroups() = 0;
    virtual void ResolveMaterials(MaterialList* table) = 0;
    // Clears the bits of mask in every mesh's flags word.
    virtual void ClearMeshFlags(std::uint32_t mask) = 0;
    // Writes the value into every group and takes a new change number.
    virtual void SetGroupParameter(std::int32_t value) = 0;
    virtual void ComputeMaxBoneIndex() = 0;
    virtual void SetRenderKey(std::int32_t key, bool alsoAttachments) = 0;
    // Level 3; needs a current GL context.
    virtual void ApplyMaterials(MaterialList* table, TextureManager* textures) = 0;
    // Level 4: the upload goes to the render device as a task.
    virtual void QueueUpload() = 0;
    // Drops this model's texture-set references to base's textures.
    virtual void ReleaseTextures(const AssetModel& base) = 0;

    // A copy; with shareGeometry the geometry stays shared with this model.
    virtual shared_ptr<AssetModel> Copy(bool shareGeometry) const = 0;
    // Moves every vertex to the ground heights by the contour type, marks the groups changed and
    // recomputes their bounds.
    virtual void ContourGround(std::int32_t contourType, std::int32_t contourParameter, std::int32_t width,
                               std::int32_t length, std::uint8_t rotation, const HeightGrid& heightsA,
                               const HeightGrid& heightsB, std::int32_t groundParameter) = 0;
};

// What a model build uses of the renderer.
class ModelBuildRenderer {
public:
    virtual ~ModelBuildRenderer() = default;
    // Main thread. The material definitions are loaded and the global material table is built.
    virtual bool AreMaterialsReady() = 0;
    virtual MaterialList* GetMaterialTable() = 0;
    virtual TextureManager* GetTextureManager() = 0;
    // Any thread. A new empty model (level 0).
    virtual shared_ptr<AssetModel> CreateModel() = 0;
};

}  // namespace kor::graphics
