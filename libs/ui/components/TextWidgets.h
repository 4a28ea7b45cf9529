#pragma once

namespace kor::ui {

// Installs the creators of the input field, the list and the combo box (type bytes 13, 16, 17).
// Their creators find the interface manager's WidgetHost beside the layout host.
void RegisterTextWidgetClasses();

}  // namespace kor::ui
