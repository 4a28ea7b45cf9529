// Item icons. Render: key and atlas lookup, model builds, the link layer of template items, the
// targets, lighting and features, the layers, the copy into the atlas. RenderItem: the icon camera
// (item angles in 2048 units a turn, zoom x 4, the fixed icon projection), the forward pass and
// the outline-and-shadow post-process.
#include "game/forgeline5/config/icons/ItemIconRenderer.h"

#include "graphics/models/Model.h"
#include "graphics/shaders/Feature.h"
#include "graphics/ui/sprites/SpriteCache.h"
#include "graphics/ui/sprites/SpritePage.h"

#include <algorithm>
#include <cmath>

namespace kor::config {

using graphics::Feature;

const LoadResult& ItemListIconSource::GetVariant(std::int32_t itemId, std::int64_t amount, const ItemType*& variant)
{
    variant = nullptr;
    const LoadResult* status = nullptr;
    const shared_ptr<ItemType>& item = m_items.Get(itemId, &status);
    // A missing item is Pending only while the list's own status says so; a null status or another
    // answer counts as Failed.
    if (!item)
        return status && status->IsPending() ? LoadResult::Pending() : LoadResult::Failed();
    variant = item->GetStackVariant(amount);
    // A null variant of an item that is loaded answers Pending, not Failed, so an icon asked for
    // again can still come.
    return variant ? LoadResult::Ready() : LoadResult::Pending();
}

const LoadResult& ItemListIconSource::BuildModel(const ItemType& item, util::AsyncModel& slot, bool throughOwner)
{
    return BuildItemModel(item, m_context, slot, throughOwner ? m_owner : nullptr);
}

std::uint64_t ItemIconKey(std::int32_t variantId, std::uint8_t outlineMode, bool throughOwner, bool direct,
                          std::uint32_t shadowColour)
{
    // Wider outline or colour values would set the owner and direct bits, or bits the stored preload
    // list drops.
    std::uint64_t key = static_cast<std::uint64_t>(static_cast<std::int64_t>(variantId));
    // Id 0 still gives a nonzero key, 0x20000. Id 50 with outline 2 gives 0x32 | 0x20000 | 0x80000
    // = 0xA0032. Id -1 sign-extends to all ones, so its key is the same whatever the other fields
    // hold. Ids must stay below 0x20000 to keep clear of the bits above them.
    if (variantId != -1)
        key |= 0x20000;
    key |= static_cast<std::uint64_t>(outlineMode & 0x3u) << 18;
    if (throughOwner)
        key |= 0x100000;
    if (direct)
        key |= 0x200000;
    key |= static_cast<std::uint64_t>(shadowColour & 0xFFFFFFu) << 22;
    return key;
}

namespace {

// Whether the record is still the one in its page slot under the key (an expired or released slot
// drops or replaces it there).
bool IsPlacedInAtlas(const graphics::Sprite* sprite, std::uint64_t key)
{
    // The key is compared before the page is looked at, so a record that now carries another key
    // is turned down early.
    if (!sprite || sprite->m_key != key || !sprite->m_page)
        return false;
    const graphics::SpritePage& page = *sprite->m_page;
    // The slot number is checked against the page before it is used as an index. The test is on
    // the record's identity: a new record in the slot under the same key does not count as the
    // held one.
    return sprite->m_slot >= 0 && sprite->m_slot < page.GetSlotCount() &&
           page.GetSlotSprite(sprite->m_slot).Get() == sprite;
}

// Three features are forced on and the others listed are forced off, so an icon does not vary with
// the scene's own settings for them. Render applies the list around its draws and undoes it
// afterwards.
std::vector<ui::FeatureOverride> IconFeatureOverrides()
{
    const auto f = [](Feature feature, bool on) { return ui::FeatureOverride{static_cast<std::uint32_t>(feature), on}; };
    return {f(Feature::SUNLIGHT_DIRECT_LIGHTING, true), f(Feature::GAMMA_CORRECT_INPUTS, true),
            f(Feature::GOURAUD_SHADING, true),           f(Feature::GLOBAL_ENVIRONMENTMAPPING, false),
            f(Feature::LIGHT_SCATTERING, false),         f(Feature::VOLUMETRIC_SCATTERING, false),
            f(Feature::FOG_DISTANCE, false),             f(Feature::SSAO, false),
            f(Feature::SUNLIGHT_SHADOWS, false),         f(Feature::POINT_LIGHT_SHADOWS, false),
            f(Feature::IRRADIANCE_LIGHTING, false),      f(Feature::REFLECTION, false),
            f(Feature::REFRACTION, false),               f(Feature::SPECULAR_LIGHTING, false),
            f(Feature::TEXTURE_ALBEDO_GLOBAL, false),    f(Feature::CAUSTICS, false),
            f(Feature::TRANSITIONS, false),              f(Feature::SKYBOX_TEXTURE_VISIBLE, false),
            f(Feature::SKYBOX_LIGHT_SCATTERING, false),  f(Feature::STIPPLE_CLIP_PLANE_FADE, false),
            f(Feature::STIPPLE_TRANSPARENCY_CUTOUT, false), f(Feature::POINT_LIGHTING, false)};
}

// The link of the first template pair present, in the order A, D, B, C; composited for A and D.
struct LinkLayer {
    std::uint16_t link = ItemType::kNone;
    bool composited = false;
};

LinkLayer FindLinkLayer(const ItemType& item)
{
    // The order carries meaning: the first two entries are the composited ones, which the index
    // test below relies on. An item with both D and B set uses D's link and ignores B.
    const std::pair<std::uint16_t, std::uint16_t> pairs[] = {
        {item.templateA, item.linkA}, {item.templateD, item.linkD}, {item.templateB, item.linkB},
        {item.templateC, item.linkC}};
    for (std::size_t i = 0; i < 4; ++i) {
        // The template decides, not the link. A pair whose template is set but whose link is kNone
        // ends the search, and Render then draws no link layer.
        if (pairs[i].first != ItemType::kNone)
            return {pairs[i].second, i < 2};
    }
    return {};
}

}  // namespace

bool ItemIconRenderer::IsModelReady(const util::AsyncModel& slot)
{
    if (!slot.resource || !m_owner.seam)
        return false;
    // The level is tested for equality, so a resource at another level is not ready. Render asks
    // this before it touches targets or state.
    return slot.resource->GetLevel() == 5 && m_owner.seam->IsReadyToDraw(*slot.resource);
}

bool ItemIconRenderer::EnsureTarget(std::int32_t index, std::int32_t width, std::int32_t height)
{
    if (index < 0 || index >= 4 || width <= 0 || height <= 0 || !m_owner.pool)
        return false;
    shared_ptr<ui::ModelTarget>& target = m_owner.iconTargets[static_cast<std::size_t>(index)];
    // Sizes round up separately: 38 x 34 asks for 64 x 64.
    std::int32_t w = ui::NextPowerOfTwo(width);
    std::int32_t h = ui::NextPowerOfTwo(height);
    if (target) {
        if (target->GetWidth() >= width && target->GetHeight() >= height)
            return true;
        // The new target never shrinks in either direction. A 128 x 32 target asked for 10 x 40
        // becomes 128 x 64, so callers with different shapes do not keep replacing each other's
        // target.
        w = std::max(w, target->GetWidth());
        h = std::max(h, target->GetHeight());
        // The old target goes back to the pool first. When the pool then gives none, the index is
        // left empty and the next call starts afresh. References to the old target must not be
        // used after this.
        m_owner.pool->Release(target);
    }
    target = m_owner.pool->Acquire({"ObjectSprite" + std::to_string(index), w, h, ui::kFormatRgba8, 1, true});
    return static_cast<bool>(target);
}

math::Matrix4 ItemIconRenderer::IconView(const ItemType& item, float top, std::uint8_t outlineMode, bool scaleDown)
{
    double zoom = item.zoom;
    // scaleDown wins over the outline mode, and mode 1 leaves the distance alone. Zoom 1000 gives
    // 4000 plain, 4 x 1080 = 4320 for mode 2 and 4 x 1500 = 6000 scaled down. The zoom is cut to a
    // whole number before the factor 4.
    if (scaleDown)
        zoom *= 1.5;
    else if (outlineMode >= 2)
        zoom *= 1.08;
    const auto distance = static_cast<float>(4 * static_cast<std::int32_t>(zoom));
    math::Matrix4 m;
    // The factor 8 turns 2048 units a turn into 16384, the scale handed to ModelAngleRadians.
    m = ui::RotateZ(m, ui::ModelAngleRadians(8 * item.angleZ));
    m = ui::RotateY(m, ui::ModelAngleRadians(8 * item.angleY));
    // The offsets go in between the turns, so the X turn below tilts them with the model. With
    // offsetX 2, offsetY 3 and top 40, x moves by 4 x 2 - 6 = 2 and y by -(20 + 12) = -32.
    m.m[3][0] += static_cast<float>(4 * item.offsetX - 6);
    m.m[3][1] += -(top / 2.0f + static_cast<float>(4 * item.offsetY));
    m.m[3][2] += static_cast<float>(4 * item.offsetY);
    // (x, y cos + z sin, -y sin + z cos): the right-handed turn by minus the angle.
    m = ui::RotateX(m, -ui::ModelAngleRadians(8 * item.angleX));
    // Added after the last turn, so the distance runs straight along the view axis; added earlier,
    // it would be swung round with the model.
    m.m[3][2] += distance;
    return m;
}

// Clip w is the view depth, so depth maps to -1 at near and 1 at far; the two must differ. The
// scales are 1024 / 36 and 1024 / 32. The -1/9 term moves the picture left by the same amount at
// every depth: 2 pixels of a 36-pixel icon.
math::Matrix4 ItemIconRenderer::IconProjection(float near, float far)
{
    math::Matrix4 p;
    p.SetGroup(0, {1024.0f / 36.0f, 0.0f, 0.0f, 0.0f});
    p.SetGroup(1, {0.0f, 32.0f, 0.0f, 0.0f});
    p.SetGroup(2, {-1.0f / 9.0f, 0.0f, (far + near) / (far - near), 1.0f});
    p.SetGroup(3, {0.0f, 0.0f, 2.0f * far * near / (near - far), 0.0f});
    return p;
}

bool ItemIconRenderer::RenderItem(const ItemType& item, util::AsyncModel& slot, std::int32_t width,
                                  std::int32_t height, std::uint8_t outlineMode, std::uint32_t colour, bool scaleDown,
                                  ui::ModelTarget& target, bool postProcess)
{
    if (!slot.resource || !m_owner.seam)
        return false;
    // The slot may let the model go before the recorded frame has drawn it.
    graphics::RetainModelForFrame(slot.resource);
    ui::ModelRenderSeam& seam = *m_owner.seam;
    graphics::AssetModel& model = *slot.resource;
    const auto bounds = seam.GetBounds(model);
    const math::Matrix4 view = IconView(item, bounds.second.y, outlineMode, scaleDown);
    const auto [zmin, zmax] = ui::TransformedDepth(bounds, view);
    // The depth range hugs the model with 10 units to spare: depths 3950 to 4050 give 3940 and
    // 4060. The floor of 0.1 keeps the near plane in front of the camera when the model reaches
    // it.
    const float near = std::max(0.1f, zmin - 10.0f);
    const float far = zmax + 10.0f;

    ui::ModelSceneDraw draw;
    draw.models.emplace_back(&model, math::Matrix4{});
    draw.view = view;
    draw.projection = IconProjection(near, far);
    draw.width = width;
    draw.height = height;
    // Nothing is cleared here, because Render has cleared the target already and a link drawn
    // underneath must survive the item's own draw.
    draw.clearMask = 0;
    seam.RenderItem(target, draw);

    if (postProcess) {
        auto& stack = m_owner.state.postProcessStack;
        // Starting from the top record keeps every field not set below as the surrounding scene
        // has it. The push and the pop must stay paired, since the stack belongs to the shared
        // render state.
        ui::PostProcessRecord record = stack.empty() ? ui::PostProcessRecord{} : stack.back();
        // Render's colour for the main item is never 0, so its pass is enabled even with outline
        // mode 0.
        record.outlineEnabled = outlineMode != 0 || colour != 0;
        record.outlineMode = outlineMode;
        record.outlineConstant = 1;
        record.outlineColour = colour;
        record.exposureKey = {1.0f, 0};
        record.maximumAutoExposure = {1.5f, 0};
        record.toneMapping = false;
        record.bloom = false;
        record.colourCorrection = false;
        record.fxaa = false;
        record.srgbOutput = true;
        record.cubeMap = false;
        record.depthOfField = false;
        stack.push_back(record);
        seam.PostProcess(record, target, target);
        stack.pop_back();
    }
    // The model is drawn either way; false tells Render that the picture lacks textures and must
    // not be kept.
    return seam.AreGroupTexturesReady(model);
}

const LoadResult& ItemIconRenderer::Render(util::AsyncModel& mainSlot, util::AsyncModel& linkSlot,
                                           ItemIconSettings& settings, std::int32_t itemId, std::int64_t amount,
                                           IconItemSource& items, bool cacheOwner, std::int32_t width,
                                           std::int32_t height, bool& changed)
{
    changed = false;
    // The top byte is filled and the lowest bit set, so 0x102030 becomes 0xFF102031 and a shadow
    // colour of 0 is still nonzero.
    const std::uint32_t colour = settings.shadowColour | 0xFF000001u;
    const bool throughOwner = (settings.flags & ItemIconSettings::kThroughOwner) && cacheOwner;
    const bool direct = (settings.flags & ItemIconSettings::kDirect) != 0;

    const ItemType* variant = nullptr;
    const LoadResult& found = items.GetVariant(itemId, amount, variant);
    if (!found.IsReady() || !variant)
        return found.IsPending() ? LoadResult::Pending() : LoadResult::Failed();

    const std::uint64_t key =
        ItemIconKey(variant->GetId(), settings.outlineMode, throughOwner, direct, settings.shadowColour);
    // The icon asked for every frame is the one held: while it still stands in its atlas slot the
    // cache's look-up would find just that record, so neither the look-up nor a handle copy is needed.
    if (!direct && key == settings.lastKey && IsPlacedInAtlas(settings.sprite.Get(), key))
        return LoadResult::Ready();
    if (key != 0) {
        graphics::SpriteRef sprite;
        if (!direct && m_sprites)
            sprite = m_sprites->GetSprite(key, {}, 2);
        const bool found = static_cast<bool>(sprite);
        // An atlas icon changes the settings only once its sprite exists, so the old one stays
        // shown while the new one loads. A direct icon records its key at once, reporting changed
        // on the first call even if that call ends Pending, and drops any sprite held before.
        if (found || direct) {
            changed = key != settings.lastKey;
            settings.lastKey = key;
            // The icon asked for every frame is the one held: no handle changes hands then.
            if (settings.sprite.Get() != sprite.Get())
                settings.sprite = std::move(sprite);
        }
        if (found)
            return LoadResult::Ready();
    }

    const LoadResult& built = items.BuildModel(*variant, mainSlot, throughOwner);
    if (!built.IsReady())
        return built;
    // The answer is held back until after the link's build, so both models load side by side
    // instead of one after the other.
    bool ready = IsModelReady(mainSlot);

    const LinkLayer layer = FindLinkLayer(*variant);
    const ItemType* link = nullptr;
    if (layer.link != ItemType::kNone) {
        // The link is looked up with the same amount, so it may resolve to its own stack variant.
        // A link that fails makes the whole icon fail.
        const LoadResult& linkFound = items.GetVariant(layer.link, amount, link);
        if (!linkFound.IsReady() || !link)
            return linkFound.IsPending() ? LoadResult::Pending() : LoadResult::Failed();
        const LoadResult& linkBuilt = items.BuildModel(*link, linkSlot, throughOwner);
        if (!linkBuilt.IsReady())
            return linkBuilt;
        ready = ready && IsModelReady(linkSlot);
    }
    if (!ready)
        return LoadResult::Pending();

    // A direct icon without an area has no target to go into.
    if (direct && (width <= 0 || height <= 0))
        return LoadResult::Failed();
    ui::ModelCanvas* canvas = m_owner.canvas;
    if (!canvas || !m_owner.seam)
        return LoadResult::Pending();
    // Drawing already queued on the canvas has to go out before its size and output mode change
    // below.
    canvas->Flush();
    const std::int32_t w = direct ? width : kIconWidth;
    const std::int32_t h = direct ? height : kIconHeight;
    const std::uint8_t outline = direct ? 0 : settings.outlineMode;
    const std::int32_t base = direct ? 2 : 0;
    // The extra 2 leaves a pixel free on each side, so 36 x 32 needs 38 x 34. Both targets are
    // made even without a link, and before any state changes, so this return has nothing to
    // restore.
    if (!EnsureTarget(base, w + 2, h + 2) || !EnsureTarget(base + 1, w + 2, h + 2))
        return LoadResult::Pending();
    ui::ModelTarget& target = *m_owner.iconTargets[static_cast<std::size_t>(base)];
    ui::ModelTarget& linkTarget = *m_owner.iconTargets[static_cast<std::size_t>(base + 1)];

    // From here to the restoring lines there must be no early return: a failed draw only clears
    // ok, so the viewport, canvas, sun and features are put back on each path.
    const ui::ModelViewport savedViewport = m_owner.viewport;
    const std::int32_t savedWidth = canvas->GetTargetWidth();
    const std::int32_t savedHeight = canvas->GetTargetHeight();
    const std::int32_t savedMode = canvas->GetOutputMode();
    m_owner.viewport = {1, 1, w + 1, h + 1};
    canvas->SetTargetSize(kIconWidth, kIconHeight, 2);
    m_owner.seam->Clear(target);

    ui::ModelRenderState& state = m_owner.state;
    const ui::SunLight savedSun = state.sun;
    state.sun.colourA = {1.0f, 1.0f, 1.0f};
    state.sun.colourB = {1.25f, 1.25f, 1.25f};
    math::Vector3 direction{50.0f, -10.0f, 50.0f};
    direction.Normalise();
    state.sun.direction = direction;
    ui::FeatureOverrides features;
    features.Apply(state.features, IconFeatureOverrides());

    bool ok = true;
    // An underlying link goes into the item's target without a pass of its own; the item's
    // post-process then treats both as one shape.
    if (link && !layer.composited)
        ok = RenderItem(*link, linkSlot, w, h, outline, colour, false, target, false);
    if (ok)
        ok = RenderItem(*variant, mainSlot, w, h, outline, colour, false, target, true);
    // A composited link gets its own target and pass, so its outline is not merged with the
    // item's. At 1.5 times the distance it appears about two thirds as large.
    if (ok && link && layer.composited) {
        m_owner.seam->Clear(linkTarget);
        ok = RenderItem(*link, linkSlot, w, h, 1, 0, true, linkTarget, true);
        m_owner.seam->DrawTargetOver(linkTarget, target);
    }
    features.Undo();
    state.sun = savedSun;

    m_owner.viewport = savedViewport;
    canvas->SetTargetSize(savedWidth, savedHeight, savedMode);
    if (!ok)
        return LoadResult::Pending();
    if (direct)
        return LoadResult::Ready();

    if (!m_sprites)
        return LoadResult::Pending();
    const graphics::SpriteRef region = m_sprites->GetSpriteRegion(key, w, h);
    // The render put the icon at (1, 1) of its target.
    if (!region || !m_owner.seam->CopyToSprite(target, 1, 1, w, h, *region))
        return LoadResult::Pending();
    // Compared before lastKey is overwritten. An icon rendered again because the atlas let it go
    // has the same key and does not report a change.
    changed = changed || key != settings.lastKey;
    settings.sprite = m_sprites->GetSprite(key, {}, 2);
    settings.lastKey = key;
    // Only success lets the models go. After a Pending answer they stay in the slots, so the next
    // call can draw again.
    mainSlot.Reset();
    linkSlot.Reset();
    return LoadResult::Ready();
}

}  // namespace kor::config
