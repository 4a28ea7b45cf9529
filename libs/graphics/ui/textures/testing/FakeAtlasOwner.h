#pragma once

#include "graphics/ui/textures/MaterialAtlas.h"

#include <atomic>
#include <map>
#include <mutex>

namespace kor::graphics::testing {

// A texture manager as a material atlas sees it: settable definitions, budget and "Texturing", and
// texture data made on request (width x height RGBA8 or block bytes of a level chain) for the ids
// marked available. Counts the data requests. Any thread.
class FakeAtlasOwner final : public MaterialAtlasOwner {
public:
    // Definition of id with textures ids / sizes (-1 / 0 for none).
    void SetDefinition(std::int32_t id, std::int32_t t0, std::int32_t s0, std::int32_t t1 = -1, std::int32_t s1 = 0,
                       std::int32_t t2 = -1, std::int32_t s2 = 0, bool extended = false);
    // Texture id's data become available: a square of side texels with levels levels, every texel (or
    // block byte) filled with value.
    void SetTextureAvailable(std::int32_t id, std::uint32_t side, std::uint32_t levels, std::uint8_t value);

    const MaterialDefinitionList& GetMaterialDefinitions() const override { return m_definitions; }
    MaterialRequest BuildMaterialRequest(std::int32_t materialId, const MaterialDefinition& definition) const override
    {
        return BuildDefaultMaterialRequest(materialId, definition);
    }
    shared_ptr<TextureData> GetTextureData(TextureKind kind, std::uint32_t id, std::uint32_t flags) override;
    std::uint32_t GetUploadBudget() override { return m_budget.load(); }
    std::int32_t GetTexturing() const override { return m_texturing; }

    MaterialDefinitionList m_definitions;
    std::atomic<std::uint32_t> m_budget{4};
    std::int32_t m_texturing = 0;
    std::atomic<std::int32_t> m_dataRequests{0};
    std::uint32_t m_lastFlags = 0;

private:
    struct Available {
        std::uint32_t side;
        std::uint32_t levels;
        std::uint8_t value;
    };
    std::mutex m_mutex;
    std::map<std::int32_t, Available> m_available;
};

}  // namespace kor::graphics::testing
