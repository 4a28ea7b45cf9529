/*
 * Derives from a material entry the texture ids and sizes that apply under the given texturing
 * setting, and keeps id lists sorted and free of duplicates.
 */
#include "graphics/models/MaterialRecords.h"

#include <algorithm>

namespace kor::graphics {

MaterialRecord DeriveMaterialRecord(const MaterialEntry& entry, std::int32_t texturing)
{
    MaterialRecord record;
    record.materialId = entry.materialId;
    const bool textured = texturing != 0 || entry.alwaysTextured != 0;
    // Entries with a layout take all three extended slots or none, and the texture present flags
    // are not consulted. Without texturing and with draw class 0 only the material id is filled
    // in.
    if (entry.layout != 0) {
        if (textured || entry.drawClass != 0) {
            for (int i = 0; i < 3; ++i) {
                record.textureIds[i] = entry.extendedTextureIds[i];
                record.textureSizes[i] = entry.extendedTextureSizes[i];
            }
        }
        return record;
    }
    // A draw class of its own keeps the first texture but not the second.
    const bool slot1 = (textured || entry.drawClass != 0) && entry.texture1Present != 0;
    // Either flag is enough for the second texture, which shares textureSize with the first.
    const bool slot2 = textured && (entry.texture2Present[0] != 0 || entry.texture2Present[1] != 0);
    if (slot1) {
        record.textureIds[0] = entry.textureId1;
        record.textureSizes[0] = entry.textureSize;
    }
    if (slot2) {
        record.textureIds[1] = entry.textureId2;
        record.textureSizes[1] = entry.textureSize;
    }
    return record;
}

void AppendMaterialRecord(std::vector<MaterialRecord>& records, const MaterialEntry& entry, std::int32_t texturing)
{
    records.push_back(DeriveMaterialRecord(entry, texturing));
}

void SortMaterialIds(MaterialIdList& ids)
{
    // std::unique drops only adjacent duplicates, so the sort must come first: {5, 2, 5} becomes
    // {2, 5}.
    std::sort(ids.begin(), ids.end());
    const auto last = std::unique(ids.begin(), ids.end());
    ids.resize(static_cast<std::size_t>(last - ids.begin()));
}

}  // namespace kor::graphics
