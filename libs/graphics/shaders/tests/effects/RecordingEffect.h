#pragma once

#include "graphics/shaders/effects/EffectRegistry.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kor::graphics::testing {

// What recording effects did, in order: "<operation> <feature>".
struct EffectLog {
    std::vector<std::string> calls;
    // How the effects answer.
    std::set<std::uint32_t> refuseEnable;
    std::set<std::uint32_t> refuseInitialise;
    std::set<std::uint32_t> refuseQuality;

    std::size_t Count(const std::string& call) const
    {
        std::size_t n = 0;
        for (const std::string& c : calls)
            n += c == call;
        return n;
    }
};

// A real effect that records its calls and answers as the log says.
class RecordingEffect : public Effect {
public:
    RecordingEffect(std::uint32_t feature, EffectLog& log) : m_feature(feature), m_log(log) {}

    bool CanEnable() override
    {
        Note("CanEnable");
        return m_log.refuseEnable.count(m_feature) == 0;
    }
    bool Setup() override
    {
        Note("Initialise");
        return m_log.refuseInitialise.count(m_feature) == 0;
    }
    void ApplyToProgram(render::DrawState&, render::RenderContext&, ShaderProgram&) override { Note("Apply"); }
    void BindUniformBlock(ShaderProgram&) override { Note("Bind"); }
    void BindProgramHook(ShaderProgram&) override { Note("Hook"); }
    void Age() override { Note("Age"); }
    void Update() override { Note("Update"); }
    bool OnQualityChanged(std::int32_t level) override
    {
        Note("Quality" + std::to_string(level));
        return m_log.refuseQuality.count(m_feature) == 0;
    }

private:
    void Note(const std::string& what) { m_log.calls.push_back(what + " " + std::to_string(m_feature)); }

    std::uint32_t m_feature;
    EffectLog& m_log;
};

// Real recording effects in the given slots, placeholders elsewhere.
inline EffectFactory RecordingFactory(EffectLog& log, std::set<std::uint32_t> features)
{
    return [&log, features](std::uint32_t feature) -> std::unique_ptr<Effect> {
        if (features.count(feature) == 0)
            return nullptr;
        return std::make_unique<RecordingEffect>(feature, log);
    };
}

// The 24 features that have effects of their own.
inline const std::set<std::uint32_t> kEffectFeatures = {2,  9,  10, 16, 17, 25, 29, 31, 33, 36, 38, 59,
                                                         65, 73, 77, 78, 79, 80, 84, 85, 86, 88, 94, 95};

}  // namespace kor::graphics::testing
