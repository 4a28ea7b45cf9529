/*
 * Replaces the platform's sound output with a script that the test can change while the device
 * runs. Calls are counted or recorded in the script, and the answers are read from it each time.
 */
#pragma once

#include "hal/platform/AudioEndpoint.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kor::audio::testing {

// What the fake endpoint holds and answers; the test keeps it, the device owns the endpoint.
struct EndpointScript {
    bool openOk = true;
    bool queueOk = true;
    bool lost = false;
    std::string defaultId = "speakers";
    std::uint32_t queued = 0;
    std::uint32_t opens = 0;
    std::uint32_t closes = 0;
    std::vector<std::int16_t> written;
};

class FakeEndpoint final : public hal::AudioEndpoint {
public:
    explicit FakeEndpoint(EndpointScript& script) : m_script(script) {}
    // The attempt is counted even when the script makes it fail.
    bool Open(std::uint32_t, std::uint32_t) override { return ++m_script.opens, m_script.openOk; }
    void Close() override { ++m_script.closes; }
    std::uint32_t GetQueuedFrames() override { return m_script.queued; }
    bool Queue(const std::int16_t* data, std::uint32_t frames) override
    {
        // A refused write leaves both the recorded samples and the queued count unchanged.
        if (!m_script.queueOk)
            return false;
        m_script.written.insert(m_script.written.end(), data, data + std::size_t(frames) * 2);
        // The count only grows here; the test lowers it to act as playback.
        m_script.queued += frames;
        return true;
    }
    bool IsLost() override { return m_script.lost; }
    std::string GetDefaultId() override { return m_script.defaultId; }
    std::string Describe() const override { return "fake"; }
    std::string GetError() const override { return "no endpoint here"; }

private:
    // Held by reference, so the script must outlive the endpoint.
    EndpointScript& m_script;
};

}  // namespace kor::audio::testing
