#pragma once

#include "sk2client/launcher/protocol/LauncherMessages.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kor::launcher {

// The transport under a session: the launcher pipe (ClientPipe), or a test's stand-in.
class LauncherLink {
public:
    // Any thread. Sends the writer's written bytes as one frame; false when it could not.
    virtual bool SendFrame(const io::ByteWriter& message) = 0;
    // Any thread. Ends the connection; the transport reports its end to the session (OnClosed).
    virtual void CloseLink() = 0;

protected:
    ~LauncherLink() = default;
};

// One entry of the launcher's window menu: an empty label is a separator. command is the entry's
// action (main thread); empty for separators.
struct LauncherMenuEntry {
    std::string label;
    std::function<void()> command;
};
struct LauncherMenu {
    std::string title;
    std::vector<LauncherMenuEntry> entries;
};

// Window fields the launcher's hello reply sets (each only when the reply carries it).
struct LauncherWindowFields {
    std::optional<std::string> title;  // also: the window starts hidden at the stored placement
    std::optional<std::array<std::uint16_t, 4>> reservedValues;
    std::optional<std::int32_t> clientWidth;
    std::optional<std::int32_t> clientHeight;
    std::optional<std::vector<std::uint8_t>> placement;  // a 34-byte record
};

// What the session asks of the client. Operations marked "main thread" are only called there,
// through PostToMainThread; the rest may come from the connection's threads.
class LauncherHost {
public:
    // Any thread. Runs task on the main thread later, without waiting for it.
    virtual void PostToMainThread(std::function<void()> task) = 0;
    // Main thread. Stops the client (before it runs: cancels start-up).
    virtual void StopClient() = 0;
    // Main thread. The launcher named folders; true when they were taken (unsafe folders are not).
    virtual bool ApplyLauncherFolders(const LauncherFolders& folders) = 0;
    // Main thread. The hello reply's preference start flag and window fields.
    virtual void SetPreferencesStart(bool start) = 0;
    virtual void ApplyWindowFields(const LauncherWindowFields& fields) = 0;
    // Main thread. Message 31: show (when asked, at the pending placement) and bring forward.
    virtual void BringForward(bool show) = 0;
    // Main thread. Whether a window menu may be installed, and installing it.
    virtual bool CanInstallMenu() = 0;
    virtual void InstallMenu(LauncherMenu menu) = 0;
    // Any thread. The settings stores' sizes in the cache folder (plus the disk cache) and in the
    // user folder, in bytes.
    virtual std::uint64_t GetCacheFolderBytes() = 0;
    virtual std::uint64_t GetUserFolderBytes() = 0;
    // Any thread. A message from the launcher that was refused or could not be read.
    virtual void OnLauncherProblem(const std::string& text) = 0;

protected:
    ~LauncherHost() = default;
};

// The client's side of the launcher protocol over a link: connection state, the hello, message
// dispatch and the client's messages. The session is held by shared handle: work it queues for the
// main thread holds a weak handle and does nothing once the session is gone.
//
// Threads: OnConnected, OnClosed, OnConnectFailed and Dispatch come from the link's threads;
// state changes asked by the launcher are applied on the main thread; senders may call from any
// thread.
class LauncherSession : public std::enable_shared_from_this<LauncherSession> {
public:
    enum State : std::int32_t { kClosed = 0, kHelloSent = 1, kReady = 2, kFailed = 3 };

    LauncherSession(LauncherLink* link, LauncherHost* host);
    LauncherSession(const LauncherSession&) = delete;
    LauncherSession& operator=(const LauncherSession&) = delete;

    // Any thread. The link goes away: nothing is sent afterwards.
    void Detach();

    void OnConnected();
    void OnClosed();
    void OnConnectFailed();
    // One message (header and body) from the launcher, on the link's read thread.
    void Dispatch(io::ByteReader& message);

    // Senders. Any thread; false when the message was not sent.
    bool SendProgress(float progress);       // 13, only when it differs from the last one sent
    bool SendShutdownStage(std::uint8_t stage);  // 22, only when it differs from the last one
    bool SendShutdown();                     // 12
    bool SendReportFiled(bool crash);        // 24
    bool SendWindowPlacement(std::int32_t centreX, std::int32_t centreY, const std::vector<std::uint8_t>& record);
    bool SendCloseRequested();               // 32
    bool SendMenuRemoved();                  // 4
    bool SendMenuRestored();                 // 5
    bool SendFileMoving(std::string_view source, std::string_view destination);  // 17
    bool SendFileMoved(std::int32_t crtError, std::int32_t systemError, std::string_view source,
                       std::string_view destination);                            // 18
    // Sends a written message as it is.
    bool Send(const io::ByteWriter& message);

    // Main thread. Sends 3 and installs the window menu; once per session.
    void OnClientReady();

    std::int32_t GetState() const { return m_state.load(std::memory_order_acquire); }
    std::int32_t GetLauncherVersion() const { return m_launcherVersion.load(std::memory_order_acquire); }
    std::int32_t GetMovedItemCount() const { return m_movedItems.load(std::memory_order_acquire); }
    void ResetMovedItemCount() { m_movedItems.store(0, std::memory_order_release); }
    std::int32_t GetSecondCounter() const { return 0; }
    // Main thread.
    const std::array<std::string, 5>& GetCaptions() const { return m_captions; }

private:
    void HandleHelloReply(io::ByteReader& reader, std::uint16_t messageVersion);
    void HandleFolders(io::ByteReader& reader);
    void RequestStop();
    void Problem(const std::string& text);
    void PostSelf(std::function<void(LauncherSession&)> task);
    LauncherMenu BuildMenu();

    std::mutex m_linkMutex;  // guards m_link against Detach
    LauncherLink* m_link;
    LauncherHost* m_host;
    std::atomic<std::int32_t> m_state{kClosed};
    std::atomic<std::int32_t> m_launcherVersion{-1};
    std::atomic<std::int32_t> m_movedItems{0};
    std::atomic<bool> m_refused{false};
    std::mutex m_lastMutex;  // guards the last values sent
    float m_lastProgress = -1.0f;
    std::int32_t m_lastStage = -1;
    // Main thread.
    std::array<std::string, 5> m_captions;
    bool m_readySent = false;
};

}  // namespace kor::launcher
