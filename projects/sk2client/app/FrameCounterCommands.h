#pragma once

#include <cstdint>

namespace kor::render {
class RenderContext;
}

namespace kor {

class FrameTimeHistory;

namespace graphics {

// The frame-rate overlay's two changes to the frame-time history, as render-thread command bodies:
// the history is fed on the render thread when rendering is deferred, so it is changed there too.
struct SetFpsSampleCountCommand {
    FrameTimeHistory* history;
    std::int32_t sampleCount;  // below 0 counts as 0 (one sample)

    void operator()(render::RenderContext& context) const;
};

struct ResetFpsCounterCommand {
    FrameTimeHistory* history;

    void operator()(render::RenderContext& context) const;
};

// Runs the command now when rendering is immediate or the caller owns the context, else records it
// to run on the render thread in submission order. The history must outlive the command.
void SubmitSetFpsSampleCount(render::RenderContext& context, FrameTimeHistory& history, std::int32_t sampleCount);
void SubmitResetFpsCounter(render::RenderContext& context, FrameTimeHistory& history);

}  // namespace graphics
}  // namespace kor
