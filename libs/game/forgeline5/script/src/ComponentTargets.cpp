#include "game/forgeline5/script/ComponentTargets.h"

#include "ui/components/Graphic.h"
#include "ui/components/Input.h"
#include "ui/components/Shapes.h"

namespace kor::game {

// The server sets texts and graphics of these kinds only; the class's own part 0 answers (none for
// a component that only borrows one of their type codes).
ui::TextStyle* FindTextProperties(ui::Component& component)
{
    switch (component.GetType()) {
    case ui::Text::kTypeCode:
    case 8:
    case 9:
    case ui::Input::kTypeCode: return component.GetTextPart(0);
    default: return nullptr;
    }
}

ui::SlicedSprite* FindGraphicProperties(ui::Component& component)
{
    switch (component.GetType()) {
    case ui::Graphic::kTypeCode:
    case 8:
    case 9:
    case ui::Input::kTypeCode: return component.GetSpritePart(0);
    default: return nullptr;
    }
}

void ComponentClassTargets::SetInputText(ui::Component& component, const std::string& text)
{
    if (auto* input = dynamic_cast<ui::Input*>(&component))
        input->SetText(text);
}

}  // namespace kor::game
