// Device-backed parts of the model sprite: pooled targets, the 2-D renderer as canvas, the stand-in
// scene.
#include "ui/components/models/ModelRenderParts.h"

#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/ui/gui/GUIManager.h"
#include "graphics/ui/gui/InterfaceOwner.h"
#include "content/kx5/ByteBufferView.h"
#include "content/kx5/Kx5Client.h"
#include "graphics/ui/sprites/DecodeSpriteSet.h"
#include "graphics/ui/sprites/OGL/SpriteTextures_OGL.h"
#include "graphics/ui/sprites/SpritePage.h"
#include "graphics/view/postprocess/PostProcessController.h"
#include "graphics/view/postprocess/PostProcessPictures.h"
#include "graphics/view/postprocess/PostProcessSettings.h"
#include "hal/render/RenderStateLibrary.h"
#include "hal/render/primitives/QuadGeometry.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/GLEnums.h"
#include "hal/render/RenderContext.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <algorithm>
#include <cmath>

namespace kor::ui {

ModelSceneStandIn::ModelSceneStandIn(render::RenderContext& context) : m_context(context) {}

// The quad buffers exist only if DrawTargetOver has created them.
ModelSceneStandIn::~ModelSceneStandIn()
{
    if (m_quads)
        m_quads->ReleaseBuffers();
}

// A missing target and one without colour textures are treated alike, which lets GetColourTexture
// index the first texture without a further check.
bool DeviceModelTarget::HasColour() const { return m_target && !m_target->GetColourTextures().empty(); }

const void* DeviceModelTarget::GetColourTexture() const
{
    return HasColour() ? m_target->GetColourTextures()[0] : nullptr;
}

namespace {

render::TextureDesc ColourDesc(const ModelTargetDesc& desc)
{
    render::TextureDesc colour;
    colour.width = desc.width;
    colour.height = desc.height;
    colour.format = desc.colourFormat;
    colour.samples = desc.samples;
    colour.mipLevels = 1;
    return colour;
}

render::TextureDesc DepthDesc(const ModelTargetDesc& desc)
{
    render::TextureDesc depth;
    // Without depth the description goes back with no size or format set, and Acquire and
    // PrepareShared pass it on in that form.
    if (!desc.depth)
        return depth;
    depth.width = desc.width;
    depth.height = desc.height;
    depth.format = render::TextureFormat_D16;
    depth.samples = desc.samples;
    depth.mipLevels = 1;
    depth.renderTargetAttachment = 1;
    return depth;
}

}  // namespace

// The shared target is created by this class and not taken from the pool, so its GL objects are
// released here.
PooledModelTargets::~PooledModelTargets()
{
    if (m_shared)
        m_shared->ReleaseGLObjects();
}

// Wraps a pool target in a view that remembers the requested size. The result is empty when the
// pool gives no target, so callers must check it.
shared_ptr<ModelTarget> PooledModelTargets::Acquire(const ModelTargetDesc& desc)
{
    const render::TextureDesc colour = ColourDesc(desc);
    shared_ptr<render::RenderTarget_OGL> target =
        m_pool.Acquire(desc.name, render::kTexture2D, &colour, 1, DepthDesc(desc), 0, false);
    if (!target)
        return {};
    return shared_ptr<ModelTarget>(kor::MakeShared<DeviceModelTarget>(std::move(target), desc.width, desc.height));
}

void PooledModelTargets::Release(shared_ptr<ModelTarget>& target)
{
    // The shared view did not come from the pool and must not be handed to it; only the caller's
    // reference is dropped. The cast relies on the target having been made by Acquire.
    if (target && target.Get() != m_sharedView.Get())
        m_pool.Release(static_cast<DeviceModelTarget&>(*target).GetHandle());
    target.Reset();
}

// Keeps one target across renders and makes a new one when the size changes or the old one has
// lost its colour textures. Format, samples and depth in desc are used only when a target is made.
shared_ptr<ModelTarget> PooledModelTargets::PrepareShared(const ModelTargetDesc& desc, ModelTarget* depthFrom)
{
    if (m_shared && (m_shared->GetColourTextures().empty() || !m_sharedView ||
                     m_sharedView->GetWidth() != desc.width || m_sharedView->GetHeight() != desc.height)) {
        // The view shares ownership of the target, so both references are dropped together and the
        // code below starts from nothing.
        m_shared->ReleaseGLObjects();
        m_shared.Reset();
        m_sharedView.Reset();
    }
    if (!m_shared)
        m_shared = kor::MakeShared<render::RenderTarget_OGL>();
    if (m_shared->GetColourTextures().empty()) {
        const render::TextureDesc colour = ColourDesc(desc);
        render::TextureDesc depth = DepthDesc(desc);
        // After a failure nothing is kept, so the next call tries again from the start.
        if (!m_shared->Initialise(desc.name, render::kTexture2D, &colour, 1, depth,
                                  render::RenderTargetFlag_Synchronous)) {
            m_shared.Reset();
            return {};
        }
        m_sharedView = shared_ptr<ModelTarget>(kor::MakeShared<DeviceModelTarget>(m_shared, desc.width, desc.height));
        // Counts targets made, not renders that reuse one.
        ++m_sharedMade;
    }
    // The G-buffer's depth is handed over on every render, also to a kept target.
    if (depthFrom) {
        if (render::RenderTarget_OGL* source = static_cast<DeviceModelTarget&>(*depthFrom).GetTarget())
            m_shared->SetDepthStencilTexture(source->GetDepthStencilTexture());
    }
    return m_sharedView;
}

bool RegistryFeatures::IsEnabled(std::uint32_t feature) const { return m_registry.IsEnabled(feature); }

void RegistryFeatures::SetFeature(std::uint32_t feature, bool on) { m_registry.SetFeature(feature, on); }

namespace {

// Owns the texture for as long as the mask lives. The raw pointer from GetTexture is what
// GuiModelCanvas::DrawQuad casts back to a Texture_OGL, so it has to point to that type.
class TextureMask final : public ModelMask {
public:
    explicit TextureMask(shared_ptr<render::Texture_OGL> texture) : m_texture(std::move(texture)) {}
    const void* GetTexture() const override { return m_texture.Get(); }

private:
    shared_ptr<render::Texture_OGL> m_texture;
};

}  // namespace

// Turns the first image of a sprite group into a mask texture. Each failing step gives an empty
// result, including data that is not ready yet, so a later call for the same id may succeed.
shared_ptr<ModelMask> SpriteArchiveMasks::Load(std::int32_t spriteId)
{
    if (spriteId < 0)
        return {};
    Kx5BufferRef bytes;
    if (!m_content.GetGroup(bytes, m_archive, static_cast<std::uint32_t>(spriteId), 0, 0, 1, false, false).IsReady())
        return {};
    ByteBufferView view = ByteBufferView::Of(bytes);
    std::vector<graphics::Image> images;
    // The order matters: front may be called only once the list is known to hold an image.
    if (!DecodeSpriteSet(images, view) || images.empty() || images.front().IsEmpty())
        return {};
    const graphics::Image& first = images.front();
    render::TextureDesc desc;
    desc.width = first.Width();
    desc.height = first.Height();
    desc.format = render::TextureFormat_RGBA8;
    desc.mipLevels = 1;
    desc.maxLevelCount = 1;
    auto texture = kor::MakeShared<render::Texture_OGL>(render::kTexture2D);
    if (!texture->Create(desc, first.Pixels(), static_cast<std::size_t>(first.PixelBytes())))
        return {};
    return shared_ptr<ModelMask>(kor::MakeShared<TextureMask>(std::move(texture)));
}

void GuiModelCanvas::Flush()
{
    if (graphics::GUIManager* gui = m_owner.GetGui())
        gui->Flush(nullptr);
}

std::int32_t GuiModelCanvas::GetOutputMode() const
{
    const graphics::GUIManager* gui = m_owner.GetGui();
    // Without a GUI the canvas reports mode 1 and, below, a target of 0 by 0, so callers need no
    // GUI check of their own.
    return gui ? gui->GetTargetMode() : 1;
}

std::int32_t GuiModelCanvas::GetTargetWidth() const
{
    const graphics::GUIManager* gui = m_owner.GetGui();
    return gui ? gui->GetTargetWidth() : 0;
}

std::int32_t GuiModelCanvas::GetTargetHeight() const
{
    const graphics::GUIManager* gui = m_owner.GetGui();
    return gui ? gui->GetTargetHeight() : 0;
}

void GuiModelCanvas::SetTargetSize(std::int32_t width, std::int32_t height, std::int32_t outputMode)
{
    if (graphics::GUIManager* gui = m_owner.GetGui())
        gui->SetTarget(outputMode, width, height);
}

ModelCanvas::Clip GuiModelCanvas::GetClip() const
{
    const graphics::ClipRect& clip = m_owner.GetClipRect();
    return {clip.left, clip.top, clip.right, clip.bottom};
}

void GuiModelCanvas::SetClip(const Clip& clip)
{
    graphics::ClipRect rect;
    // A left edge of -1 stands for no clip and restores a default rectangle. Otherwise width and
    // height follow from the edges: 10 to 110 gives a width of 100.
    if (clip.x0 != -1)
        rect = {clip.x0, clip.y0, clip.x1, clip.y1, clip.x1 - clip.x0, clip.y1 - clip.y0};
    m_owner.RestoreClipRect(rect);
}

void GuiModelCanvas::DrawQuad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                              std::uint32_t colour, const ModelTarget& texture, const void* mask,
                              std::int32_t blendMode)
{
    graphics::GUIManager* gui = m_owner.GetGui();
    if (!gui)
        return;
    // Textures travel through the model interfaces as untyped pointers. The casts are valid only
    // because both came from Texture_OGL objects; a null mask stays null.
    auto* diffuse = static_cast<render::Texture_OGL*>(const_cast<void*>(texture.GetColourTexture()));
    auto* maskTexture = static_cast<render::Texture_OGL*>(const_cast<void*>(mask));
    // The corners lose their fraction toward zero, so 10.9 becomes 10 and -0.5 becomes 0.
    gui->DrawQuad(static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::int32_t>(x1),
                  static_cast<std::int32_t>(y1), colour, u0, v0, u1, v1, diffuse, maskTexture, false, blendMode, 1, 1);
}

void GuiModelCanvas::UnbindTexture(const void* /*texture*/)
{
    // Nothing stays pending with the texture once the batch is drawn.
    Flush();
}

std::int32_t GuiModelCanvas::GetScreenWidth() const { return ScreenWidthInUiUnits(m_owner.GetScaler()); }
std::int32_t GuiModelCanvas::GetScreenHeight() const { return ScreenHeightInUiUnits(m_owner.GetScaler()); }

namespace {

render::RenderTarget_OGL* TargetOf(ModelTarget& target) { return static_cast<DeviceModelTarget&>(target).GetTarget(); }

// The product a times b for row vectors: a is applied first, then b. Draw relies on this order to
// go from world through view to projection.
math::Matrix4 Then(const math::Matrix4& a, const math::Matrix4& b)
{
    math::Matrix4 out;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a.m[i][k] * b.m[k][j];
            out.m[i][j] = sum;
        }
    }
    return out;
}

}  // namespace

// Paints each model as flat-coloured rectangles over the screen extent of its bounding box, using
// nothing but scissored clears. Returns the area the models cover, or the whole target when pixels
// outside that area may hold something.
ModelTargetArea ModelSceneStandIn::Draw(render::RenderTarget_OGL* target, const ModelSceneDraw& draw,
                                        std::int32_t originX, std::int32_t originY)
{
    if (!target)
        return kWholeTargetArea;
    // Only a colour clear to all zeros leaves the rest of the target empty. With another colour,
    // or without a clear, the smaller area would be wrong to report.
    const bool clearsToNothing = (draw.clearMask & 0x4000) != 0 &&
                                 std::all_of(draw.clearColour.begin(), draw.clearColour.end(),
                                             [](float value) { return value == 0.0f; });
    ModelTargetArea drawn;
    if (draw.clearMask & 0x4000) {
        render::ClearColourValue clear;
        std::copy(draw.clearColour.begin(), draw.clearColour.end(), clear.rgba);
        m_context.Clear(target, &clear, 1, 1.0f, 0, 0x4000 | 0x100);
    }
    for (const auto& [model, world] : draw.models) {
        if (!model)
            continue;
        render::ClearColourValue colour;
        const std::array<float, 4> rgba = colourOf ? colourOf(*model) : meshColour;
        std::copy(rgba.begin(), rgba.end(), colour.rgba);
        // The box comes from GetBounds in model space; its eight corners are projected below to
        // find the extent on screen.
        const auto box = GetBounds(*model);
        const math::Matrix4 toClip = Then(Then(world, draw.view), draw.projection);
        // The extent starts inverted, so the first corner sets all four limits.
        float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
        bool inFront = true;
        for (int corner = 0; corner < 8; ++corner) {
            // The three bits of corner choose the minimum or maximum per axis: corner 5, binary
            // 101, takes maximum x, minimum y and maximum z.
            const float p[4] = {corner & 1 ? box.second.x : box.first.x, corner & 2 ? box.second.y : box.first.y,
                                corner & 4 ? box.second.z : box.first.z, 1.0f};
            float clip[4] = {};
            for (int j = 0; j < 4; ++j) {
                // The point is a row vector on the left of the matrix, matching the order used by
                // Then.
                for (int k = 0; k < 4; ++k)
                    clip[j] += p[k] * toClip.m[k][j];
            }
            // One corner at or behind the eye drops the whole model, as dividing by its w would
            // give a meaningless position. The negated test also catches a w that is not a number.
            if (!(clip[3] > 0.0f)) {
                inFront = false;
                break;
            }
            // Pixels of the draw's area, rows counted from the bottom as the framebuffer counts them.
            const float px = (clip[0] / clip[3] + 1.0f) * 0.5f * static_cast<float>(draw.width);
            // Maps -1..1 to 0..height: with a height of 200, a divided y of 0.5 gives row 150.
            const float py = (clip[1] / clip[3] + 1.0f) * 0.5f * static_cast<float>(draw.height);
            x0 = std::min(x0, px);
            x1 = std::max(x1, px);
            y0 = std::min(y0, py);
            y1 = std::max(y1, py);
        }
        if (!inFront)
            continue;
        // Rounds to whole pixels and keeps them inside the draw's area. A model entirely off one
        // side collapses to zero width or height there and is skipped below.
        const auto clampTo = [](float v, std::int32_t limit) {
            return static_cast<std::int32_t>(std::clamp(std::round(v), 0.0f, static_cast<float>(limit)));
        };
        const std::int32_t left = clampTo(x0, draw.width);
        const std::int32_t right = clampTo(x1, draw.width);
        const std::int32_t bottom = clampTo(y0, draw.height);
        const std::int32_t top = clampTo(y1, draw.height);
        if (right <= left || top <= bottom)
            continue;
        // The extent so far is relative to the draw; adding the origin gives target pixels, which
        // is what the caller gets back.
        const ModelTargetArea mesh{originX + left, originY + bottom, originX + right, originY + top};
        // The first model sets the area and later ones widen it to the smallest rectangle holding
        // them all.
        drawn = drawn.IsEmpty() ? mesh
                                : ModelTargetArea{std::min(drawn.x0, mesh.x0), std::min(drawn.y0, mesh.y0),
                                                  std::max(drawn.x1, mesh.x1), std::max(drawn.y1, mesh.y1)};
        // The mesh: cells x cells quads over the box, each drawn flat.
        const std::int32_t cells = std::max(1, meshCells);
        for (std::int32_t row = 0; row < cells; ++row) {
            for (std::int32_t column = 0; column < cells; ++column) {
                // Both edges use the same integer division, so neighbouring cells meet without
                // gaps: 10 pixels in 4 cells give edges at 0, 2, 5, 7 and 10.
                const std::int32_t cx0 = left + (right - left) * column / cells;
                const std::int32_t cx1 = left + (right - left) * (column + 1) / cells;
                const std::int32_t cy0 = bottom + (top - bottom) * row / cells;
                const std::int32_t cy1 = bottom + (top - bottom) * (row + 1) / cells;
                // With more cells than pixels, some cells have no width or height and there is
                // nothing to clear.
                if (cx1 <= cx0 || cy1 <= cy0)
                    continue;
                m_context.SetScissor(true, originX + cx0, originY + cy0, cx1 - cx0, cy1 - cy0);
                // Only colour is cleared and depth is not consulted, so a later model in the list
                // paints over an earlier one.
                m_context.Clear(target, &colour, 1, 1.0f, 0, 0x4000);
            }
        }
        // The scissor is switched off again, or the next clear would be limited to the last cell.
        m_context.SetScissor(false, 0, 0, 0, 0);
    }
    return clearsToNothing ? drawn : kWholeTargetArea;
}

ModelTargetArea ModelSceneStandIn::RenderScene(ModelSpriteTargets& targets, const ModelSceneDraw& draw)
{
    // Without a shared target nothing is drawn, and the whole target is reported as the cautious
    // answer.
    return targets.shared ? Draw(TargetOf(*targets.shared), draw, 0, 0) : kWholeTargetArea;
}

void ModelSceneStandIn::RenderBatch(ModelSpriteTargets& targets, const ModelSceneDraw& draw)
{
    if (targets.shared)
        Draw(TargetOf(*targets.shared), draw, 0, 0);
}

void ModelSceneStandIn::RenderItem(ModelTarget& target, const ModelSceneDraw& draw)
{
    // The offset of one pixel leaves a free column at the left and a free row at the bottom of the
    // item's target.
    Draw(TargetOf(target), draw, 1, 1);
}

namespace {

// The renderer's record on top with what the model picture's caller chose (the interface
// components' and the item icons' records).
graphics::PostProcessSettings ModelPictureRecord(const graphics::PostProcessSettings& top,
                                                 const PostProcessRecord& picture)
{
    // Starting from a copy keeps the renderer's values for everything the picture does not choose,
    // and leaves the renderer's own record unchanged.
    graphics::PostProcessSettings record = top;
    record.exposureKey = graphics::ValueTransition(picture.exposureKey.value);
    record.minimumAutoExposure = graphics::ValueTransition(picture.minimumAutoExposure.value);
    record.maximumAutoExposure = graphics::ValueTransition(picture.maximumAutoExposure.value);
    record.toneMap.bloomScale = picture.bloomScale;
    // The bloom scale is held both as a plain number and as a transition; both are set so that
    // they agree.
    record.toneMap.bloomScaleTransition = graphics::ValueTransition(picture.bloomScale);
    record.toneMap.toneMapping = picture.toneMapping;
    record.toneMap.bloom = picture.bloom;
    record.toneMap.colourCorrection = picture.colourCorrection;
    record.toneMap.outputSrgb = picture.srgbOutput;
    record.fxaa = picture.fxaa;
    record.equirectangular = picture.cubeMap;
    record.depthOfField = picture.depthOfField;
    record.outlineAndShadow = picture.outlineEnabled;
    // With the outline off, the steps, width and colour of the top record remain in place.
    if (picture.outlineEnabled) {
        record.outlineSteps = picture.outlineMode;
        record.stepWidth = picture.outlineConstant;
        record.shadowColour = picture.outlineColour;
    }
    return record;
}

}  // namespace

// Runs the post-process controller when there is one, with a current settings record, equal sizes
// and a colour texture to read. In other cases it copies colour only, and the picture's settings
// have no effect.
void ModelSceneStandIn::PostProcess(const PostProcessRecord& settings, ModelTarget& from, ModelTarget& to)
{
    // The controller takes the whole source into a viewport: targets of different sizes keep the
    // copy of the shared corner below.
    const bool sameSize = from.GetWidth() == to.GetWidth() && from.GetHeight() == to.GetHeight();
    render::RenderTarget_OGL* source = TargetOf(from);
    if (m_postController && m_postSettings && m_postSettings->GetTop() && sameSize && source &&
        !source->GetColourTextures().empty()) {
        // The viewport spans the whole of the destination, which has the same size as the source
        // here.
        const render::Viewport viewport{0, 0, to.GetWidth(), to.GetHeight(), 0.0f, 1.0f};
        graphics::ProcessPicture(*m_postSettings, *m_postController,
                                 ModelPictureRecord(*m_postSettings->GetTop(), settings), m_context, TargetOf(to),
                                 source->GetColourTextures()[0], nullptr, viewport, render::ViewTransforms{}, 0.0f);
        return;
    }
    if (&from == &to)
        return;
    // Using one rectangle for both sides avoids scaling: 512 x 512 into 300 x 600 copies 300 x 512
    // pixels from the corner at 0, 0.
    const std::int32_t width = std::min(from.GetWidth(), to.GetWidth());
    const std::int32_t height = std::min(from.GetHeight(), to.GetHeight());
    const std::int32_t rect[4] = {0, 0, width, height};
    m_context.BlitRenderTarget(TargetOf(from), TargetOf(to), 0x4000, 0, rect, rect);
}

ModelTargetArea ModelSceneStandIn::PostProcessedArea(const ModelTargetArea& drawn, const ModelTarget& from,
                                                     const ModelTarget& to)
{
    // The copy covers to only when both are the same size; in place it copies nothing.
    if (&from == &to || from.GetWidth() != to.GetWidth() || from.GetHeight() != to.GetHeight())
        return kWholeTargetArea;
    return drawn;
}

bool ModelSceneStandIn::IsReadyToDraw(const graphics::AssetModel& model) { return model.GetLevel() >= 5; }

std::pair<math::Vector3, math::Vector3> ModelSceneStandIn::GetBounds(const graphics::AssetModel& model)
{
    if (bounds)
        return bounds(model);
    // Without a bounds callback each model gets the same cube, 64 units wide and centred on its
    // origin.
    return {{-32.0f, -32.0f, -32.0f}, {32.0f, 32.0f, 32.0f}};
}

void ModelSceneStandIn::Clear(ModelTarget& target)
{
    // Value initialisation makes the colour all zeros; depth is set to 1 in the same call.
    const render::ClearColourValue clear{};
    m_context.Clear(TargetOf(target), &clear, 1, 1.0f, 0, 0x4000 | 0x100);
}

void ModelSceneStandIn::DrawTargetOver(ModelTarget& from, ModelTarget& to)
{
    // The quad is created on first use and kept. If its buffers cannot be made the object is
    // dropped, so this call draws nothing and the next one tries again.
    if (!m_quads) {
        m_quads = std::make_unique<render::QuadGeometry>();
        if (!m_quads->CreateBuffers()) {
            m_quads.reset();
            return;
        }
    }
    // The 2-D renderer's blend mode 1 and its depth state.
    render::DrawState state;
    // When no state library is available, the draw goes ahead with the default pipeline state.
    if (render::RenderStateLibrary* library = render::RenderStateLibrary::Get()) {
        state.GetPipelineState()->m_blend = &library->m_blendStates[2];
        state.GetPipelineState()->m_depthStencil = &library->m_depthStencilStates[6];
    }
    auto* texture = static_cast<render::Texture_OGL*>(const_cast<void*>(from.GetColourTexture()));
    m_quads->DrawTexture(m_context, state, TargetOf(to), texture);
}

// Copies a rectangle of from into the sprite's place on its texture page. Returns false when the
// sprite has no page or slot, or the page has no OGL texture.
bool ModelSceneStandIn::CopyToSprite(ModelTarget& from, std::int32_t x, std::int32_t y, std::int32_t width,
                                     std::int32_t height, const graphics::Sprite& sprite)
{
    if (!sprite.m_page || sprite.m_slot < 0)
        return false;
    // The cast gives null for a page texture of another kind as well as for none, so one check
    // covers both.
    auto* page = dynamic_cast<graphics::SpritePageTexture_OGL*>(sprite.m_page->GetTexture().Get());
    if (!page || !page->GetTexture())
        return false;
    // The slot supplies only the destination corner; the size comes from the caller, who must pass
    // a width and height that fit the slot.
    const auto& rect = sprite.m_page->GetSlot(sprite.m_slot).m_rect;
    m_context.CopyToTexture(TargetOf(from), page->GetTexture().Get(), 0, 0, rect.x, rect.y, x, y, width, height);
    return true;
}

}  // namespace kor::ui
