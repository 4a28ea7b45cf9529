#pragma once

#include "content/assets/AssetModel.h"
#include "game/forgeline5/config/ModelBuilding.h"
#include "graphics/models/ModelActivity.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace kor {

class AssetWorkerPool;
class Kx5Client;

// The program's model builds: the renderer side of the asset tasks, which makes runtime models
// that decode the model records, and the build context the definition builders take (the asset
// pool and the content client's model archive, filled in once both exist). Models build once the
// renderer's material list holds its render materials and the texture definition table has
// entries. Logs once a second, at debug level, the records decoded and refused and the uploads
// queued and finished. Main thread.
class ProgramModelBuilds final : public graphics::ModelBuildRenderer {
public:
    ProgramModelBuilds();
    ~ProgramModelBuilds() override;

    bool AreMaterialsReady() override;
    graphics::MaterialList* GetMaterialTable() override { return m_materials; }
    graphics::TextureManager* GetTextureManager() override { return m_textures ? m_textures() : nullptr; }
    shared_ptr<graphics::AssetModel> CreateModel() override;

    // Points the context at the pool and at the content client's model archive (either may be
    // null: the context then builds nothing).
    void Refresh(AssetWorkerPool* pool, Kx5Client* content);
    // The renderer's material list (null while there is no renderer: nothing builds).
    void SetMaterials(graphics::MaterialList* materials) { m_materials = materials; }
    // The renderer's texture manager, whose material atlases hold the models' textures (empty or
    // null: models take their materials' colours only).
    void SetTextures(std::function<graphics::TextureManager*()> textures) { m_textures = std::move(textures); }
    const config::ModelBuildContext& GetContext() const { return m_context; }

    // Adds the frame's seconds; once a second has passed, logs the model activity.
    void UpdateFrame(float seconds);

private:
    config::ModelBuildContext m_context;
    Kx5Client* m_client = nullptr;
    graphics::MaterialList* m_materials = nullptr;
    std::function<graphics::TextureManager*()> m_textures;
    std::unique_ptr<config::Kx5ModelContent> m_content;
    float m_sinceReport = 0.0f;
    graphics::ModelActivity m_reportedDraws;  // the counts at the last report
};

}  // namespace kor
