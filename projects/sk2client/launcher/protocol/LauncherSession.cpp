/*
 * Runs the client's side of the launcher conversation: it sends the hello, judges the reply, then
 * acts on incoming messages and sends the client's own. Dispatch decodes on its caller's thread,
 * while folder, window and caption changes are queued to the main thread. m_state goes to hello
 * sent, then to ready, failed or closed, and messages other than the hello reply are acted on only
 * when it is ready. m_linkMutex guards the link pointer, which Detach clears.
 */
#include "sk2client/launcher/protocol/LauncherSession.h"

#include <cmath>
#include <cstdio>

namespace kor::launcher {

LauncherSession::LauncherSession(LauncherLink* link, LauncherHost* host) : m_link(link), m_host(host) {}

void LauncherSession::Detach()
{
    // Waits for a send in progress, which holds the same mutex. Once this returns, the session
    // makes no further call into the link, so the link may then be destroyed.
    std::lock_guard lock(m_linkMutex);
    m_link = nullptr;
}

bool LauncherSession::Send(const io::ByteWriter& message)
{
    // The lock is held through SendFrame, so frames from several threads go out one at a time. The
    // result is false for a detached link, a failed writer or a frame the link did not take.
    std::lock_guard lock(m_linkMutex);
    return m_link && !message.HasFailed() && m_link->SendFrame(message);
}

void LauncherSession::PostSelf(std::function<void(LauncherSession&)> task)
{
    // A task still queued when the session is destroyed finds no owner and does nothing. The
    // session must be owned by a shared_ptr, or weak_from_this is empty and the tasks are dropped.
    std::weak_ptr<LauncherSession> weak = weak_from_this();
    m_host->PostToMainThread([weak = std::move(weak), task = std::move(task)] {
        if (std::shared_ptr<LauncherSession> self = weak.lock())
            task(*self);
    });
}

// The stop goes to the main thread without waiting for it: the connection's threads never block
// on the thread that may be destroying the connection.
void LauncherSession::RequestStop()
{
    // The task captures the host and not the session, so the stop still runs if the session is
    // gone by then. The host must outlive its queued tasks.
    LauncherHost* host = m_host;
    host->PostToMainThread([host] { host->StopClient(); });
}

void LauncherSession::Problem(const std::string& text) { m_host->OnLauncherProblem(text); }

void LauncherSession::OnConnected()
{
    // Set before the hello leaves: the reply may arrive before Send returns.
    m_state.store(kHelloSent, std::memory_order_release);
    io::ByteWriter hello = BeginMessage(kHello, kHelloVersion, 2);
    hello.WriteUInt16(kHelloValue);
    Send(hello);
}

void LauncherSession::OnClosed()
{
    // A refused launcher keeps the failed state, so that start-up ends at once.
    if (!m_refused.load(std::memory_order_acquire))
        m_state.store(kClosed, std::memory_order_release);
    RequestStop();
}

void LauncherSession::OnConnectFailed()
{
    // The stop is queued before the state turns failed: whoever waits for that state runs the
    // main-thread queue after it and so always sees the stop.
    RequestStop();
    m_state.store(kFailed, std::memory_order_release);
}

void LauncherSession::Dispatch(io::ByteReader& message)
{
    const std::optional<MessageHeader> header = ReadHeader(message);
    if (!header) {
        Problem("launcher message of " + std::to_string(message.Size()) + " bytes has no header");
        return;
    }
    // Read once, so that the tests below judge the same state even if another thread changes it
    // meanwhile.
    const std::int32_t state = GetState();
    if (state == kHelloSent) {
        if (header->opcode == kHelloReply) {
            HandleHelloReply(message, header->version);
            return;
        }
        Problem("launcher sent message " + std::to_string(header->opcode) + " before its hello reply");
        // The lock lasts for the whole if statement, so Detach cannot clear the link between the
        // test and CloseLink. The state stays at hello sent here; OnClosed moves it on.
        if (std::lock_guard lock(m_linkMutex); m_link)
            m_link->CloseLink();
        RequestStop();
        return;
    }
    if (state != kReady)
        return;

    switch (header->opcode) {
    case kKeepValue:
        message.Skip(2);
        break;
    case kStop:
        RequestStop();
        break;
    case kFolders:
        HandleFolders(message);
        break;
    case kDiskUsageRequest: {
        // Both sizes are asked for on the thread that runs Dispatch, not through the main-thread
        // queue, so the host's two size calls must be able to run there.
        io::ByteWriter reply = BeginMessage(kDiskUsage, 1, 16);
        reply.WriteInt64(static_cast<std::int64_t>(m_host->GetCacheFolderBytes()));
        reply.WriteInt64(static_cast<std::int64_t>(m_host->GetUserFolderBytes()));
        Send(reply);
        break;
    }
    case kMenuCaptions: {
        MenuCaptions captions = ReadMenuCaptions(message);
        PostSelf([captions = std::move(captions)](LauncherSession& self) {
            for (std::size_t i = 0; i < captions.size(); ++i) {
                // A caption the message did not hold keeps its earlier text, while a complete but
                // empty one replaces it. The new texts count from the next BuildMenu on.
                if (captions[i])
                    self.m_captions[i] = *captions[i];
            }
        });
        break;
    }
    case kBringForward: {
        if (message.Remaining() < 1) {
            Problem("launcher message 31 has no value");
            break;
        }
        const bool show = message.ReadUInt8() != 0;
        LauncherHost* host = m_host;
        host->PostToMainThread([host, show] { host->BringForward(show); });
        break;
    }
    default:
        break;
    }
}

void LauncherSession::HandleHelloReply(io::ByteReader& reader, std::uint16_t messageVersion)
{
    HelloReply reply = ReadHelloReply(reader, messageVersion);
    m_launcherVersion.store(reply.launcherVersion, std::memory_order_release);
    // A reply that ends before its version field keeps the default of 1, and 1 is below 4, so such
    // a launcher is refused as well.
    if (reply.launcherVersion < kMinLauncherVersion) {
        // Refused without a fatal stop: the connection closes and start-up ends.
        Problem("launcher protocol version " + std::to_string(reply.launcherVersion) + " is below " +
                std::to_string(kMinLauncherVersion) + "; the launcher connection is refused");
        // Must be set before CloseLink: OnClosed tests it, and would otherwise replace the failed
        // state with closed.
        m_refused.store(true, std::memory_order_release);
        // Queued before the state turns failed, as in OnConnectFailed.
        RequestStop();
        m_state.store(kFailed, std::memory_order_release);
        if (std::lock_guard lock(m_linkMutex); m_link)
            m_link->CloseLink();
        return;
    }
    if (reply.truncated)
        Problem("launcher hello reply ends inside a field; the rest is ignored");
    if (reply.refusedPlacementLength != 0)
        Problem("launcher placement of " + std::to_string(reply.refusedPlacementLength) + " bytes ignored (34 expected)");

    LauncherWindowFields fields;
    fields.title = reply.title;
    if (reply.sizes) {
        // The six sizes split into 0 to 3, passed on as they are, and 4 and 5, the client width
        // and height.
        fields.reservedValues = std::array<std::uint16_t, 4>{(*reply.sizes)[0], (*reply.sizes)[1], (*reply.sizes)[2],
                                                             (*reply.sizes)[3]};
        fields.clientWidth = (*reply.sizes)[4];
        fields.clientHeight = (*reply.sizes)[5];
    }
    fields.placement = std::move(reply.placement);
    LauncherHost* host = m_host;
    // Queued before the state turns ready: whoever waits for the ready state runs the queue after.
    PostSelf([host, folders = std::move(reply.folders), start = reply.preferencesStart,
              fields = std::move(fields)](LauncherSession& self) {
        if (folders) {
            self.ResetMovedItemCount();
            host->ApplyLauncherFolders(*folders);
        }
        // An absent value and a false one both leave the host's setting untouched.
        if (start && *start)
            host->SetPreferencesStart(true);
        host->ApplyWindowFields(fields);
    });
    m_state.store(kReady, std::memory_order_release);
}

void LauncherSession::HandleFolders(io::ByteReader& reader)
{
    // An empty body is ignored without a report; only one that ends inside the pair is a problem.
    if (reader.Remaining() == 0)
        return;
    std::optional<LauncherFolders> folders = ReadFolders(reader);
    if (!folders) {
        Problem("launcher folders message ends inside a folder text; ignored");
        return;
    }
    LauncherHost* host = m_host;
    PostSelf([host, folders = std::move(*folders)](LauncherSession& self) {
        self.ResetMovedItemCount();
        // Both notices and the folder change run in one task, so messages sent during the change
        // lie between the two. Folders from the hello reply are applied without these notices.
        self.Send(BeginMessage(kFoldersApplying, 1, 0));
        host->ApplyLauncherFolders(folders);
        self.Send(BeginMessage(kFoldersApplied, 1, 0));
    });
}

bool LauncherSession::SendProgress(float progress)
{
    {
        // Comparing and storing under one lock keeps two threads from both sending the same value.
        // The lock is released before Send takes the link's mutex.
        std::lock_guard lock(m_lastMutex);
        // A NaN never equals the last value, so it is always sent.
        if (progress == m_lastProgress)
            return false;
        // Noted before the send, so false means either unchanged or not sent, and repeating a
        // value whose send failed does not send it again.
        m_lastProgress = progress;
    }
    io::ByteWriter message = BeginMessage(kProgress, 1, 4);
    message.WriteFloat(progress);
    return Send(message);
}

bool LauncherSession::SendShutdownStage(std::uint8_t stage)
{
    {
        std::lock_guard lock(m_lastMutex);
        if (stage == m_lastStage)
            return false;
        m_lastStage = stage;
    }
    // The body is the single stage byte; the room for 4 is only an upper limit.
    io::ByteWriter message = BeginMessage(kShutdownStage, 1, 4);
    message.WriteUInt8(stage);
    return Send(message);
}

bool LauncherSession::SendShutdown() { return Send(BeginMessage(kShutdown, 1, 0)); }

bool LauncherSession::SendReportFiled(bool crash)
{
    io::ByteWriter message = BeginMessage(kReportFiled, 1, 1);
    message.WriteUInt8(crash ? 1 : 0);
    return Send(message);
}

bool LauncherSession::SendWindowPlacement(std::int32_t centreX, std::int32_t centreY,
                                          const std::vector<std::uint8_t>& record)
{
    // The 6 covers three u16 fields, so a 34-byte record makes a body of 40.
    io::ByteWriter message = BeginMessage(kWindowPlacement, 1, 6 + record.size());
    // The casts keep the low 16 bits: a centre of -10 leaves as 65526, which reads as -10 again
    // when taken as a signed 16-bit number.
    message.WriteUInt16(static_cast<std::uint16_t>(centreX));
    message.WriteUInt16(static_cast<std::uint16_t>(centreY));
    message.WriteUInt16(static_cast<std::uint16_t>(record.size()));
    message.WriteBytes(record.data(), record.size());
    return Send(message);
}

bool LauncherSession::SendCloseRequested() { return Send(BeginMessage(kCloseRequested, 1, 0)); }
bool LauncherSession::SendMenuRemoved() { return Send(BeginMessage(kMenuRemoved, 1, 0)); }
bool LauncherSession::SendMenuRestored() { return Send(BeginMessage(kMenuRestored, 1, 0)); }

bool LauncherSession::SendFileMoving(std::string_view source, std::string_view destination)
{
    // The 2 is for the zero bytes that end the texts. A string_view carries no terminator, so they
    // are written by hand, and neither path may contain a zero itself.
    io::ByteWriter message = BeginMessage(kFileMoving, 1, source.size() + destination.size() + 2);
    message.WriteBytes(source.data(), source.size());
    message.WriteUInt8(0);
    message.WriteBytes(destination.data(), destination.size());
    message.WriteUInt8(0);
    // Counts the attempt, whether or not the message can be sent.
    m_movedItems.fetch_add(1, std::memory_order_acq_rel);
    return Send(message);
}

bool LauncherSession::SendFileMoved(std::int32_t crtError, std::int32_t systemError, std::string_view source,
                                    std::string_view destination)
{
    // The 6 is two u16 codes and two closing zeros. Codes from 0 to 65535 arrive unchanged.
    io::ByteWriter message = BeginMessage(kFileMoved, 1, source.size() + destination.size() + 6);
    message.WriteUInt16(static_cast<std::uint16_t>(crtError));
    message.WriteUInt16(static_cast<std::uint16_t>(systemError));
    message.WriteBytes(source.data(), source.size());
    message.WriteUInt8(0);
    message.WriteBytes(destination.data(), destination.size());
    message.WriteUInt8(0);
    return Send(message);
}

LauncherMenu LauncherSession::BuildMenu()
{
    // The menu may outlive the session, so its commands hold the session weakly and do nothing
    // once it is gone.
    std::weak_ptr<LauncherSession> weak = weak_from_this();
    auto sender = [weak](std::uint16_t opcode) {
        return [weak, opcode] {
            if (std::shared_ptr<LauncherSession> self = weak.lock())
                self->Send(BeginMessage(opcode, 1, 0));
        };
    };
    LauncherHost* host = m_host;
    LauncherMenu menu;
    menu.title = m_captions[0];
    // The entries do not follow the caption order: caption 2 comes last and stops the client
    // directly, without a message. The others send 26 plus their caption index, so caption 3 sends
    // 29.
    menu.entries = {
        {m_captions[1], sender(kMenuItem1)},
        {"", {}},
        {m_captions[3], sender(kMenuItem3)},
        {m_captions[4], sender(kMenuItem4)},
        {"", {}},
        {m_captions[2], [host] { host->StopClient(); }},
    };
    // An entry without a caption is a separator.
    for (LauncherMenuEntry& entry : menu.entries) {
        if (entry.label.empty())
            entry.command = nullptr;
    }
    return menu;
}

void LauncherSession::OnClientReady()
{
    // Later calls do nothing, so the ready message and the menu installation happen at most once.
    if (m_readySent)
        return;
    m_readySent = true;
    Send(BeginMessage(kClientReady, 1, 0));
    // Captions arrive through a queued task, so that task must have run before this call for the
    // menu to appear. Without a title no menu is installed.
    if (!m_captions[0].empty() && m_host->CanInstallMenu())
        m_host->InstallMenu(BuildMenu());
}

}  // namespace kor::launcher
