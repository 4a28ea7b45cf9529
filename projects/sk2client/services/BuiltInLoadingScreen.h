#pragma once

#include "sk2client/services/LoadingScreenServices.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace kor {

class ContentStoreServices;

namespace ui {
class LoadingScreenDevice;
}

// What the built-in loading screen reads of the client: the frame clock and the interface language.
struct BuiltInLoadingScreenSetup {
    std::function<std::uint64_t()> clockMs;
    std::function<std::int32_t()> language;
};

// The client's loading-screen owner as the built-in screen: pages of kinds 4 and 5 are screens,
// kinds 1 to 3 only pages (the screen there is stays, its pictures are not reloaded); Update and
// Draw each draw a frame of the screen's own. device must outlive the owner. Main thread.
std::unique_ptr<LoadingScreen> MakeBuiltInLoadingScreen(ui::LoadingScreenDevice& device,
                                                        BuiltInLoadingScreenSetup setup);

// The program's loading screens: on the render device's back buffer, the language from the "Config"
// settings of content.
std::unique_ptr<LoadingScreenServices> MakeBuiltInLoadingScreenServices(ContentStoreServices& content);

}  // namespace kor
