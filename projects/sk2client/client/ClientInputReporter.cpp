/*
 * Reports the player's input and window state to the game server by polling once per tick. The
 * hook callbacks push records into two rings on their own thread, gated by an atomic flag that
 * Tick refreshes from the connection state. Tick then runs both pointer sources through one shared
 * message builder and follows with keys, camera, focus, window mode and the options block.
 * Remembered values such as the last focus, the last window mode and the camera cooldown decide
 * whether a message is due at all. Display size can also go out without a tick, when the main
 * state changes or a caller asks.
 */
#include "sk2client/client/ClientInputReporter.h"

#include "hal/input/MillisecondClock.h"
#include "hal/input/MouseState.h"
#include "sk2client/prefs/Preferences.h"
#include "sk2client/services/ShellHost.h"

#include <algorithm>
#include <array>

namespace kor {
namespace {

constexpr std::int32_t kReportInGame = 30;
constexpr std::uint64_t kReportSampleIdleMs = 2000;
// Fifteen bits, so that bit 15 of message 6's delay word stays free for the button mark.
constexpr std::uint64_t kMaxDelayA = 0x7FFF;
constexpr std::uint64_t kMaxDelayB = 0xFFFF;
constexpr std::uint64_t kMaxKeyDelay = 0xFFFFFF;
// Each key takes four bytes and the length field is a u16, so 65535 / 4 = 16383 keys, or 65532
// bytes, is the most one message can describe.
constexpr std::size_t kMaxKeysPerMessage = 0xFFFF / 4;

std::uint32_t ClickCoordinate(float value)
{
    // Written as a negated comparison so that NaN also gives 0; NaN fails both range tests
    // otherwise, and casting it to an integer is undefined. In range, the fraction is dropped:
    // 12.9 becomes 12.
    if (!(value > 0.0f))
        return 0;
    if (value >= 65535.0f)
        return 65535;
    return static_cast<std::uint32_t>(value);
}

// The delay since the source's last click, capped; the cap itself for the first click.
std::uint64_t ClickDelay(bool& hasSent, std::uint64_t& lastTime, std::uint64_t time, std::uint64_t cap)
{
    // Times are unsigned, so the comparison comes before the subtraction: a click stamped at or
    // before the last one gives 0 instead of wrapping to a huge value. With a last time of 1000, a
    // click at 1250 gives 250, and one 40 seconds later gives the cap 32767 for source A.
    const std::uint64_t delay = !hasSent ? cap : std::min(time > lastTime ? time - lastTime : 0, cap);
    hasSent = true;
    lastTime = time;
    return delay;
}

bool SampleIdle(const PointerReportSource& source, std::uint64_t now)
{
    // The first test guards the unsigned subtraction against a sample time ahead of the clock. The
    // limit is exclusive: a gap of exactly 2000 ms is not idle yet, 2001 ms is.
    return now > source.lastSampleTime && now - source.lastSampleTime > kReportSampleIdleMs;
}

}  // namespace

// Both callbacks capture this and are registered by address, so the object must stay where it was
// built. Registration waits for the constructor body, when the rings and the atomic flag already
// exist for a callback that fires at once.
ClientInputReporter::ClientInputReporter(ShellHost& host)
    : m_host(host),
      m_hookPressCallback([this](std::int32_t x, std::int32_t y, std::uint32_t message, std::uint32_t flags) {
          return OnHookPress(x, y, message, flags);
      }),
      m_hookMoveCallback([this](std::int32_t x, std::int32_t y, std::uint32_t message, std::uint32_t flags) {
          return OnHookMove(x, y, message, flags);
      })
{
    // Room for 256 keys in a tick, which as a message is 2 + 4 x 256 = 1026 bytes. A larger batch
    // still works; the vectors grow and keep the new capacity.
    m_keys.reserve(256);
    m_keyBody.reserve(2 + 4 * 256);
    hal::InputHandler& handler = m_host.GetInputHandler();
    handler.List<hal::InputEvent::HookedMouseButton>().AddOnce(&m_hookPressCallback);
    handler.List<hal::InputEvent::HookedMouseMove>().AddOnce(&m_hookMoveCallback);
}

// The callbacks are removed in the body, before any member is destroyed, because they read the
// flag and write the rings.
ClientInputReporter::~ClientInputReporter()
{
    hal::InputHandler& handler = m_host.GetInputHandler();
    handler.List<hal::InputEvent::HookedMouseButton>().Remove(&m_hookPressCallback);
    handler.List<hal::InputEvent::HookedMouseMove>().Remove(&m_hookMoveCallback);
}

// Called on the hook thread as well as the main thread, since the callbacks stamp their records
// with it.
std::uint64_t ClientInputReporter::FrameMs() const { return m_host.GetFrameClock().NowMilliseconds(); }

void ClientInputReporter::OnMainStateChange(std::int32_t, std::int32_t newState)
{
    // Sent on entry without waiting for Tick, which compares only the window mode and would stay
    // silent if that had not changed.
    if (newState == kReportInGame)
        SendDisplaySize();
}

// Null stands both for a missing connection part and for a game connection that is down, so
// callers need a single test.
ServerConnectionPart* ClientInputReporter::GameConnection()
{
    ServerConnectionPart* connection = m_host.PartAs<ServerConnectionPart>(ClientPart::ServerConnection);
    return connection && connection->IsConnected(ConnectionKind::Game) ? connection : nullptr;
}

bool ClientInputReporter::OnHookPress(std::int32_t x, std::int32_t y, std::uint32_t message, std::uint32_t flags)
{
    // The acquire load pairs with the release store in Tick. The flag is as old as the last tick,
    // so the connection may have changed since; the result is true only when the event was
    // recorded.
    if (!m_gameConnected.load(std::memory_order_acquire))
        return false;
    m_hookPressRing.Push({0, static_cast<float>(x), static_cast<float>(y), FrameMs(), static_cast<std::int32_t>(message),
                          static_cast<std::int32_t>(flags)});
    return true;
}

bool ClientInputReporter::OnHookMove(std::int32_t x, std::int32_t y, std::uint32_t message, std::uint32_t flags)
{
    if (!m_gameConnected.load(std::memory_order_acquire))
        return false;
    m_hookMoveRing.Push({-1, static_cast<float>(x), static_cast<float>(y), FrameMs(), static_cast<std::int32_t>(message),
                         static_cast<std::int32_t>(flags)});
    return true;
}

void ClientInputReporter::Tick()
{
    // The flag is updated before the main state is tested, so the hooks record whenever the game
    // connection is up, in any main state, while the rest of the tick runs only in state 30.
    ServerConnectionPart* connection = GameConnection();
    m_gameConnected.store(connection != nullptr, std::memory_order_release);
    if (!connection || m_host.GetMainState() != kReportInGame)
        return;

    // The builder sees both sources only as PointerReportSource; the message number, the extra
    // byte per sample and the click format come from the overrides.
    net::BuildPointerSampleMessage(m_sourceA, *connection);
    net::BuildPointerSampleMessage(m_sourceB, *connection);
    SendKeys(*connection);
    SendCamera(*connection);

    const bool focused = m_host.HasWindowFocus();
    // The remembered value starts as true, so a window that is focused at the first report sends
    // nothing. Focus lost and regained between two reports also goes unreported.
    if (focused != m_windowFocused) {
        m_windowFocused = focused;
        const std::uint8_t body[1] = {static_cast<std::uint8_t>(focused ? 1 : 0)};
        connection->Send(ConnectionKind::Game, kFocusMessage, body);
    }

    // SendDisplaySize stores the mode it sends, which makes this test false on the next tick.
    // Without a window there is no mode and nothing is compared; a size change alone does not
    // trigger it.
    if (const std::optional<std::int32_t> mode = m_host.GetWindowMode(); mode && *mode != m_lastWindowMode)
        SendDisplaySize();

    // The flag starts as true, so nothing goes out until ClearOptionsSent is called. While there
    // are no preferences it stays false and the next tick tries again.
    if (!m_optionsSent) {
        if (const Preferences* preferences = m_host.GetPreferences()) {
            // Message 41: u8 block length, then the block (the message holds at most 255 bytes).
            const ByteBuffer block = preferences->WriteClientOptionsMessage();
            // The length has to fit the one-byte prefix, so a 300-byte block is sent as its first
            // 255 bytes with the prefix 255.
            const std::size_t size = std::min<std::size_t>(block.Size(), 255);
            std::vector<std::uint8_t> body;
            body.reserve(size + 1);
            body.push_back(static_cast<std::uint8_t>(size));
            body.insert(body.end(), block.Data(), block.Data() + size);
            connection->Send(ConnectionKind::Game, kOptionsMessage, body);
            m_optionsSent = true;
        }
    }
}

// Message 107: u16 count x 4, then per unconsumed key: u8 key, u24 delay since the previous key
// reported (capped at 0xFFFFFF ms). Big-endian.
void ClientInputReporter::SendKeys(ServerConnectionPart& connection)
{
    // Cleared first so that keys of an earlier tick are not sent twice, and so that a missing
    // interface manager leaves the list empty and ends the call below.
    m_keys.clear();
    if (InterfaceManagerPart* interfaces = m_host.PartAs<InterfaceManagerPart>(ClientPart::InterfaceManager))
        interfaces->GetUnconsumedKeys(m_keys);
    if (m_keys.empty())
        return;
    const std::size_t count = std::min(m_keys.size(), kMaxKeysPerMessage);
    m_keyBody.clear();
    // The length counts bytes, not keys: 100 keys are 400 bytes, 0x0190, written as 0x01 then
    // 0x90.
    m_keyBody.push_back(static_cast<std::uint8_t>((count * 4) >> 8));
    m_keyBody.push_back(static_cast<std::uint8_t>(count * 4));
    for (std::size_t i = 0; i < count; ++i) {
        const UnconsumedKey& key = m_keys[i];
        // With the last key at 4900, keys at 5000 and 5120 give delays of 100 and 120. The last
        // time starts at 0, so the first key's delay is its own time stamp, capped; a stamp that
        // does not advance gives 0.
        const std::uint64_t delay =
            std::min(key.timeMs > m_lastKeyTime ? key.timeMs - m_lastKeyTime : 0, kMaxKeyDelay);
        m_lastKeyTime = key.timeMs;
        m_keyBody.push_back(key.key);
        m_keyBody.push_back(static_cast<std::uint8_t>(delay >> 16));
        m_keyBody.push_back(static_cast<std::uint8_t>(delay >> 8));
        m_keyBody.push_back(static_cast<std::uint8_t>(delay));
    }
    connection.Send(ConnectionKind::Game, kKeysMessage, m_keyBody);
}

// Message 108: u16 pitch, u16 (3072 - yaw) mod 2048, in 2,048 units per turn. Big-endian.
void ClientInputReporter::SendCamera(ServerConnectionPart& connection)
{
    // A send sets the counter to 20. The next 19 calls bring it down to 1 and return; the 20th
    // reaches 0 and may send again, so camera messages are at least 20 reporting ticks apart.
    if (m_cameraCooldown > 0)
        --m_cameraCooldown;
    if (m_cameraCooldown > 0)
        return;
    SceneTickPart* scene = m_host.PartAs<SceneTickPart>(ClientPart::SceneManager);
    if (!scene)
        return;
    // Taken only once the cooldown is over and sent straight afterwards, so no move is taken and
    // then held back. With no move the counter stays at 0 and the next one goes out without delay.
    const std::optional<std::pair<std::int32_t, std::int32_t>> angles = scene->TakeCameraMove();
    if (!angles)
        return;
    m_cameraCooldown = kCameraCooldownTicks;
    const std::uint32_t pitch = static_cast<std::uint32_t>(angles->first) & 0xFFFF;
    // The remainder keeps the sign of the dividend in C++, hence the added 2048 and the second
    // remainder. A yaw of 512 gives 2560 mod 2048 = 512; a yaw of 4096 gives -1024, which becomes
    // 1024.
    const std::uint32_t yaw = static_cast<std::uint32_t>(((3072 - angles->second) % 2048 + 2048) % 2048);
    const std::uint8_t body[4] = {static_cast<std::uint8_t>(pitch >> 8), static_cast<std::uint8_t>(pitch),
                                  static_cast<std::uint8_t>(yaw >> 8), static_cast<std::uint8_t>(yaw)};
    connection.Send(ConnectionKind::Game, kCameraMessage, body);
}

// Message 29: u8 window mode (3 fullscreen, 2 otherwise), u16 back-buffer width, u16 height, u8 the
// "AntialiasingMode" option. Big-endian.
void ClientInputReporter::SendDisplaySize()
{
    ServerConnectionPart* connection = m_host.PartAs<ServerConnectionPart>(ClientPart::ServerConnection);
    if (!connection)
        return;
    const std::int32_t state = m_host.GetMainState();
    ConnectionKind kind = ConnectionKind::Game;
    // In states 20 and 23 a lobby connection that is down falls through to the other two kinds. If
    // none is up the method returns before storing the window mode, so a later tick can still
    // notice the difference.
    if ((state == 20 || state == 23) && connection->IsConnected(ConnectionKind::Lobby))
        kind = ConnectionKind::Lobby;
    else if (connection->IsConnected(ConnectionKind::Game))
        kind = ConnectionKind::Game;
    else if (connection->IsConnected(ConnectionKind::Fallback))
        kind = ConnectionKind::Fallback;
    else
        return;
    m_lastWindowMode = m_host.GetWindowMode().value_or(2);
    // Clamped before the cast so that a negative size becomes 0 and a large one 65535, rather than
    // wrapping in the u16 field. A width of 1920 is sent as 0x07, 0x80.
    const auto width = static_cast<std::uint32_t>(std::clamp(m_host.GetBackBufferWidth(), 0, 0xFFFF));
    const auto height = static_cast<std::uint32_t>(std::clamp(m_host.GetBackBufferHeight(), 0, 0xFFFF));
    const Preferences* preferences = m_host.GetPreferences();
    const std::int32_t antialiasing = preferences ? preferences->graphics.antialiasingMode.GetValue() : 0;
    const std::uint8_t body[6] = {static_cast<std::uint8_t>(m_lastWindowMode), static_cast<std::uint8_t>(width >> 8),
                                  static_cast<std::uint8_t>(width),          static_cast<std::uint8_t>(height >> 8),
                                  static_cast<std::uint8_t>(height),         static_cast<std::uint8_t>(antialiasing)};
    connection->Send(kind, kDisplaySizeMessage, body);
}

// A pending press makes this true at once. Waiting moves do not count by themselves; without a
// press it takes more than 2000 ms since the last sample time.
bool ClientInputReporter::SourceA::HasData()
{
    if (mouse && mouse->GetPendingPress())
        return true;
    return SampleIdle(*this, owner.FrameMs());
}

// Hands over one move per call and an empty result when the ring has no more or no mouse is
// attached. Flags are 0 because this source writes no extra byte.
std::optional<PointerSample> ClientInputReporter::SourceA::NextSample()
{
    if (!mouse)
        return std::nullopt;
    const std::optional<MouseEvent> move = mouse->TakeMove();
    if (!move)
        return std::nullopt;
    return PointerSample{move->x, move->y, move->time, 0};
}

// Message 6: u8 v >> 8, u8 (v + 128) mod 256, u16 y and u16 x little-endian; v = the delay since the
// last click (0x7FFF at most and for the first), bit 15 set for a button other than the left.
void ClientInputReporter::SourceA::SendClick()
{
    if (!mouse)
        return;
    const std::optional<MouseEvent> press = mouse->GetPendingPress();
    if (!press)
        return;
    // Checked before ClickDelay, which changes the last click time: a click that cannot be sent
    // must not shift the delay of the next one.
    ServerConnectionPart* connection = owner.GameConnection();
    if (!connection)
        return;
    // A delay of 300 is 0x012C; with a button other than 0 it becomes 0x812C and is sent as 0x81,
    // then 0x2C + 128 = 0xAC.
    std::uint32_t v = static_cast<std::uint32_t>(ClickDelay(hasSentClick, lastClickTime, press->time, kMaxDelayA));
    if (press->button != 0)
        v |= 0x8000;
    const std::uint32_t x = ClickCoordinate(press->x);
    const std::uint32_t y = ClickCoordinate(press->y);
    const std::uint8_t body[6] = {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>((v + 128) & 0xFF),
                                  static_cast<std::uint8_t>(y),      static_cast<std::uint8_t>(y >> 8),
                                  static_cast<std::uint8_t>(x),      static_cast<std::uint8_t>(x >> 8)};
    connection->Send(ConnectionKind::Game, kClickMessageA, body);
}

bool ClientInputReporter::SourceB::HasData()
{
    if (owner.m_hookPressRing.UnreadCount() > 0)
        return true;
    return SampleIdle(*this, owner.FrameMs());
}

// The window message number is dropped here; the flags travel on in the sample for
// WriteSampleExtra.
std::optional<PointerSample> ClientInputReporter::SourceB::NextSample()
{
    const std::optional<HookRecord> move = owner.m_hookMoveRing.Take();
    if (!move)
        return std::nullopt;
    return PointerSample{move->x, move->y, move->timeMs, static_cast<std::uint32_t>(move->flags)};
}

// The buffer needs room for one byte, and the result must agree with GetExtraBytesPerSample. Only
// the low eight bits of the flags are sent.
std::size_t ClientInputReporter::SourceB::WriteSampleExtra(const PointerSample& sample, std::uint8_t* out)
{
    out[0] = static_cast<std::uint8_t>(sample.flags);
    return 1;
}

// Message 56: u16 delay little-endian (0xFFFF at most and for the first click),
// u8 (128 - ((message x 2) | (flags & 1))) mod 256, u16 x and u16 y little-endian.
void ClientInputReporter::SourceB::SendClick()
{
    // Take removes the record, so one call handles at most one press, and the press is used up
    // even if the connection test below fails.
    const std::optional<HookRecord> press = owner.m_hookPressRing.Take();
    if (!press)
        return;
    ServerConnectionPart* connection = owner.GameConnection();
    if (!connection)
        return;
    const auto delay = static_cast<std::uint32_t>(ClickDelay(hasSentClick, lastClickTime, press->timeMs, kMaxDelayB));
    // The subtraction is unsigned and may wrap, but only the low byte is kept. Message 0x0201 with
    // flags 0 gives 0x0402 and so 0x80 - 0x02 = 0x7E; with flag bit 0 set it gives 0x7D.
    const std::uint32_t code =
        (128u - ((static_cast<std::uint32_t>(press->message) * 2) | (static_cast<std::uint32_t>(press->flags) & 1))) &
        0xFF;
    const std::uint32_t x = ClickCoordinate(press->x);
    const std::uint32_t y = ClickCoordinate(press->y);
    const std::uint8_t body[7] = {static_cast<std::uint8_t>(delay), static_cast<std::uint8_t>(delay >> 8),
                                  static_cast<std::uint8_t>(code),  static_cast<std::uint8_t>(x),
                                  static_cast<std::uint8_t>(x >> 8), static_cast<std::uint8_t>(y),
                                  static_cast<std::uint8_t>(y >> 8)};
    connection->Send(ConnectionKind::Game, kClickMessageB, body);
}

}  // namespace kor
