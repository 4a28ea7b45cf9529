/*
 * Stacks one state machine per layer and decides at each update which of two pose sources the
 * graph shows. Update does nothing until each layer has started, then asks the layers for output
 * from the top down. A layer whose output is not a tree sends control to SelectBaseClip, which
 * plays one clip; otherwise SelectBlended mixes layers by their weights and fades. The per-layer
 * links carry the fade times, the last shown state and the blend node from one update to the next.
 */
#include "graphics/animation/AnimGraph.h"

#include "graphics/animation/AnimParameterSet.h"

#include <algorithm>

namespace kor::game {
namespace {

// (now - since) / duration limited to [0, 1]; a clock behind since counts as 0.
float Progress(std::uint64_t now, std::uint64_t since, std::uint64_t duration)
{
    // Both clocks are unsigned, so a plain subtraction would wrap to a huge elapsed time when
    // since lies ahead of now.
    const std::uint64_t elapsed = now > since ? now - since : 0;
    // A fade of no length is finished at once; this also keeps 0 / 0 out of the division.
    if (duration == 0)
        return 1.0f;
    return std::clamp(static_cast<float>(elapsed) / static_cast<float>(duration), 0.0f, 1.0f);
}

}  // namespace

// The links keep pointers into parameters, so the set must outlive the graph and must not move its
// floats.
AnimGraph::AnimGraph(const AnimGraphSet& definition, AnimParameterSet& parameters,
                     const shared_ptr<AnimClipRequestService>& service, const AnimationClock& clock)
    : m_clock(clock)
{
    m_layers.reserve(definition.layers.size());
    m_links.resize(definition.layers.size());
    for (std::size_t i = 0; i < definition.layers.size(); ++i) {
        const AnimLayerDefinition& record = definition.layers[i];
        m_layers.push_back(std::make_unique<AnimStateMachine>(record.stateMachine, parameters, service, clock));
        Link& link = m_links[i];
        if (!record.weightParameter.empty()) {
            // A weight parameter nobody has declared starts at 0 in the range 0 to 1, so its
            // overlay stays invisible until something raises it. One already declared keeps its
            // value.
            if (!parameters.HasFloat(record.weightParameter))
                parameters.SetFloat(record.weightParameter, 0.0f, 1.0f, 0.0f);
            link.weight = &parameters.FloatRef(record.weightParameter);
        }
        link.overlay = record.mode != 0;
        link.fadeIn = record.fadeInNs;
        link.fadeOut = record.fadeOutNs;
    }
}

AnimGraph::~AnimGraph() = default;

void AnimGraph::Tick(std::uint32_t tick)
{
    for (const auto& layer : m_layers)
        layer->Tick(tick);
}

// Takes the topmost layer that has content and is not an overlay. If that layer has no player yet
// the answer is false, and lower layers are not tried in its place.
bool AnimGraph::SelectBaseClip()
{
    for (std::size_t i = m_layers.size(); i-- > 0;) {
        if (m_links[i].overlay || !m_layers[i]->HasContent())
            continue;
        const FramePlayer* player = m_layers[i]->GetCurrentPlayer();
        if (!player)
            return false;
        BindClipPlayback(m_frameSetSource.playback, *player);
        m_output = &m_frameSetSource;
        return true;
    }
    return false;
}

bool AnimGraph::SelectBlended(std::uint64_t now)
{
    // Index of the nearest layer above that has content or is still fading out; -1 while there is
    // none.
    std::int64_t upper = -1;
    AnimNode* root = nullptr;
    for (std::size_t i = m_layers.size(); i-- > 0;) {
        Link& link = m_links[i];
        AnimStateMachine& layer = *m_layers[i];
        if (!layer.HasContent()) {
            // link.active still holds the answer of the previous update, so this is the moment the
            // content went away and the fade-out starts.
            if (link.active) {
                link.deactivatedAt = now;
                upper = static_cast<std::int64_t>(i);
            } else if (link.deactivatedAt + link.fadeOut > now) {
                upper = static_cast<std::int64_t>(i);
            }
            continue;
        }
        bool blended = false;
        if (upper >= 0) {
            Link& up = m_links[static_cast<std::size_t>(upper)];
            const AnimStateMachine& upLayer = *m_layers[static_cast<std::size_t>(upper)];
            AnimNode* second = upLayer.GetStateNode(upLayer.GetCurrentState());
            const float w = up.weight ? *up.weight : 1.0f;
            if (!up.active && up.deactivatedAt + up.fadeOut <= now) {
                // The layer has come back after its fade-out ran to the end, so a new fade-in is
                // timed from now.
                up.activatedAt = now;
            } else if (up.activatedAt + up.fadeIn > now) {
                // For example weight 0.8, activated at 1000, fade-in 200 and now 1050: progress is
                // 0.25 and the effective weight 0.2.
                up.effective = w * Progress(now, up.activatedAt, up.fadeIn);
            } else if (up.deactivatedAt + up.fadeOut > now && up.rememberedState != -1) {
                second = upLayer.GetStateNode(up.rememberedState);
                up.effective = w * (1.0f - Progress(now, up.deactivatedAt, up.fadeOut));
            } else {
                up.effective = w;
            }
            // A layer that lost its state's tree shows the one it last had; without either it
            // does not contribute.
            if (!second)
                second = upLayer.GetStateNode(up.rememberedState);
            AnimNode* first = layer.GetStateNode(layer.GetCurrentState());
            if (first && second) {
                // The blend lives in the link and not on the stack, because the root chosen below
                // points at it after this function returns.
                up.blend.emplace(*first, *second, 0.0f, 1.0f, up.effective);
                blended = true;
            } else {
                up.blend.reset();
            }
        }
        if (i == 0)
            root = blended ? &*m_links[static_cast<std::size_t>(upper)].blend : layer.GetRootCell();
        upper = static_cast<std::int64_t>(i);
    }

    // This pass must follow the loop above, which compares the old active flags with the present
    // content. The remembered state is frozen while a fade-out runs, so the fading layer can still
    // show what it had.
    for (std::size_t i = 0; i < m_layers.size(); ++i) {
        Link& link = m_links[i];
        if (link.deactivatedAt + link.fadeOut <= now)
            link.rememberedState = m_layers[i]->GetCurrentState();
        link.active = m_layers[i]->HasContent();
    }
    if (!root)
        return false;
    m_rootCell = root;
    m_treeSource.root = root;
    m_output = &m_treeSource;
    return true;
}

void AnimGraph::Update(std::uint64_t a, std::uint64_t b)
{
    if (m_layers.empty())
        return;
    for (const auto& layer : m_layers) {
        if (!layer->IsStarted())
            return;
    }
    // The search ends at the first layer whose output is not a tree, so SelectOutput is not called
    // on the layers beneath it.
    bool plainClip = false;
    for (std::size_t i = m_layers.size(); i-- > 0;) {
        AnimStateMachine& layer = *m_layers[i];
        if (!layer.HasContent() || !layer.SelectOutput())
            continue;
        if (layer.GetOutputKind() != AnimStateMachine::OutputKind::Tree) {
            plainClip = true;
            break;
        }
    }
    const bool chosen = plainClip ? SelectBaseClip() : SelectBlended(m_clock.now);
    if (!chosen)
        return;
    m_output->Update(a, b);
    m_evaluated = true;
}

}  // namespace kor::game
