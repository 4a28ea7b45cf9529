#include "game/forgeline5/script/ComponentTargets.h"

#include "ui/components/Graphic.h"
#include "ui/components/Input.h"
#include "ui/components/Shapes.h"
#include "ui/components/Widgets.h"

namespace kor::game {

// The type code picks the class; the cast confirms it, so a component that only borrows the code
// gets none rather than a wrong cast.
ui::TextStyle* FindTextProperties(ui::Component& component)
{
    switch (component.GetType()) {
    case ui::Text::kTypeCode:
        if (auto* text = dynamic_cast<ui::Text*>(&component))
            return &text->m_textStyle;
        return nullptr;
    case 8:
        if (auto* button = dynamic_cast<ui::ButtonBase*>(&component))
            return &button->m_label;
        return nullptr;
    case 9:
        if (auto* check = dynamic_cast<ui::CheckBox*>(&component))
            return &check->m_label;
        return nullptr;
    case ui::Input::kTypeCode:
        if (auto* input = dynamic_cast<ui::Input*>(&component))
            return &input->m_textStyle;
        return nullptr;
    default:
        return nullptr;
    }
}

ui::SlicedSprite* FindGraphicProperties(ui::Component& component)
{
    switch (component.GetType()) {
    case ui::Graphic::kTypeCode:
        if (auto* graphic = dynamic_cast<ui::Graphic*>(&component))
            return &graphic->m_sprite;
        return nullptr;
    case 8:
        if (auto* button = dynamic_cast<ui::ButtonBase*>(&component))
            return &button->m_sprite;
        return nullptr;
    case 9:
        if (auto* check = dynamic_cast<ui::CheckBox*>(&component))
            return &check->m_sprite;
        return nullptr;
    case ui::Input::kTypeCode:
        if (auto* input = dynamic_cast<ui::Input*>(&component))
            return &input->m_background;
        return nullptr;
    default:
        return nullptr;
    }
}

void ComponentClassTargets::SetInputText(ui::Component& component, const std::string& text)
{
    if (auto* input = dynamic_cast<ui::Input*>(&component))
        input->SetText(text);
}

}  // namespace kor::game
