#pragma once

#include "sk2client/app/LaunchSettings.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace kor {

// The client's loading-screen owner: its current page (kind and reported state), the page change,
// the progress, the configuration status and the per-tick update. Main thread.
class LoadingScreen {
public:
    virtual ~LoadingScreen() = default;
    // The current page's kind; 0 without a page.
    virtual std::int32_t GetPageKind() = 0;
    // The state the current page reports now; nothing without a page.
    virtual std::optional<std::int32_t> GetPageState() = 0;
    // Runs the current page's step (boot state 1 to 4); nothing without a page.
    virtual std::optional<std::int32_t> StepPage(const LaunchSettings& settings) = 0;
    // Unsubscribes the current page from the default input handler, stops and hides it, and marks
    // the owner for a page change.
    virtual void DropPage() = 0;
    // Shows the page of a kind with a value (creating or switching the page object).
    virtual void Show(std::int32_t kind, std::int32_t value) = 0;
    virtual void SetProgress(float progress) = 0;
    // 2 the page fetch failed, 3 the client is out of date.
    virtual void SetConfigStatus(std::int32_t status) = 0;
    virtual void SetMinimumDisplayTime(float seconds) = 0;
    virtual void Update() = 0;
};

class LoadingScreenServices {
public:
    virtual ~LoadingScreenServices() = default;
    virtual std::unique_ptr<LoadingScreen> CreateOwner() = 0;
};

}  // namespace kor
