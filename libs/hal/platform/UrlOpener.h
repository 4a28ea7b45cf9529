#pragma once

#include <string>

namespace kor::hal {

// Hands url to the desktop's opener ("xdg-open", found on PATH) as its one argument, never through
// a shell; the opener is reaped on a thread of its own, since it may live as long as the browser.
// False when the url is empty or starts with "-" (it would read as an option), or the opener cannot
// be started. Callers check the address first. Any thread.
bool OpenWithDesktop(const std::string& url);

}  // namespace kor::hal
