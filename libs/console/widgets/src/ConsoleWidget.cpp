#include "console/widgets/ConsoleWidget.h"

#include "console/widgets/ConsolePanel.h"

namespace kor::ui {

void ConsoleWidget::Draw(std::int32_t x, std::int32_t y)
{
    const kor::shared_ptr<ConsolePanel> panel = m_panel.Lock();
    DrawIn(panel.Get(), x, y);
}

bool ConsoleWidget::Measure(std::int32_t& width, std::int32_t& height)
{
    const kor::shared_ptr<ConsolePanel> panel = m_panel.Lock();
    return MeasureIn(panel.Get(), width, height);
}

void ConsoleWidget::OnShown() { PostEvent({SharedFromThis(), kWidgetShown}); }

void ConsoleWidget::InvalidateLayout()
{
    m_rect = {};
    m_width = 0;
    m_height = 0;
}

const std::string& ConsoleWidget::GetSelectedText() const
{
    static const std::string kEmpty;
    return kEmpty;
}

void ConsoleWidget::PostEvent(const ConsoleWidgetEvent& event)
{
    if (!m_callback)
        return;
    const kor::shared_ptr<ConsolePanel> panel = m_panel.Lock();
    if (!panel)
        return;
    // Weak references only: a pop-up closed before the task runs takes its pending events with it,
    // and the callback never sees a widget its owner has already let go.
    panel->Post([callback = m_callback, self = WeakFromThis(), sender = kor::weak_ptr<ConsoleWidget>(event.sender),
                 code = event.code] {
        const kor::shared_ptr<ConsoleWidget> alive = self.Lock();
        kor::shared_ptr<ConsoleWidget> from = sender.Lock();
        if (!alive || !from)
            return;
        callback(ConsoleWidgetEvent{std::move(from), code});
    });
}

void ConsoleWidget::PlaceAt(std::int32_t x, std::int32_t y)
{
    m_rect.left = x + m_offsetX;
    m_rect.top = y + m_offsetY;
    m_rect.right = m_rect.left + m_width;
    m_rect.bottom = m_rect.top + m_height;
}

}  // namespace kor::ui
