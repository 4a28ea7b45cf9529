/*
 * Picks a material's definition, falling back to the default one when the id is out of range or
 * its entry is not present, and turns a definition into the textures to request for it.
 */
#include "graphics/ui/textures/MaterialDefinitions.h"

namespace kor::graphics {

const MaterialDefinition* MaterialDefinitionList::Choose(std::int32_t id) const
{
    if (entries.empty())
        return nullptr;
    if (id != -1 && id >= 0 && static_cast<std::size_t>(id) < entries.size() && entries[id].present)
        return &entries[id];
    return defaultDefinition.present ? &defaultDefinition : nullptr;
}

MaterialRequest BuildDefaultMaterialRequest(std::int32_t materialId, const MaterialDefinition& definition)
{
    MaterialRequest request;
    request.materialId = materialId;
    const int used = definition.extended ? 3 : 2;
    for (int j = 0; j < used; ++j) {
        // A skipped slot keeps the request's initial values; later slots do not move up.
        if (definition.textureIds[j] < 0 || definition.textureSizes[j] <= 0)
            continue;
        request.textureIds[j] = definition.textureIds[j];
        request.sizes[j] = definition.textureSizes[j];
    }
    return request;
}

}  // namespace kor::graphics
