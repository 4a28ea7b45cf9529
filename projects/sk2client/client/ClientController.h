#pragma once

#include "game/forgeline5/config/VarDomainStorage.h"
#include "hal/input/GamepadState.h"
#include "hal/input/InputState.h"
#include "hal/input/MouseState.h"
#include "hal/input/SwipeRecognizer.h"
#include "hal/input/TouchMouse.h"
#include "hal/input/TouchPair.h"
#include "sk2client/services/GameSubsystem.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kor {

class ContentClientPart;
class SettingsCategory;
class ShellHost;
namespace config {
struct AchievementDefinition;
}
namespace game {
class ClientVarSync;
}

// The achievement progress of one session: one entry per record of the definition manager's
// achievement list, recomputed by the requirement checks whenever an entry is dirty.
struct AchievementProgressTable {
    struct Entry {
        const config::AchievementDefinition* record = nullptr;
        std::uint8_t visited = 0;
        std::int32_t result = 0;
        std::int32_t dirty[2] = {1, 1};
    };
    std::vector<Entry> entries;
    std::int32_t counters[2] = {0, 0};

    // Every entry: result 0, both dirty words 1 (on every main-state change).
    void MarkAllDirty();
};

// The client's game-side controller: runs the game part of every client tick once the game has
// started, drives the main state through 0, 1 and 10, answers a failing content connection, resets
// the session after a language change, listens to main-state changes (boot mode, preload budget,
// rich presence), and owns the client's pointer input (keyboard and mouse state, game pads, touch
// observers), the achievement progress table and the settings category "directlogin" (the stored
// client variables' category "vt-varc" belongs to their layer, which gets OnVarStoreLoaded). Owned
// by the client. Main thread, except the touch callbacks (see there).
class ClientController final : public ControllerPart {
public:
    static constexpr float kTickSeconds = 0.02f;
    static constexpr std::uint64_t kPingIntervalMs = 10'000;
    static constexpr std::int32_t kPingMessage = 60;
    static constexpr std::int32_t kPreloadBudget = 500;
    static constexpr std::int32_t kLoginMusicVolume = 255;
    static constexpr float kNearFarPlane = 9800.0f;
    static constexpr float kFarFarPlane = 15400.0f;
    // Changed client variables taken in one tick at most (a broken store cannot hang the tick).
    static constexpr std::int32_t kMaxVarChangesPerTick = 65536;
    // How long the loading screen shows a content server that could not be reached before the
    // start ends (host clock).
    static constexpr std::uint64_t kContentErrorShowMs = 5000;

    // The completion callback of the stored client variables' category "vt-varc": once the
    // category has loaded, the variable layer restores each stored variable on its first read.
    // Holds only the layer, which owns the category that keeps the callback.
    struct OnVarStoreLoaded {
        game::ClientVarSync* store;
        void operator()(SettingsCategory& category) const;
    };

    // Builds the input objects on the host's input handler, opens the settings category,
    // adds the touch observers (mouse emulator, swipe recogniser, two-finger tracker) and hands the
    // mouse rings to the input reporter when it exists.
    explicit ClientController(ShellHost& host);
    // Removes the observers and callbacks, detaches the mouse rings and closes the categories.
    ~ClientController() override;
    ClientController(const ClientController&) = delete;
    ClientController& operator=(const ClientController&) = delete;

    // The game-side tick (steps beside the implementation).
    void Tick(std::uint32_t tickNumber, std::uint32_t frameNumber, bool lastTickOfFrame) override;
    MouseState* GetMouseInput() override { return &m_mouse; }
    InputState* GetKeyInput() override { return &m_inputState; }
    GamepadState* GetPadInput() override { return &m_pads; }
    // Main-state listener; runs before the new state is stored.
    void OnMainStateChange(std::int32_t oldState, std::int32_t newState) override;

    // True when the content connection is healthy enough for the tick to go on; false when an
    // error stage was shown or an error page opened.
    bool HandleKx5ConnectError();
    // Back to main state 0 with the content store, definitions and interfaces restarted; acts only
    // in main state 10 (the request is cleared in every case).
    void ResetSession();
    void UpdateRichPresence(std::int32_t state);
    // The periodic ping report of main state 30 (message 60).
    void SendPingReport();
    // The draw-distance option: distance class, world, view, fog and far plane.
    void ApplyDrawDistance(std::int32_t level);
    // The language option asks for a session reset with a language-table index.
    void RequestReset(std::int32_t languageIndex);

    // Touch callbacks, on any thread: the work runs on the main thread (at once when already there,
    // else queued). They return true.
    bool OnSwipeGesture(const hal::SwipeRecord& record);
    bool OnTwoFingerGesture(const hal::TouchPairRecord& record);

    // The client's input reset: no button held, both mouse rings emptied, the mouse emulator idle.
    void ResetInput();

    InputState& GetInputState() { return m_inputState; }
    MouseState& GetMouseState() { return m_mouse; }
    GamepadState& GetPadState() { return m_pads; }
    const AchievementProgressTable* GetAchievementTable() const { return m_achievementTable.get(); }
    bool GetMiniMenuVarFlag() const { return m_miniMenuVarFlag; }
    bool GetHudVarFlag() const { return m_hudVarFlag; }
    bool IsResetRequested() const { return m_resetRequested; }
    bool IsRefetchingConfig() const { return m_refetchConfig; }
    bool IsLanguageChanged() const { return m_languageChanged; }
    bool IsPingPending() const { return m_pingPending; }
    SettingsCategory* GetDirectLoginSettings() { return m_directLoginStore.get(); }

    // The server-made variables (domain 6): none until a server message makes them, gone when one
    // deletes them; scripts started meanwhile bind them.
    game::PlainVarStore* GetServerMadeVariables() { return m_serverMadeVariables.get(); }
    // An empty store, in place of one that exists.
    game::PlainVarStore& CreateServerMadeVariables()
    {
        m_serverMadeVariables = std::make_unique<game::PlainVarStore>();
        return *m_serverMadeVariables;
    }
    void DeleteServerMadeVariables() { m_serverMadeVariables.reset(); }

    // The distance class the scene code reads (process-wide; the last ApplyDrawDistance's).
    static std::int32_t GetDistanceClass();

private:
    bool AnswerKx5ConnectError(ContentClientPart& content);
    void EndStartIfContentGaveUp(ContentClientPart& content);
    bool DefinitionsReady();
    void StepPreload(bool definitionsReady);
    void UpdateFrameCaps();
    void ReopenLoadingScreen(std::int32_t stage);
    void BuildAchievementTable();
    void TickGame(std::uint32_t tickNumber, std::uint32_t frameNumber, bool lastTickOfFrame);
    void TickAfterState(std::int32_t state);
    void TickEveryState();
    void TakeVarChanges();

    ShellHost& m_host;
    float m_tickSeconds = kTickSeconds;
    InputState m_inputState;
    MouseState m_mouse;
    GamepadState m_pads;
    hal::SwipeRecognizer::RecordList::Subscriber m_swipeCallback;
    hal::SwipeRecognizer m_swipeRecognizer;
    hal::TouchMouse m_touchMouse;
    hal::TouchPair::RecordList::Subscriber m_twoFingerCallback;
    hal::TouchPair m_touchPair;
    std::unique_ptr<AchievementProgressTable> m_achievementTable;
    // The position the persisted client variables' sending has reached.
    std::uint64_t m_nextPingTime = 0;
    bool m_pingPending = false;
    bool m_resetRequested = false;
    bool m_refetchConfig = false;
    bool m_languageChanged = false;
    std::int32_t m_wantedLanguage = 0;
    bool m_miniMenuVarFlag = false;
    bool m_hudVarFlag = false;
    bool m_windowFocused = false;
    // The host clock when the content client was first seen to have given up; the start is ended once.
    std::optional<std::uint64_t> m_contentGaveUpMs;
    bool m_startEnded = false;
    // "directlogin": user name, lobby and host; the password lives in the credential store.
    std::unique_ptr<SettingsCategory> m_directLoginStore;
    std::unique_ptr<game::PlainVarStore> m_serverMadeVariables;
};

}  // namespace kor
