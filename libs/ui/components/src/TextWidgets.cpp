/*
 * Ties the numeric component classes for inputs, lists and combos to their creation functions, so
 * registration must precede creating them by number.
 */
#include "ui/components/TextWidgets.h"

#include "ui/components/Combo.h"
#include "ui/components/ComponentFactory.h"
#include "ui/components/Input.h"
#include "ui/components/List.h"

namespace kor::ui {

void RegisterTextWidgetClasses()
{
    RegisterComponentClass(13, &CreateInput);
    RegisterComponentClass(16, &CreateList);
    RegisterComponentClass(17, &CreateCombo);
}

}  // namespace kor::ui
