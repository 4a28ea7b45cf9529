#include "ui/components/LayerBase.h"

#include <algorithm>

namespace kor::ui {

static_assert(SubIdSlotOf(4095).category == 0 && SubIdSlotOf(4096).category == 1);
static_assert(SubIdSlotOf(kMaxDynamicSubIndex).category == kSubIdCategoryCount - 1);

LayerBase::LayerBase() { m_flags |= kFlagPassThrough; }
LayerBase::~LayerBase() = default;

bool LayerBase::Relayout(bool) { return false; }

const std::vector<ChildEntry>& LayerBase::GetEffectiveStaticOrder() const
{
    return m_staticDrawOrder.empty() ? m_staticChildren : m_staticDrawOrder;
}

const std::vector<ChildEntry>& LayerBase::GetEffectiveDynamicOrder() const
{
    return m_dynamicDrawOrder.empty() ? m_dynamicChildren : m_dynamicDrawOrder;
}

void LayerBase::AddStaticChild(const ChildEntry& entry)
{
    m_staticChildren.push_back(entry);
    MarkLayoutDirty();
}

bool LayerBase::AddDynamicChild(const ChildEntry&, bool) { return false; }
bool LayerBase::RemoveDynamicChild(std::uint16_t) { return false; }

void LayerBase::ClearDynamicChildren()
{
    m_dynamicChildren.clear();
    m_categories.clear();
    m_dynamicDrawOrder.clear();
}

void LayerBase::SendChildToBack(const ChildEntry&) {}
void LayerBase::BringChildToFront(const ChildEntry&) {}
void LayerBase::SetChildHidden(const Component&, std::uint8_t) {}

std::int32_t LayerBase::ClampScroll(std::int32_t position, std::int32_t content, std::int32_t view)
{
    const std::int64_t limit = std::max<std::int64_t>(std::int64_t{content} - view, 0);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(position, 0, limit));
}

void LayerBase::SetScrollPosition(std::int32_t x, std::int32_t y)
{
    const std::int32_t clampedX = ClampScroll(x, m_scrollWidth, m_width);
    const std::int32_t clampedY = ClampScroll(y, m_scrollHeight, m_height);
    if (clampedX == m_scrollX && clampedY == m_scrollY)
        return;
    m_scrollX = clampedX;
    m_scrollY = clampedY;
    MarkLayoutDirty();
}

void LayerBase::SetScrollSize(std::int32_t width, std::int32_t height)
{
    if (width == m_scrollWidth && height == m_scrollHeight)
        return;
    m_scrollWidth = width;
    m_scrollHeight = height;
    m_scrollX = ClampScroll(m_scrollX, m_scrollWidth, m_width);
    m_scrollY = ClampScroll(m_scrollY, m_scrollHeight, m_height);
    MarkLayoutDirty();
}

std::int32_t LayerBase::GetScrollX() const { return ClampScroll(m_scrollX, m_scrollWidth, m_width); }
std::int32_t LayerBase::GetScrollY() const { return ClampScroll(m_scrollY, m_scrollHeight, m_height); }

bool LayerBase::CanAddChild(std::uint8_t) const { return true; }

}  // namespace kor::ui
