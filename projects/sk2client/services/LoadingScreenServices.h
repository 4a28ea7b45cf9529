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

    // What the client controller asks once the game runs. The defaults stand for an owner without
    // these (a page shown is visible and always finished).
    virtual bool IsVisible() { return GetPageKind() != 0; }
    // The screen has done its part (its minimum display time passed) and may close.
    virtual bool IsFinished() { return true; }
    // The error stage of a failing content connection (0 none, 2 connection, 3 out of date, 4 full
    // or expired).
    virtual void SetErrorStage(std::int32_t /*stage*/) {}
    // Draws the screen as the only thing of this frame.
    virtual void Draw() {}
};

class LoadingScreenServices {
public:
    virtual ~LoadingScreenServices() = default;
    virtual std::unique_ptr<LoadingScreen> CreateOwner() = 0;
};

}  // namespace kor
