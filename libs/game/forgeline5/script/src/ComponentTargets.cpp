#include "game/forgeline5/script/ComponentTargets.h"

#include "ui/components/Graphic.h"
#include "ui/components/Input.h"
#include "ui/components/Shapes.h"
#include "ui/components/Widgets.h"

namespace kor::game {

namespace {

// The field of a component of the class, or null when the component is of another class.
template <class Class, class Field>
Field* ClassField(ui::Component& component, Field Class::*field)
{
    auto* typed = dynamic_cast<Class*>(&component);
    return typed ? &(typed->*field) : nullptr;
}

}  // namespace

// The type code picks the class; the cast confirms it, so a component that only borrows the code
// gets none rather than a wrong cast.
ui::TextStyle* FindTextProperties(ui::Component& component)
{
    switch (component.GetType()) {
    case ui::Text::kTypeCode: return ClassField(component, &ui::Text::m_textStyle);
    case 8: return ClassField(component, &ui::ButtonBase::m_label);
    case 9: return ClassField(component, &ui::CheckBox::m_label);
    case ui::Input::kTypeCode: return ClassField(component, &ui::Input::m_textStyle);
    default: return nullptr;
    }
}

ui::SlicedSprite* FindGraphicProperties(ui::Component& component)
{
    switch (component.GetType()) {
    case ui::Graphic::kTypeCode: return ClassField(component, &ui::Graphic::m_sprite);
    case 8: return ClassField(component, &ui::ButtonBase::m_sprite);
    case 9: return ClassField(component, &ui::CheckBox::m_sprite);
    case ui::Input::kTypeCode: return ClassField(component, &ui::Input::m_background);
    default: return nullptr;
    }
}

void ComponentClassTargets::SetInputText(ui::Component& component, const std::string& text)
{
    if (auto* input = dynamic_cast<ui::Input*>(&component))
        input->SetText(text);
}

}  // namespace kor::game
