/*
 * Supplies the scene tests with an owner that returns preset answers and counts calls, and with a
 * node set that cleans up after itself. Tests set the owner's fields, attach it to a node from the
 * set, run a traversal and read the counters back.
 */
#pragma once

#include "game/forgeline5/world/scene/SceneNode.h"

#include <cstdint>
#include <vector>

namespace kor::graphics::testing {

// A scene owner whose answers the test sets.
struct FakeOwner final : SceneNodeOwner {
    bool drawable = true;
    bool staticScenery = false;
    std::int8_t kind = 0;
    std::int32_t hitStatus = 0;
    float weight = 0.0f;
    float progress = 1.0f;
    std::int32_t hitTests = 0;
    std::int32_t advances = 0;

    bool IsStaticScenery() const override { return staticScenery; }
    bool IsDrawable() const override { return drawable; }
    // The hit status is returned only for mask 7, so a caller that passes another mask sees a
    // miss. The list entry does not depend on the mask.
    std::int32_t HitTest(SceneHitList* results, const math::Vector4&, std::int32_t, std::int32_t mask) override
    {
        ++hitTests;
        if (hitStatus == kHitStatus && results)
            results->push_back(this);
        return mask == 7 ? hitStatus : 0;
    }
    std::int8_t GetKind() const override { return kind; }
    float GetLoadWeight() const override { return weight; }
    float GetLoadProgress() const override { return progress; }
    void Update(Renderer*, std::uint32_t, const math::Matrix4&) override {}
    void AdvanceLoadState(bool) override { ++advances; }
};

// Destroys the nodes it made, children before parents, each removed from its parent first.
struct NodeSet {
    std::vector<SceneNode*> nodes;

    SceneNode* Make(std::int32_t expectedChildren = 0, SceneNode* parent = nullptr)
    {
        SceneNode* node = SceneNode::Create(expectedChildren);
        if (parent)
            parent->AddChild(node);
        nodes.push_back(node);
        return node;
    }
    ~NodeSet()
    {
        // Reverse creation order reaches children first as long as each parent was made before its
        // children. The parent is looked up now, so nodes moved or detached by a test are handled
        // too.
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
            if (SceneNode* parent = (*it)->GetParent())
                parent->RemoveChild(*it);
            (*it)->Destroy();
        }
    }
};

}  // namespace kor::graphics::testing
