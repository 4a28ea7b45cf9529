// A terrain patch's submission to the passes of a view: which passes it takes part in, the
// program of each, the sort key from its distance to the camera and a pooled draw call per pass.
#include "graphics/forgeline7/terrain/TerrainDrawCall.h"
#include "graphics/forgeline7/terrain/TerrainPatch.h"
#include "graphics/forgeline7/terrain/TerrainProgram.h"
#include "graphics/models/DrawKeys.h"
#include "graphics/view/Bucket.h"
#include "graphics/view/FullscreenPass.h"
#include "graphics/view/PassType.h"
#include "graphics/view/RenderList.h"
#include "graphics/view/Renderer.h"
#include "hal/render/shaders/OGL/ShaderProgram_OGL.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kor::graphics {

namespace {

// The patch flag of patches that cast shadows.
constexpr std::uint32_t kPatchFlag_CastsShadows = 1;

std::uint32_t TerrainSquareCoordinate(float value)
{
    const double scaled = static_cast<double>(value) * (1.0 / 32768.0);
    if (!(scaled >= static_cast<double>(std::numeric_limits<std::int32_t>::min()) &&
          scaled < static_cast<double>(std::numeric_limits<std::int32_t>::max()) + 1.0))
        return 0x80000000u;
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(scaled));
}

// The smallest depth (view matrix depth row, clamped at 0) over the corners of the box: per axis
// the bound that makes the depth least.
float TerrainViewDepth(const math::AABB& box, const math::Matrix4& view)
{
    const float x = view.m[0][2] >= 0.0f ? box.min.x : box.max.x;
    const float y = view.m[1][2] >= 0.0f ? box.min.y : box.max.y;
    const float z = view.m[2][2] >= 0.0f ? box.min.z : box.max.z;
    return std::max(0.0f, x * view.m[0][2] + y * view.m[1][2] + z * view.m[2][2] + view.m[3][2]);
}

// The box moved by a transform (its eight corners' axis-aligned box).
math::AABB TerrainWorldBox(const math::AABB& box, const math::Matrix4& m)
{
    math::AABB out;
    // A pure translation (the squares' placement) moves the bounds as they are.
    if (m.m[0][0] == 1.0f && m.m[0][1] == 0.0f && m.m[0][2] == 0.0f && m.m[1][0] == 0.0f && m.m[1][1] == 1.0f &&
        m.m[1][2] == 0.0f && m.m[2][0] == 0.0f && m.m[2][1] == 0.0f && m.m[2][2] == 1.0f && !box.IsEmpty()) {
        const math::Vector3 t{m.m[3][0], m.m[3][1], m.m[3][2]};
        out.min = {box.min.x + t.x, box.min.y + t.y, box.min.z + t.z};
        out.max = {box.max.x + t.x, box.max.y + t.y, box.max.z + t.z};
        out.radiusCache = -1.0f;
        return out;
    }
    out = math::AABB::Empty();
    for (int corner = 0; corner < 8; ++corner) {
        const float x = (corner & 1) ? box.max.x : box.min.x;
        const float y = (corner & 2) ? box.max.y : box.min.y;
        const float z = (corner & 4) ? box.max.z : box.min.z;
        const math::Vector3 p{m.m[0][0] * x + m.m[1][0] * y + m.m[2][0] * z + m.m[3][0],
                              m.m[0][1] * x + m.m[1][1] * y + m.m[2][1] * z + m.m[3][1],
                              m.m[0][2] * x + m.m[1][2] * y + m.m[2][2] * z + m.m[3][2]};
        out.min = {std::min(out.min.x, p.x), std::min(out.min.y, p.y), std::min(out.min.z, p.z)};
        out.max = {std::max(out.max.x, p.x), std::max(out.max.y, p.y), std::max(out.max.z, p.z)};
    }
    out.radiusCache = -1.0f;
    return out;
}

}  // namespace

std::uint32_t PointLightSquareKey(const math::Matrix4& model)
{
    return TerrainSquareCoordinate(model.m[3][0]) | (TerrainSquareCoordinate(model.m[3][2]) << 8);
}

TerrainSubmitView TerrainSubmitView::Of(BucketTable* tables, Renderer& renderer, const RenderList& list,
                                        EffectRegistry& registry)
{
    TerrainSubmitView view;
    view.tables = tables;
    view.list = &list;
    view.features = registry.GetEnabled();
    view.choice.registry = &registry;
    if (renderer.terrainProgram) {
        view.choice.source = renderer.terrainProgram->SourceFor(renderer.shaders);
        view.choice.binder = renderer.terrainProgram;
    }
    if (const PostProcessSettings* top = renderer.m_postSettings.GetTop())
        view.choice.hdrScale = top->toneMap.bloom;
    return view;
}

bool TerrainPatch::IsReadyFor(std::uint32_t pass, const TerrainSubmitView& view)
{
    const Upload upload = GetUploadState();
    if (upload == Upload::Failed)
        return true;
    if (upload != Upload::Uploaded)
        return false;
    if (pass >= TerrainMaterial::kEntryCount || (m_material.m_passMask & (1u << pass)) == 0 ||
        view.choice.source == nullptr)
        return true;
    TerrainProgramChoice choice = view.choice;
    choice.pointLightsFound = m_pointLightsFound;
    m_material.ChooseProgram(pass, view.features, choice);
    const ShaderProgram* program = m_material.m_entries[pass].program.Get();
    if (program == nullptr)
        return true;
    const std::uint8_t state = program->gl.GetState();
    return state == render::ProgramState_Ready || state == render::ProgramState_Failed;
}

void TerrainPatch::Submit(const TerrainSubmitView& view, std::span<const std::uint8_t> filter)
{
    if (view.tables == nullptr || view.list == nullptr)
        return;
    if (!m_uploadSeen) {
        if (GetUploadState() != Upload::Uploaded)
            return;
        m_uploadSeen = true;
    }
    const RenderList& list = *view.list;
    if ((list.m_passMask & m_material.m_passMask) == 0)
        return;
    if (!m_pointLightsLooked) {
        m_pointLightsLooked = true;
        m_pointLightsFound = view.findPointLights &&
                             view.findPointLights(view.pointLightContext, PointLightSquareKey(m_modelMatrix));
    }
    // Looked up each frame: a square's grid may come after its ground, and goes with its lights.
    Effect* pointLights =
        view.pointLightEffect ? view.pointLightEffect(view.pointLightContext, PointLightSquareKey(m_modelMatrix)) : nullptr;
    if (pointLights != nullptr)
        m_pointLightsFound = true;
    TerrainProgramChoice choice = view.choice;
    choice.pointLightsFound = m_pointLightsFound;

    // The streams are relative to the origin: the world matrix is the origin's translation times
    // the model matrix.
    math::Matrix4 world = m_modelMatrix;
    world.m[3][0] += m_origin.x;
    world.m[3][1] += m_origin.y;
    world.m[3][2] += m_origin.z;
    const math::AABB box = TerrainWorldBox(m_localBounds, world);
    const float depth = TerrainViewDepth(box, list.m_view.view);
    const DrawKeyTails keyTails(0, DrawKeyDistance(depth));
    const bool fading = view.fade < 0.0f && view.features.Test(Feature::TRANSITIONS);
    // One call for every pass: made at the first pass the patch takes part in.
    TerrainDrawCall* call = nullptr;
    const std::uint64_t switches = m_material.SwitchesOf(choice);

    for (const FullscreenPass* pass : list.m_passes) {
        if (pass == nullptr)
            continue;
        const std::uint32_t type = pass->GetPassType();
        std::uint32_t bucketIndex = fading ? 3 : 0;
        std::uint32_t layer = kTerrainDrawLayer;
        switch (type) {
        case PassType_ShadowMap:
            if ((m_flags & kPatchFlag_CastsShadows) == 0)
                continue;
            bucketIndex = 0;
            break;
        case PassType_Reflection:
        case PassType_ForwardLighting:
            if (fading)
                layer = kTerrainDrawLayer_Fading;
            break;
        case PassType_Geometry:
            break;
        case PassType_Minimap:
            bucketIndex = 0;
            break;
        case PassType_Query:
            if ((m_material.m_materialFlags & kMaterialFlag_OcclusionQuery) == 0)
                continue;
            break;
        default:
            continue;
        }
        const std::uint16_t program = m_material.ChooseProgram(type, view.features, choice, switches);
        Bucket& bucket = view.tables[type][bucketIndex];
        // MakeDrawSortKey's key, with the distance field worked out once for all passes.
        const std::uint64_t key = keyTails.Key(bucket.sortKind, layer, program);
        if (call == nullptr) {
            if (m_drawCall != nullptr && !m_drawCall->IsInUse()) {
                call = m_drawCall;
                call->Set(box, depth, m_flags, world, view.fade, this, pointLights, filter);
            } else {
                call = CreateDrawItem<TerrainDrawCall>(box, depth, m_flags, world, view.fade, this, pointLights,
                                                       filter);
                if (m_drawCall == nullptr) {
                    m_drawCall = call;
                    call->SetKept(true);
                }
            }
        }
        call->AddEntry();
        bucket.Add(key, call, view.source);
    }
}

}  // namespace kor::graphics
