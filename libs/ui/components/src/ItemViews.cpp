/*
 * Provides two text components that pass their work to outside objects, and an item graphic that
 * caches its amount text and icon state. Registration stores the two outside pointers in
 * file-level variables, and the create functions hand them to each component made afterwards. A
 * component created before registration therefore gets null and does nothing with it.
 */
#include "ui/components/ItemViews.h"

namespace kor::ui {
namespace {

MouseOverSource* g_mouseOverSource = nullptr;
OverlayPlacement* g_overlayPlacement = nullptr;

}  // namespace

void MouseOverText::Draw(DrawContext* context, std::int32_t x, std::int32_t y, float seconds)
{
    if (IsHidden())
        return;
    Text::Draw(context, x, y, seconds);
}

void MouseOverText::UpdateInput()
{
    if (m_source)
        m_source->GetMouseOverText(m_textStyle.text);
}

void OverlayAnchorText::PlaceAt(std::int32_t x, std::int32_t y)
{
    // The overlay goes to the right edge and 12 above the top: x 100, y 50 and width 40 give 140
    // and 38.
    if (m_overlay)
        m_overlay->PlaceOverlay(x + m_width, y - 12);
}

void GraphicItem::SetItem(std::int32_t id, std::int64_t newAmount)
{
    // An unchanged item returns early, so the amount text is not marked for rebuilding.
    if (id == itemId && newAmount == amount)
        return;
    itemId = id;
    amount = newAmount;
    amountDirty = true;
}

void GraphicItem::UpdateAmountText(ItemViewSide& side)
{
    if (!amountDirty)
        return;
    side.GetShortAmountText(itemId, amount, amountMode, amountText);
    amountDirty = false;
}

SpriteLoad GraphicItem::RenderIcon(ItemViewSide& side, std::int32_t width, std::int32_t height)
{
    // A failed icon is not requested again.
    if (icon.state == SpriteLoad::Failed)
        return SpriteLoad::Failed;
    const bool appearance = (icon.flags & ItemIconHolder::kPlayerAppearance) != 0;
    const bool changed = side.RequestItemIcon(icon, itemId, amount, width, height, appearance);
    if (changed && (icon.flags & (ItemIconHolder::kPlayerAppearance | ItemIconHolder::kNoPreload)) == 0)
        side.RecordIconUse(icon.iconKey);
    if (icon.sprite)
        return SpriteLoad::Ready;
    // The state is read anew because the request above was given the holder and may have changed
    // it.
    return icon.state == SpriteLoad::Failed ? SpriteLoad::Failed : SpriteLoad::Pending;
}

kor::shared_ptr<Component> CreateMouseOverText(const ComponentEnvironment&)
{
    return ObjectPool<MouseOverText>::MakeShared(g_mouseOverSource);
}

kor::shared_ptr<Component> CreateOverlayAnchorText(const ComponentEnvironment&)
{
    return ObjectPool<OverlayAnchorText>::MakeShared(g_overlayPlacement);
}

void RegisterItemViewClasses(MouseOverSource* menu, OverlayPlacement* overlay)
{
    g_mouseOverSource = menu;
    g_overlayPlacement = overlay;
    RegisterContentKindClass(1406, &CreateMouseOverText);
    RegisterContentKindClass(1405, &CreateOverlayAnchorText);
}

}  // namespace kor::ui
