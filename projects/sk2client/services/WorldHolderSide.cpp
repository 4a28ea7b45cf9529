#include "sk2client/services/WorldHolderSide.h"

#include "sk2client/services/AudioManagerSide.h"
#include "sk2client/services/ClientSpotAnimServices.h"
#include "sk2client/services/MovingEntitySide.h"

#include "content/assets/AssetWorkerPool.h"
#include "content/kx5/Kx5ContentClient.h"
#include "core/log/Logger.h"
#include "game/forgeline5/config/DefinitionLookup.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/DefinitionSource.h"
#include "game/forgeline5/config/LocModels.h"
#include "game/forgeline5/config/LocType.h"
#include "game/forgeline5/config/SkyBoxType.h"
#include "game/forgeline5/world/RendererTerrainMaterials.h"
#include "game/forgeline5/world/SceneryPlacementLoader.h"
#include "game/forgeline5/world/SquareEnvironmentZones.h"
#include "game/forgeline5/world/SquareLights.h"
#include "game/forgeline5/world/SquareLoader.h"
#include "game/forgeline5/world/SquareSceneryTask.h"
#include "game/forgeline5/world/TerrainBuildTask.h"
#include "game/forgeline5/world/WorldInstanceHolder.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "graphics/lighting/PointLightGrid.h"
#include "graphics/models/Model.h"
#include "graphics/models/ModelSky.h"
#include "graphics/view/SkyBox.h"
#include "graphics/forgeline7/terrain/TerrainPatch.h"
#include "hal/input/MillisecondClock.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/device/DeviceLookup.h"
#include "sk2client/services/AssetJobsPart.h"
#include "sk2client/services/ContentClientServices.h"
#include "sk2client/services/EnvironmentPostProcess.h"
#include "sk2client/services/LightProbeCaptureSide.h"
#include "sk2client/services/ProgramModelBuilds.h"
#include "sk2client/services/ProgramModelSources.h"
#include "sk2client/services/ShellSides.h"
#include "graphics/ui/textures/TextureManager.h"
#include "graphics/view/Renderer.h"
#include "sk2client/services/ShaderEffectServices.h"
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/effects/FeatureEffects.h"
#include "graphics/shaders/effects/GlobalEnvMapping.h"
#include "graphics/shaders/effects/LightingEffects.h"
#include "graphics/shaders/effects/SunlightShadowsEffect.h"
#include "graphics/shaders/effects/VolumetricScatteringEffect.h"
#include "game/forgeline5/world/EnvironmentEffects.h"
#include "game/forgeline5/world/FramePreparation.h"
#include "game/forgeline5/world/EnvironmentTexture.h"
#include "graphics/ui/textures/TextureManager.h"
#include "hal/render/textures/OGL/Texture_OGL.h"
#include "sk2client/services/ProgramTextSystem.h"
#include "sk2client/services/ShellHost.h"

#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace kor {
namespace {

// The zone records of the definition manager the host holds at the time of asking.
class HostZoneSource final : public game::SquareZoneSource {
public:
    explicit HostZoneSource(ShellHost& host) : m_host(host) {}
    const LoadResult& GetSquare(shared_ptr<config::SquareZoneRecord>& out, std::uint32_t x, std::uint32_t z) override
    {
        DefinitionManagerPart* part = m_host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
        return game::DefinitionZoneSource(part ? part->GetManager() : nullptr).GetSquare(out, x, z);
    }

private:
    ShellHost& m_host;
};

// The environment definitions of the definition manager the host holds at the time of asking; the
// client defaults name no default environment here.
class HostZoneEnvironments final : public game::ZoneEnvironmentSource {
public:
    explicit HostZoneEnvironments(ShellHost& host) : m_host(host) {}
    bool IsRunning() const override { return Source().IsRunning(); }
    std::int32_t GetDefaultEnvironmentId() const override { return -1; }
    const config::EnvironmentType* Find(std::int32_t id) override { return Source().Find(id); }

private:
    game::DefinitionZoneEnvironments Source() const
    {
        DefinitionManagerPart* part = m_host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
        return game::DefinitionZoneEnvironments(part ? part->GetManager() : nullptr, -1);
    }

    ShellHost& m_host;
};

// The developer switch of scenery batching ("0": every placement drawn on its own).
constexpr const char* kSceneryBatchingVariable = "SK2_SCENERY_BATCHING";

// The scenery entities' side over the definition manager the load step holds: each entity's
// location definition (Pending until the manager has loaded; a missing one logged once per id),
// its model built from the definition's model records and fitted to the ground on the asset
// workers. Without workers or model records the entities go without models.
class ProgramSceneryModels final : public game::SceneryModelSide {
public:
    static constexpr std::int32_t kSceneryDefinitionType = 6;

    void SetManager(config::DefinitionManager* manager) { m_manager = manager; }
    void SetModelBuilds(const config::ModelBuildContext* context) { m_context = context; }
    // The game's variables that choose the variants of scenery with transforms (null: none).
    void SetVariables(const config::VariableProvider* variables) { m_variables = variables; }
    // The sequences animated scenery plays (null: it stands still).
    void SetSequences(game::SequenceSource* sequences) { m_sequences = sequences; }
    game::SequenceSource* GetSequences() override { return m_sequences; }
    // An animated object's model is posed as the moving entities' are: the game view's skinning
    // step computes its poses each frame.
    shared_ptr<game::AnimatedModel> MakeAnimatedModel(const shared_ptr<graphics::AssetModel>& model) override
    {
        auto animated = MakeShared<EntityAnimatedModel>();
        animated->SetModel(model);
        return shared_ptr<game::AnimatedModel>(std::move(animated));
    }

    const LoadResult& RequestModelData(const game::SceneryEntity& entity, const config::LocType& definition,
                                       util::AsyncModel& slot) override
    {
        return RequestPlacementModel(definition, entity.GetShape(), entity.GetRotation(), slot);
    }
    const LoadResult& RequestPlacementModel(const config::LocType& definition, std::uint8_t shape,
                                            std::uint8_t rotation, util::AsyncModel& slot) override
    {
        if (!m_context || !m_context->pool || !m_context->content)
            return LoadResult::Ready();
        config::LocModelRequest request;
        request.shape = shape;
        request.rotation = rotation;
        request.priority = game::SceneryEntity::kModelPriority;
        const LoadResult& result = config::BuildLocModel(definition, *m_context, slot, request);
        if (result.IsFailed() && m_failedModels.insert(definition.GetId()).second)
            core::Logger::Get().Write("scenery " + std::to_string(definition.GetId()) + ": no model for shape " +
                                          std::to_string(shape),
                                      kLogWarning);
        return result;
    }
    bool SubmitGroundFit(const shared_ptr<AssetTask>& task) override
    {
        if (!m_context || !m_context->pool)
            return false;
        m_context->pool->Submit(task);
        return true;
    }
    // Sounding scenery plays through slots on the program's audio manager.
    std::unique_ptr<game::EntitySounds> MakeSounds() override { return MakeEntitySounds(); }

    const LoadResult& FindDefinition(std::int32_t id, shared_ptr<const config::LocType>& out) override
    {
        if (!m_manager)
            return LoadResult::Ready();
        if (m_manager->GetState() != config::DefinitionManager::kLoaded)
            return LoadResult::Pending();
        const LoadResult* status = nullptr;
        shared_ptr<config::LocType> found =
            config::FindDefinition<config::LocType>(m_manager, kSceneryDefinitionType, id, status);
        if (status->IsPending())
            return LoadResult::Pending();
        if (!status->IsReady() || !found) {
            if (m_missing.insert(id).second)
                core::Logger::Get().Write("scenery definition " + std::to_string(id) + " not found", kLogWarning);
            return LoadResult::Failed();
        }
        out = found;
        return LoadResult::Ready();
    }

    const LoadResult& ResolveVariant(const shared_ptr<const config::LocType>& base,
                                     shared_ptr<const config::LocType>& out) override
    {
        if (!m_manager || base->transforms.empty())
            return SceneryModelSide::ResolveVariant(base, out);
        config::ManagerDefinitionSource source(*m_manager);
        shared_ptr<config::LocType> shown;
        const LoadResult& resolved = base->ResolveTransform(shown, m_variables, source);
        out = shown;
        return resolved;
    }

private:
    config::DefinitionManager* m_manager = nullptr;
    const config::ModelBuildContext* m_context = nullptr;
    const config::VariableProvider* m_variables = nullptr;
    game::SequenceSource* m_sequences = nullptr;
    std::unordered_set<std::int32_t> m_missing;
    std::unordered_set<std::int32_t> m_failedModels;
};

// The sky-box definitions (config type 29) of the program's definition manager and their models,
// built with the scenery's model builds; nothing until both are there. Main thread.
class ProgramSkyBoxes final : public game::SkyBoxSource {
public:
    static constexpr std::int32_t kSkyBoxConfigType = 29;

    void SetSources(config::DefinitionManager* manager, const config::ModelBuildContext* models)
    {
        m_manager = manager;
        m_models = models;
    }
    shared_ptr<config::SkyBoxType> FindDefinition(std::int32_t id) override
    {
        if (!m_manager || m_manager->GetState() != config::DefinitionManager::kLoaded)
            return {};
        const LoadResult* status = nullptr;
        shared_ptr<config::SkyBoxType> found =
            config::FindDefinition<config::SkyBoxType>(m_manager, kSkyBoxConfigType, id, status);
        if (!status || !status->IsReady() || !found)
            return {};
        return found;
    }
    const LoadResult& BuildModel(const config::SkyBoxType& definition, util::AsyncModel& slot) override
    {
        if (!m_models || !m_models->pool || !m_models->content)
            return LoadResult::Pending();
        const LoadResult& result = definition.GetModel(*m_models, slot);
        if (result.IsFailed() && m_failed.insert(definition.GetId()).second)
            core::Logger::Get().Write("sky box " + std::to_string(definition.GetId()) + ": no model",
                                      kLogWarning);
        return result;
    }
    bool AreTexturesReady(const util::AsyncModel& model) override
    {
        const auto* built = dynamic_cast<const graphics::Model*>(model.resource.Get());
        return !built || built->AreTexturesReady();
    }

private:
    config::DefinitionManager* m_manager = nullptr;
    const config::ModelBuildContext* m_models = nullptr;
    std::unordered_set<std::int32_t> m_failed;
};

// The squares' load step over the program's services: the definition manager (with its content
// client) and the asset pool the host holds when the square is asked (the terrains build on that pool). The squares' zone
// files are their water blocks; until their scenery files are read there are no placements and no
// lights, so squares end with their terrain. Logs each square the first time it reaches a
// level: the level, its terrain, containers, placements and scenery entities, and the time since
// its first step (on the host's frame clock). Main thread.
class ProgramSquareStep final : public game::SquareLoadStep {
public:
    explicit ProgramSquareStep(ShellHost& host)
        : m_host(host), m_clock(host.GetFrameClock()), m_environments(host),
          m_zones(nullptr, &m_environments), m_placementDefinitions(nullptr),
          m_sequences(MakeProgramSequenceSource(host)), m_loader(MakeContext())
    {
        m_sceneryModels.SetSequences(&m_sequences);
        m_zones.SetPlacementDefinitions(&m_placementDefinitions);
        m_zones.SetLightsLoaded([](game::MapSquare& square) { AttachLightGrid(square); });
        // The merges of the scenery batches test materials against the atlas layout of the texture
        // manager the model builds use.
        m_sceneryBatches.SetAtlasLayouts([builds = &m_modelBuilds]() -> const graphics::AtlasLayout* {
            graphics::TextureManager* manager = builds->GetTextureManager();
            return manager ? &manager->GetAtlasSet().GetLayoutForDevice().layoutA : nullptr;
        });
    }

    std::int32_t Update(game::MapSquare& square, const game::SquareUpdateArgs& args) override
    {
        auto* jobs = m_host.PartAs<AssetJobsPart>(ClientPart::AssetWorkerPool);
        if (!jobs)
            return 1;
        auto* definitions = m_host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
        game::SquareLoaderContext& context = m_loader.GetContext();
        context.jobs = &jobs->GetPool();
        context.definitions = definitions ? definitions->GetManager() : nullptr;
        // The squares' files come through the content client the definitions load from.
        context.content = context.definitions ? &context.definitions->GetContent() : GetContentClient();
        m_zones.SetContent(context.content);
        if (context.definitions != m_manager) {
            m_manager = context.definitions;
            m_placementDefinitions.SetManager(m_manager);
            m_sceneryModels.SetManager(m_manager);
        }
        // The scenery models build on the same pool and model records, once the renderer has its
        // materials.
        m_modelBuilds.Refresh(context.jobs, context.definitions ? &context.definitions->GetContent() : nullptr);
        auto* rendererPart = m_host.PartAs<RendererPart>(ClientPart::Renderer);
        graphics::Renderer* renderer = rendererPart ? rendererPart->GetSceneRenderer() : nullptr;
        m_modelBuilds.SetMaterials(renderer ? &renderer->m_materials : nullptr);
        m_modelBuilds.SetTextures(renderer ? renderer->textureManager : std::function<graphics::TextureManager*()>());
        m_sceneryModels.SetModelBuilds(&m_modelBuilds.GetContext());
        auto* interfaces = m_host.PartAs<InterfaceManagerPart>(ClientPart::InterfaceManager);
        const auto* sources = interfaces ? dynamic_cast<ProgramModelSources*>(interfaces->GetModelSources()) : nullptr;
        m_sceneryModels.SetVariables(sources ? sources->GetVariables() : nullptr);
        m_skyBoxes.SetSources(m_manager, &m_modelBuilds.GetContext());
        m_sceneryBatches.SetPool(context.jobs);
        // The time of the first step toward a new level.
        if (square.GetLoadState() != square.GetTargetLoadState())
            m_started.try_emplace(&square, m_clock.NowMilliseconds());
        return m_loader.Update(square, args);
    }

    game::SkyBoxSource& GetSkyBoxes() { return m_skyBoxes; }

    void Unload(game::MapSquare& square) override
    {
        m_started.erase(&square);
        m_logged.erase(&square);
        m_loader.Unload(square);
    }

    void OnChunkMapChanged(game::MapSquare& square, const shared_ptr<game::SquareChunkTable>& table,
                           std::int32_t mode) override
    {
        m_started.erase(&square);
        m_logged.erase(&square);
        m_loader.OnChunkMapChanged(square, table, mode);
    }

private:
    game::SquareLoaderContext MakeContext()
    {
        game::SquareLoaderContext context;
        context.materials = &m_terrainMaterials;
        context.contentSide = &m_zones;
        context.scenery.models = &m_sceneryModels;
        // A square's static scenery is merged into few models per detail group; the developer
        // switch SK2_SCENERY_BATCHING=0 leaves every placement an entity of its own.
        const char* batching = std::getenv(kSceneryBatchingVariable);
        m_sceneryBatches.SetBatching(!batching || std::string(batching) != "0");
        context.scenery.groups = &m_sceneryBatches;
        context.onSquareDone = [this](game::MapSquare& square) { Report(square); };
        return context;
    }

    // The square's point-light grid once its lights are loaded: its texture (with a render device)
    // and index effect, rebuilt when the set asks, fed the lights' intensities every frame; it goes
    // with the light set. Logs the lights loaded and each grid upload.
    static void AttachLightGrid(game::MapSquare& square)
    {
        game::SquareLightSet* lights = square.GetLightSet().get();
        if (!lights)
            return;
        const auto x = static_cast<std::int32_t>(square.GetSquareX());
        const auto z = static_cast<std::int32_t>(square.GetSquareZ());
        auto grid = std::make_shared<graphics::PointLightGrid>();
        grid->CreateTexture(nullptr, x, z, render::RenderDevice::Get() != nullptr);
        auto* effects = dynamic_cast<ShaderEffectServices*>(&GetShaderEffectServices());
        grid->AttachEffect(effects ? &effects->GetEffectHost() : nullptr, x, z);
        lights->SetGridTarget([grid, x, z](std::span<const graphics::PointLightGridInput> inputs, std::size_t own) {
            if (grid->Rebuild(x, z, inputs, own))
                core::Logger::Get().Write(grid->GetName() + " uploaded: " + std::to_string(inputs.size()) +
                                              " lights (" + std::to_string(own) + " own), upload " +
                                              std::to_string(grid->GetUploadCount()),
                                          kLogInfo);
        });
        lights->SetUploadTarget([grid](const std::vector<float>& values) {
            if (grid->effect)
                grid->effect->SetLightValues(values);
        });
        lights->SetGridDirty(true);
        std::string text;
        for (const auto& light : lights->GetOwnLights()) {
            const graphics::PointLight& record = *light->GetDefinition();
            text += " (" + std::to_string(static_cast<std::int32_t>(record.x)) + ", " +
                    std::to_string(static_cast<std::int32_t>(record.y)) + ", " +
                    std::to_string(static_cast<std::int32_t>(record.z)) + ") mode " +
                    std::to_string(record.animationMode) + ";";
        }
        core::Logger::Get().Write("lights loaded at (" + std::to_string(x) + ", " + std::to_string(z) + "): " +
                                      std::to_string(lights->GetOwnLights().size()) + text,
                                  kLogInfo);
    }

    // The square's own lights and those of its neighbours that reach into it.
    static std::string LightsText(game::MapSquare& square)
    {
        const std::unique_ptr<game::SquareLightSet>& lights = square.GetLightSet();
        if (!lights)
            return "no lights";
        return std::to_string(lights->GetOwnLights().size()) + " lights, " +
               std::to_string(lights->GetNeighbourLights().size()) + " from neighbours";
    }

    // The floor materials each level placed in a material atlas, with their cells (row * 256 +
    // column); empty when no level has any.
    static std::string AtlasMaterialsText(const game::MapSquareTerrain& terrain)
    {
        std::string text;
        for (std::int32_t level = 0; level < 4; ++level) {
            const graphics::TerrainPatch* patch = terrain.GetPatch(level);
            const graphics::MaterialSet* set = patch ? patch->GetMaterialSet().Get() : nullptr;
            const graphics::MaterialAtlas* atlas = set ? set->GetAtlas().Get() : nullptr;
            if (atlas == nullptr)
                continue;
            text += (text.empty() ? ", atlas materials: level " : "; level ") + std::to_string(level) + ":";
            for (const graphics::MaterialRequest& request : set->GetRequests()) {
                std::uint16_t cell = 0;
                if (request.materialId != -1 && atlas->GetSlot(request.materialId, cell))
                    text += " " + std::to_string(request.materialId) + " at cell " + std::to_string(cell);
            }
        }
        return text;
    }

    void Report(game::MapSquare& square)
    {
        // Once a level: a square that only steps back to its level (a location change made a
        // container load again) is not logged again.
        const auto logged = m_logged.find(&square);
        if (logged != m_logged.end() && logged->second == square.GetLoadState())
            return;
        m_logged[&square] = square.GetLoadState();
        const auto started = m_started.find(&square);
        const std::uint64_t ms = started == m_started.end() ? 0 : m_clock.NowMilliseconds() - started->second;
        if (started != m_started.end())
            m_started.erase(started);
        std::string terrainText = "no terrain";
        if (const game::MapSquareTerrain* terrain = square.GetTerrain()) {
            std::int32_t levels = 0;
            std::size_t triangles = 0;
            for (std::int32_t level = 0; level < 4; ++level)
                if (const graphics::TerrainPatch* patch = terrain->GetPatch(level)) {
                    ++levels;
                    triangles += patch->GetTriangleCount();
                }
            terrainText = (terrain->IsFlat() ? std::string("flat") : std::to_string(levels) + (levels == 1 ? " level" : " levels")) +
                          ", " + std::to_string(triangles) + " triangles, " +
                          std::to_string(terrain->GetWaterBodies().size()) + " water bodies" +
                          AtlasMaterialsText(*terrain);
        }
        std::size_t containers = 0;
        std::size_t entities = 0;
        std::size_t groups = 0;
        std::size_t models = 0;
        for (auto& column : square.GetContainerGrid())
            for (auto& slot : column)
                if (slot) {
                    ++containers;
                    entities += slot->CountEntities();
                    for (const auto* list :
                         {&slot->GetOwnEntities(), &slot->GetAddedEntities(), &slot->GetGroupEntities()})
                        for (const auto& entity : *list)
                            models += entity->GetModel() ? 1 : 0;
                    for (std::int32_t group = 0; group < game::SceneryContainer::kGroups; ++group)
                        groups += slot->GetGroup(group).entries.empty() ? 0 : 1;
                }
        core::Logger::Get().Write("square (" + std::to_string(square.GetSquareX()) + ", " +
                                      std::to_string(square.GetSquareZ()) + "): level " +
                                      std::to_string(square.GetLoadState()) + ", " + terrainText + ", " +
                                      std::to_string(containers) + " containers, " +
                                      std::to_string(square.GetLocations().size()) + " locations, " +
                                      std::to_string(groups) + " groups, " + std::to_string(entities) +
                                      " entities (" + std::to_string(models) + " with models), " +
                                      std::to_string(square.GetZones() ? square.GetZones()->GetZones().size() : 0) +
                                      " zones, " + LightsText(square) + ", " + std::to_string(ms) + " ms",
                                  kLogInfo);
    }

    ShellHost& m_host;
    const hal::MillisecondClock& m_clock;
    HostZoneEnvironments m_environments;
    game::ZoneContentSide m_zones;
    game::LocDefinitionSource m_placementDefinitions;
    ProgramModelBuilds m_modelBuilds;  // outlives the scenery models' requests
    // The sequences of animated scenery.
    game::ContentSequenceSource m_sequences;
    ProgramSceneryModels m_sceneryModels;
    ProgramSkyBoxes m_skyBoxes;
    game::SceneryBatchSide m_sceneryBatches{&m_sceneryModels, nullptr};
    config::DefinitionManager* m_manager = nullptr;
    // The terrain builds' materials: the renderer's material list and the texture manager's atlases.
    game::RendererTerrainMaterials m_terrainMaterials{
        [this]() -> const graphics::MaterialList* {
            auto* part = m_host.PartAs<RendererPart>(ClientPart::Renderer);
            graphics::Renderer* renderer = part ? part->GetSceneRenderer() : nullptr;
            return renderer ? &renderer->m_materials : nullptr;
        },
        [this]() -> graphics::MaterialAtlasSet* {
            auto* part = m_host.PartAs<RendererPart>(ClientPart::Renderer);
            graphics::Renderer* renderer = part ? part->GetSceneRenderer() : nullptr;
            graphics::TextureManager* textures =
                renderer && renderer->textureManager ? renderer->textureManager() : nullptr;
            return textures ? &textures->GetAtlasSet() : nullptr;
        },
        [] { return render::RenderDevice::Get() != nullptr; }};
    game::SquareLoader m_loader;
    // The frame time of each square's first step toward its current level.
    std::unordered_map<const game::MapSquare*, std::uint64_t> m_started;
    // The level each square was last logged at.
    std::unordered_map<const game::MapSquare*, std::uint8_t> m_logged;
};

// The current world's terrain tile flags, for the roof search: the context is made once for all
// the holder's worlds, each of which has its own ground. -1 (no bits) without a world.
class CurrentWorldTileFlags final : public game::WorldTileFlags {
public:
    void SetHolder(const game::WorldInstanceHolder* holder) { m_holder = holder; }
    std::int32_t GetTileFlags(std::int32_t level, std::int32_t tileX, std::int32_t tileZ) const override
    {
        game::World* world = m_holder ? m_holder->GetCurrentWorld() : nullptr;
        return world ? world->GetGround().GetTileFlags(level, tileX, tileZ) : -1;
    }

private:
    const game::WorldInstanceHolder* m_holder = nullptr;
};

// The loaded region as reports read it from any thread.
class RegionRecord {
public:
    void Set(std::optional<LoadedRegion> region)
    {
        std::lock_guard lock(m_mutex);
        m_region = region;
    }
    std::optional<LoadedRegion> Get()
    {
        std::lock_guard lock(m_mutex);
        return m_region;
    }

private:
    std::mutex m_mutex;
    std::optional<LoadedRegion> m_region;
};

RegionRecord& LoadedRegionRecord()
{
    static RegionRecord record;
    return record;
}

// The renderer's sunlight and distance-fog effects as the world's environment blend drives them:
// found in the program's effect registry at each use (none without a render device).
class RegistryEnvironmentEffects final : public game::EnvironmentEffects {
public:
    bool IsFeatureOn(std::uint32_t feature) const override
    {
        const graphics::EffectRegistry* registry = Registry();
        return registry && registry->IsEnabled(feature);
    }
    game::SunlightParameters* GetSunlight() override { return Sun() ? &m_sun : nullptr; }
    void UpdateSunlight() override
    {
        graphics::SunlightEffect* sun = Sun();
        if (!sun)
            return;
        sun->m_sun.direction = m_sun.lightDirection;
        sun->m_sun.sunColour = m_sun.sunColour;
        sun->m_sun.ambientColour = m_sun.ambientColour;
        sun->Update();
    }
    // The environment's sun shadow strength reaches the sun's shadows as a transition on the frame
    // clock.
    game::SunShadowParameters* GetSunShadows() override { return SunShadows() ? &m_shadows : nullptr; }
    void UpdateSunShadows() override
    {
        graphics::SunlightShadowsEffect* shadows = SunShadows();
        if (!shadows)
            return;
        shadows->SetShadowStrength(m_shadows.strength);
        const math::TimedFloat& strength = m_shadows.strength;
        if (strength.endValue != m_loggedShadowStrength) {
            m_loggedShadowStrength = strength.endValue;
            char text[96];
            // A change at once has end time 0.
            const std::uint64_t duration =
                strength.endTime > strength.startTime ? strength.endTime - strength.startTime : 0;
            std::snprintf(text, sizeof text, "sun shadows: strength %.2f over %llu ms", strength.endValue,
                          static_cast<unsigned long long>(duration));
            core::Logger::Get().Write(text, kEnvironmentLogLevel);
        }
    }
    game::DistanceFogParameters* GetDistanceFog() override { return Fog() ? &m_fog : nullptr; }
    // The environment's post-process record; its colour remaps reach the renderer through
    // SyncRemaps once per frame.
    game::PostProcessSettings* GetPostProcessTop() override { return &m_post; }
    void SyncRemaps(graphics::ToneMapSettings& toneMap, std::uint64_t now) { m_remaps.Apply(m_post, toneMap, now); }
    math::Vector4 UpdateDistanceFog(std::uint64_t) override
    {
        graphics::DistanceFogEffect* fog = Fog();
        if (!fog)
            return {};
        ApplyDistanceFogTargets(m_fog, *fog);
        fog->Update();
        return fog->m_block.fogColour;
    }

    // The area's volumetric haze blends over the environment's transition time.
    void SetVolumetricScattering(const game::EnvironmentSettings::Volumetric& values, std::int64_t durationMs,
                                 std::uint64_t now) override
    {
        graphics::EffectRegistry* registry = Registry();
        auto* effect = registry ? dynamic_cast<graphics::VolumetricScatteringEffect*>(registry->GetEffect(
                                      static_cast<std::uint32_t>(graphics::Feature::VOLUMETRIC_SCATTERING)))
                                : nullptr;
        if (!effect)
            return;
        graphics::VolumetricEnvironment environment;
        environment.density = values.scalars[0];
        environment.sunScatterX = values.scalars[1];
        environment.sunScatterY = values.scalars[2];
        environment.parameterZ = values.scalars[3];
        environment.parameterW = values.scalars[4];
        environment.mieG = values.scalars[5];
        environment.skyMieG = values.scalars[6];
        environment.blurDepthFalloff = values.scalars[7];
        environment.litColour = values.colour1;
        environment.unlitColour = values.colour2;
        environment.pointLightScatter = values.scalar9;
        effect->SetEnvironmentParameters(environment, durationMs, now);
    }

    game::EnvironmentMapParameters* GetEnvironmentMapping() override { return EnvironmentMap() ? &m_mapping : nullptr; }
    // The area's environment cube map (the texture manager's cube map of the id) blends in over
    // the window; a map still loading is asked for again each frame and blends in from the frame it
    // arrives. Id -1 (or no texture manager) leaves the faces cleared to the clear colour.
    void ChangeEnvironmentMap(std::int32_t id, std::uint64_t blendStart, std::uint64_t blendEnd) override
    {
        graphics::GlobalEnvMappingEffect* map = EnvironmentMap();
        if (!map)
            return;
        core::Logger::Get().Write("environment map: " + std::to_string(id) + ", blended over " +
                                      std::to_string(blendEnd - blendStart) + " ms",
                                  kEnvironmentLogLevel);
        map->SetDevice(render::MainContext(), &Services()->GetShaderManager());
        const render::DeviceCaps* caps = render::Caps();
        graphics::TextureManager* textures = GetProgramTextureManager();
        if (caps == nullptr || textures == nullptr || id == -1) {
            m_map = {};
            map->ChangeCubeMap({}, blendStart);
        } else if (m_map.Change(id, m_textures, *caps, textures->GetTexturing())) {
            map->ChangeCubeMap(m_map.GetMap(), blendStart);
        }
    }
    void BlendEnvironmentMaps(const math::Vector4& fogColour, std::uint64_t now) override
    {
        graphics::GlobalEnvMappingEffect* map = EnvironmentMap();
        if (!map)
            return;
        map->SetDevice(render::MainContext(), &Services()->GetShaderManager());
        const render::DeviceCaps* caps = render::Caps();
        graphics::TextureManager* textures = GetProgramTextureManager();
        if (m_map.IsPending() && caps != nullptr && textures != nullptr &&
            m_map.Poll(m_textures, *caps, textures->GetTexturing())) {
            core::Logger::Get().Write("environment map: " + std::to_string(m_map.GetId()) + " loaded",
                                      kEnvironmentLogLevel);
            map->ChangeCubeMap(m_map.GetMap(), now);
        }
        map->m_clearColour = {fogColour.x, fogColour.y, fogColour.z, fogColour.w};
        map->m_intensityA = m_mapping.valueA;
        map->m_intensityB = m_mapping.valueB;
        map->BlendAllFaces(now, *Registry());
    }
    // The sky model's id and the transitions it changes with, logged as the sky key changes.
    void SetSkyModelId(std::int32_t id, std::int64_t durationMs) override
    {
        if (id != m_skyModelId)
            core::Logger::Get().Write("sky: key " + std::to_string(id) + " over " + std::to_string(durationMs) + " ms",
                                      kEnvironmentLogLevel);
        m_skyModelId = id;
        m_skyTransition = durationMs;
    }
    std::int32_t GetSkyModelId() const override { return m_skyModelId; }
    std::int64_t GetSkyTransition() const override { return m_skyTransition; }
    // The renderer's main sky cross-fades to the built model (or to none) over the transition.
    void ClearSkyModel(std::int64_t durationMs, std::uint64_t now) override
    {
        graphics::SkyBoxInstance* sky = MainSky();
        if (!sky || (!sky->m_nextModel && !sky->m_previousModel))
            return;
        sky->Update({}, durationMs > 0 ? static_cast<std::uint64_t>(durationMs) : 0, now);
        core::Logger::Get().Write("sky: model dropped over " + std::to_string(durationMs) + " ms", kEnvironmentLogLevel);
    }
    void SetSkyModel(const util::AsyncModel& model, std::int64_t durationMs, std::uint64_t now) override
    {
        graphics::SkyBoxInstance* sky = MainSky();
        if (!sky || !model.resource)
            return;
        sky->Update(SkyModelFor(model.resource), durationMs > 0 ? static_cast<std::uint64_t>(durationMs) : 0, now);
        core::Logger::Get().Write("sky: model of sky box " + std::to_string(m_skyModelId) + " over " +
                                      std::to_string(durationMs) + " ms",
                                  kEnvironmentLogLevel);
    }
    void SetRenderer(std::function<graphics::Renderer*()> renderer) { m_renderer = std::move(renderer); }

private:
    static constexpr int kEnvironmentLogLevel = 10;

    // The environment cube maps by id, from the program's texture manager.
    class ProgramEnvironmentTextures final : public game::EnvironmentTextureSource {
    public:
        shared_ptr<render::Texture_OGL> GetTexture(std::int32_t id, std::uint32_t flags, bool) override
        {
            graphics::TextureManager* textures = GetProgramTextureManager();
            return textures ? textures->GetCubeTexture(id, flags, true) : shared_ptr<render::Texture_OGL>();
        }
    };

    static ShaderEffectServices* Services()
    {
        return dynamic_cast<ShaderEffectServices*>(&GetShaderEffectServices());
    }
    static graphics::GlobalEnvMappingEffect* EnvironmentMap()
    {
        graphics::EffectRegistry* registry = Registry();
        return registry && render::MainContext() != nullptr && Services() != nullptr
                   ? graphics::FindEffect<graphics::GlobalEnvMappingEffect>(
                         *registry, static_cast<std::uint32_t>(graphics::Feature::GLOBAL_ENVIRONMENTMAPPING))
                   : nullptr;
    }
    static graphics::EffectRegistry* Registry()
    {
        if (!render::RenderDevice::Get())
            return nullptr;
        auto* effects = dynamic_cast<ShaderEffectServices*>(&GetShaderEffectServices());
        return effects ? &effects->GetRegistry() : nullptr;
    }
    static graphics::SunlightEffect* Sun()
    {
        graphics::EffectRegistry* registry = Registry();
        return registry ? graphics::FindEffect<graphics::SunlightEffect>(
                              *registry, static_cast<std::uint32_t>(graphics::Feature::SUNLIGHT_DIRECT_LIGHTING))
                        : nullptr;
    }
    static graphics::SunlightShadowsEffect* SunShadows()
    {
        graphics::EffectRegistry* registry = Registry();
        return registry ? graphics::FindEffect<graphics::SunlightShadowsEffect>(
                              *registry, static_cast<std::uint32_t>(graphics::Feature::SUNLIGHT_SHADOWS))
                        : nullptr;
    }
    static graphics::DistanceFogEffect* Fog()
    {
        graphics::EffectRegistry* registry = Registry();
        return registry ? graphics::FindEffect<graphics::DistanceFogEffect>(
                              *registry, static_cast<std::uint32_t>(graphics::Feature::FOG_DISTANCE))
                        : nullptr;
    }

    graphics::SkyBoxInstance* MainSky()
    {
        graphics::Renderer* renderer = m_renderer ? m_renderer() : nullptr;
        return renderer && renderer->skyBox ? renderer->skyBox->GetCachedResource(-1).Get() : nullptr;
    }
    // One sky model per built model, so that a transition back to a model continues where it stood;
    // the models the sky no longer holds are dropped.
    kor::shared_ptr<graphics::SkyModel> SkyModelFor(const shared_ptr<graphics::AssetModel>& model)
    {
        graphics::SkyBoxInstance* sky = MainSky();
        std::erase_if(m_skyModels, [sky](const kor::shared_ptr<graphics::ModelSky>& held) {
            return !sky || (held.Get() != sky->m_previousModel.Get() && held.Get() != sky->m_nextModel.Get());
        });
        for (const kor::shared_ptr<graphics::ModelSky>& held : m_skyModels)
            if (held->GetAsset().Get() == model.Get())
                return held;
        m_skyModels.push_back(kor::MakeShared<graphics::ModelSky>(model));
        return m_skyModels.back();
    }

    std::function<graphics::Renderer*()> m_renderer;
    std::vector<kor::shared_ptr<graphics::ModelSky>> m_skyModels;
    game::SunlightParameters m_sun;
    game::SunShadowParameters m_shadows;
    float m_loggedShadowStrength = -1.0f;
    game::DistanceFogParameters m_fog;
    game::EnvironmentMapParameters m_mapping;
    ProgramEnvironmentTextures m_textures;
    game::EnvironmentMapRequest m_map;
    std::int32_t m_skyModelId = -1;
    std::int64_t m_skyTransition = 0;
    game::PostProcessSettings m_post;
    EnvironmentRemapSync m_remaps;
};

class ProgramWorldHolder final : public WorldHolderSide {
public:
    explicit ProgramWorldHolder(ShellHost& host)
        : m_zones(host), m_step(host), m_holder(MakeContext(host), render::RenderDevice::Get())
    {
        m_tileFlags.SetHolder(&m_holder);
        CurrentHolder() = this;
        // The worlds' light probes render through this holder with the scene renderer.
        ProgramLightProbes& probes = GetProgramLightProbes();
        probes.SetHolder(&m_holder);
        probes.SetRenderer([&host]() -> graphics::Renderer* {
            auto* part = host.PartAs<RendererPart>(ClientPart::Renderer);
            return part ? part->GetSceneRenderer() : nullptr;
        });
        m_holder.SetViewSide(&probes);
        m_effects.SetRenderer([&host]() -> graphics::Renderer* {
            auto* part = host.PartAs<RendererPart>(ClientPart::Renderer);
            return part ? part->GetSceneRenderer() : nullptr;
        });
    }
    ~ProgramWorldHolder() override
    {
        ProgramLightProbes& probes = GetProgramLightProbes();
        probes.SetHolder(nullptr);
        probes.SetRenderer({});
        if (CurrentHolder() == this)
            CurrentHolder() = nullptr;
        LoadedRegionRecord().Set(std::nullopt);
    }

    // The live part, for the services' reset.
    static ProgramWorldHolder*& CurrentHolder()
    {
        static ProgramWorldHolder* holder = nullptr;
        return holder;
    }

    game::WorldInstanceHolder& GetHolder() override { return m_holder; }
    RegistryEnvironmentEffects& GetEffects() { return m_effects; }

    bool HasCurrentWorld() const override { return m_holder.GetCurrentWorld() != nullptr; }
    std::int32_t GetLargestDistanceClass() const override
    {
        const game::World* world = m_holder.GetCurrentWorld();
        return world ? world->GetDrawDistanceSetting() : m_holder.GetDrawDistanceSetting();
    }
    void SetDistanceClass(std::int32_t distanceClass) override
    {
        const auto setting = static_cast<std::uint8_t>(distanceClass >= 0 && distanceClass <= 4 ? distanceClass : 0);
        m_holder.SetDrawDistanceSetting(setting);
        if (game::World* world = m_holder.GetCurrentWorld()) {
            world->SetDrawDistanceSetting(setting);
            world->SetRebuildWanted();
        }
    }
    // The current environment record's fog far cap and density code.
    std::optional<WorldEnvironment> GetEnvironment() const override
    {
        game::World* world = m_holder.GetCurrentWorld();
        const game::EnvironmentSettings* current = world ? world->GetFramePreparation().GetCurrent().Get() : nullptr;
        if (!current)
            return std::nullopt;
        return WorldEnvironment{current->fog.farCap, static_cast<float>(current->fog.densityCode)};
    }
    void ResetInstances() override
    {
        m_holder.Reset();
        LoadedRegionRecord().Set(std::nullopt);
    }
    void SetBrightnessOffset(float offset) override
    {
        m_holder.SetBrightnessOffset(offset);
        if (game::World* world = m_holder.GetCurrentWorld())
            world->SetBrightness(offset);
    }
    // The entity-highlight option switches the world's highlight context.
    void SetHighlightsEnabled(bool enabled) override { m_holder.SetHighlightsEnabled(enabled); }
    // Cached nodes and shadow casters belong to the renderer's world side, which has nothing to act
    // on yet.
    void ClearCachedNodes() override {}
    void RequeueLightProbes() override
    {
        if (game::World* world = m_holder.GetCurrentWorld())
            world->RequeueLightProbes();
    }
    std::int32_t GetLoadedSquareCount() const override
    {
        const game::World* world = m_holder.GetCurrentWorld();
        return world ? world->CountLoadedSquares() : 0;
    }
    // The square-th loaded square (in the walk's order) gives back the shadow casters of light list
    // caster.
    void ReleaseShadowCaster(std::int32_t square, std::int32_t caster) override
    {
        game::World* world = m_holder.GetCurrentWorld();
        if (!world || square < 0)
            return;
        std::int32_t index = 0;
        world->ForEachLoadedSquare([&](game::SquareSlot& slot) {
            if (index++ == square)
                game::ReleaseSquareShadowCasters(slot, caster);
        });
    }
    bool AreWantedSquaresComplete() const override
    {
        game::World* world = m_holder.GetCurrentWorld();
        if (!world)
            return true;
        for (const game::WantedSquare& entry : world->GetWantedList()) {
            const game::SquareSlot& slot = world->GetSquareSlot(entry.x, entry.z);
            const game::MapSquareTerrain* terrain = slot.square ? slot.square->GetTerrain() : nullptr;
            if (!terrain || !terrain->IsLoadReady())
                return false;
        }
        return true;
    }

    void PublishRegion() override
    {
        const game::World* world = m_holder.GetCurrentWorld();
        if (!world) {
            LoadedRegionRecord().Set(std::nullopt);
            return;
        }
        LoadedRegionRecord().Set(LoadedRegion{world->GetMinX(), world->GetMinZ(), world->GetMaxX(), world->GetMaxZ()});
    }

private:
    game::WorldContext MakeContext(ShellHost& host)
    {
        game::WorldContext context;
        context.content = GetContentClient();
        context.zones = &m_zones;
        context.clock = [&clock = host.GetFrameClock()] { return clock.NowMilliseconds(); };
        context.loadStep = &m_step;
        context.tileFlags = &m_tileFlags;
        context.effects = &m_effects;
        context.skyBoxes = &m_step.GetSkyBoxes();
        context.probes = &GetProgramLightProbes();
        context.renderer = &GetProgramLightProbes();
        return context;
    }

    RegistryEnvironmentEffects m_effects;
    HostZoneSource m_zones;
    ProgramSquareStep m_step;
    CurrentWorldTileFlags m_tileFlags;
    game::WorldInstanceHolder m_holder;
};

class ProgramWorldServices final : public WorldServices {
public:
    SubsystemHandle Create(ClientPart) override { return std::make_unique<GameSubsystem>(); }
    SubsystemHandle CreateOwned(ClientPart part, const PartOwner& owner) override
    {
        if (part != ClientPart::WorldHolder)
            return Create(part);
        return MakeWorldHolderPart(owner.host);
    }
    std::optional<LoadedRegion> GetLoadedRegion() override { return LoadedRegionRecord().Get(); }
    void ResetWorldHolder() override
    {
        if (ProgramWorldHolder* holder = ProgramWorldHolder::CurrentHolder())
            holder->ResetInstances();
    }
};

}  // namespace

std::unique_ptr<WorldHolderSide> MakeWorldHolderPart(ShellHost& host)
{
    return std::make_unique<ProgramWorldHolder>(host);
}

game::WorldMapAreaList* GetProgramWorldMapAreas()
{
    ProgramWorldHolder* holder = ProgramWorldHolder::CurrentHolder();
    return holder ? &holder->GetHolder().GetMapAreas() : nullptr;
}

void SyncEnvironmentRemaps(graphics::ToneMapSettings& toneMap, std::uint64_t now)
{
    if (ProgramWorldHolder* holder = ProgramWorldHolder::CurrentHolder())
        holder->GetEffects().SyncRemaps(toneMap, now);
}

WorldServices& GetWorldHolderServices()
{
    static ProgramWorldServices services;
    return services;
}

}  // namespace kor
