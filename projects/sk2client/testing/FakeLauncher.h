#pragma once

#include "core/pipe/NamedPipe.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kor::testing {

// The launcher's side of the launcher pipe, for tests and the fake-launcher program: the server
// role (it creates the "_i"/"_o" pair and waits for the client), a scripted answer to the client's
// hello, any message or malformed body on request, and a record of every frame the client sent.
class FakeLauncher final : public hal::NamedPipe {
public:
    struct Frame {
        std::uint16_t opcode = 0;
        std::uint16_t version = 0;
        std::vector<std::uint8_t> body;
        std::vector<std::uint8_t> payload;  // header and body as received
    };

    // The fields of a hello reply; BuildHelloBody lays them out.
    struct HelloFields {
        std::uint8_t reserved[8] = {};
        // Written whenever the version is (a body with a version always carries the folder pair).
        std::string cacheFolder;
        std::string userFolder;
        std::optional<std::uint16_t> launcherVersion = 4;  // nothing: the body ends before it
        std::optional<std::uint8_t> preferencesStart;      // written for message version 2 or more
        std::uint16_t settingsFlags = 0;
        std::string title;
        std::uint16_t sizes[6] = {};
        std::vector<std::uint8_t> placement;  // its length is written before it
    };
    static std::vector<std::uint8_t> BuildHelloBody(const HelloFields& fields);

    explicit FakeLauncher(std::uint64_t identifier);
    ~FakeLauncher() override;

    // The hello reply sent when the client's hello arrives; nothing sends no reply.
    void SetHelloReply(std::uint16_t messageVersion, std::vector<std::uint8_t> body);
    void SetNoHelloReply();
    // Sent right after the hello arrives, instead of the reply.
    void SetFirstMessage(std::uint16_t opcode, std::vector<std::uint8_t> body);

    // Starts both ends (creates the pipes and waits for the client).
    void Start();
    // Any thread. A message with this header and body, or a frame of these payload bytes as they are.
    bool SendMessage(std::uint16_t opcode, std::uint16_t version, const std::vector<std::uint8_t>& body = {});
    bool SendPayload(const std::vector<std::uint8_t>& payload);

    // Waits (at most timeoutMs) for the first frame with this opcode not yet taken by WaitFor;
    // nothing on time-out.
    std::optional<Frame> WaitFor(std::uint16_t opcode, std::int32_t timeoutMs = 10000);
    // Waits until count frames in all have arrived.
    bool WaitForCount(std::size_t count, std::int32_t timeoutMs = 10000);
    bool WaitConnected(std::int32_t timeoutMs = 10000);
    bool WaitClosed(std::int32_t timeoutMs = 10000);
    std::vector<Frame> Frames() const;
    std::vector<std::uint16_t> Opcodes() const;

    // Called for every frame (on the read thread) after it was recorded.
    std::function<void(const Frame&)> onFrame;

private:
    void OnConnected() override;
    void OnClosed() override;
    void OnMessage(io::ByteReader& message) override;
    void OnConnectFailed() override;
    void AnswerHello();
    template <class Predicate>
    bool Wait(std::int32_t timeoutMs, Predicate predicate);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Frame> m_frames;
    std::vector<bool> m_taken;
    bool m_connected = false;
    bool m_closed = false;
    bool m_helloPending = false;
    bool m_replyToHello = true;
    std::uint16_t m_replyVersion = 1;
    std::vector<std::uint8_t> m_replyBody;
    std::optional<std::pair<std::uint16_t, std::vector<std::uint8_t>>> m_firstMessage;
};

}  // namespace kor::testing
