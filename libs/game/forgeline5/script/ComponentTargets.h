#pragma once

#include "game/forgeline5/script/PendingUpdateQueue.h"

namespace kor::game {

// The text properties of a component: a text's style, a button's or check box's label, an input
// field's text style; none for any other class, also when a component borrows one of their type
// codes.
ui::TextStyle* FindTextProperties(ui::Component& component);
// The graphic properties: a graphic's sprite, a button's or check box's sprite, an input field's
// background; none for any other class.
ui::SlicedSprite* FindGraphicProperties(ui::Component& component);

// The pending updates' targets among the component classes: text and graphic properties and the
// input field's text. The facets beyond the components (model, minimap, markers, player, main state,
// acknowledgement) are the owner's. Main thread.
class ComponentClassTargets : public PendingUpdateTargets {
public:
    ui::TextStyle* GetTextFields(ui::Component& component) override { return FindTextProperties(component); }
    ui::SlicedSprite* GetGraphicFields(ui::Component& component) override
    {
        return FindGraphicProperties(component);
    }
    // Through the field's own setter (caret, selection and result cleared); a component that is not
    // an input field keeps its text.
    void SetInputText(ui::Component& component, const std::string& text) override;
};

}  // namespace kor::game
