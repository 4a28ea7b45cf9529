#pragma once

#include "core/math/Matrix.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace kor::graphics {
class BucketTable;
class EffectRegistry;
class RenderList;
class SceneNode;
struct Renderer;
}

namespace kor::game {

// Bone matrices that the animation writes for the keys attachment points ask for. A key whose
// matrix is still exactly the identity has no pose yet.
class BoneRegistry {
public:
    struct Entry {
        math::Matrix4 matrix;
        std::int32_t key = 0;
    };
    // Adds the key with the identity unless it is there already.
    void Register(std::int32_t key);
    // Removes every entry of the key; the others keep their order.
    void Unregister(std::int32_t key);
    Entry* Find(std::int32_t key);
    std::span<Entry> GetEntries() { return m_entries; }

private:
    std::vector<Entry> m_entries;
};

// The entity's animation as points see it: the bone registry of its current skeleton, or none.
class BoneRegistrySource {
public:
    virtual ~BoneRegistrySource() = default;
    virtual BoneRegistry* GetBoneRegistry() = 0;
};

// An item model as an attachment holds it.
class AttachedModel {
public:
    virtual ~AttachedModel() = default;
    virtual void SetTransform(const math::Matrix4& transform) = 0;
    virtual void ResetFade() = 0;
    virtual void Draw(std::int32_t pass, std::int32_t passArgument) = 0;
    // The game view's draw: the model's draw entries at its last transform.
    virtual void Submit(graphics::BucketTable* /*tables*/, graphics::Renderer& /*renderer*/,
                        const graphics::RenderList& /*list*/, graphics::EffectRegistry& /*registry*/)
    {
    }
};

// A particle system made for an attached effect.
class AttachedEffect {
public:
    virtual ~AttachedEffect() = default;
    virtual void SetTransform(const math::Matrix4& transform) = 0;
    virtual void Draw(std::int32_t pass, std::int32_t passArgument) = 0;
    // The game view's draw: the system's particles at its last transform.
    virtual void Submit(graphics::BucketTable* /*tables*/, graphics::Renderer& /*renderer*/,
                        const graphics::RenderList& /*list*/, graphics::EffectRegistry& /*registry*/)
    {
    }
};

// What attachments load with: item models through the item definitions, particle systems through
// the client's particle system manager.
class AttachmentServices {
public:
    virtual ~AttachmentServices() = default;
    // One load step of the item's model into holder; true once held, and true for an item without
    // a definition (nothing will come).
    virtual bool LoadItemModel(std::int32_t itemId, std::unique_ptr<AttachedModel>& holder) = 0;
    // A particle system of the effect at identity transforms; null when none can be made.
    virtual std::shared_ptr<AttachedEffect> CreateEffect(std::int16_t effectId) = 0;
};

// A model or particle effect carried at an attachment point, at its own local offset.
class Attachment {
public:
    explicit Attachment(const math::Matrix4& offsetIn) : offset(offsetIn) {}
    virtual ~Attachment() = default;
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

    virtual bool Load(AttachmentServices& services) = 0;
    virtual void SetTransform(const math::Matrix4& matrix) = 0;
    virtual void Draw(std::int32_t pass, std::int32_t passArgument) = 0;
    // The game view's draw.
    virtual void Submit(graphics::BucketTable*, graphics::Renderer&, const graphics::RenderList&,
                        graphics::EffectRegistry&)
    {
    }
    virtual bool IsSameModel(std::int32_t) const { return false; }
    virtual bool IsSameEffect(std::int32_t) const { return false; }

    math::Matrix4 offset;
};

class ModelAttachment final : public Attachment {
public:
    ModelAttachment(std::int32_t itemId, const math::Matrix4& offsetIn) : Attachment(offsetIn), m_itemId(itemId) {}
    bool Load(AttachmentServices& services) override;
    void SetTransform(const math::Matrix4& matrix) override;
    void Draw(std::int32_t pass, std::int32_t passArgument) override;
    void Submit(graphics::BucketTable* tables, graphics::Renderer& renderer, const graphics::RenderList& list,
                graphics::EffectRegistry& registry) override;
    bool IsSameModel(std::int32_t itemId) const override { return itemId == m_itemId; }
    AttachedModel* GetModel() const { return m_model.get(); }

private:
    std::int32_t m_itemId;
    std::unique_ptr<AttachedModel> m_model;
};

class EffectAttachment final : public Attachment {
public:
    EffectAttachment(std::int16_t effectId, const math::Matrix4& offsetIn) : Attachment(offsetIn), m_effectId(effectId) {}
    bool Load(AttachmentServices& services) override;
    void SetTransform(const math::Matrix4& matrix) override;
    void Draw(std::int32_t pass, std::int32_t passArgument) override;
    void Submit(graphics::BucketTable* tables, graphics::Renderer& renderer, const graphics::RenderList& list,
                graphics::EffectRegistry& registry) override;
    bool IsSameEffect(std::int32_t effectId) const override { return static_cast<std::int16_t>(effectId) == m_effectId; }
    AttachedEffect* GetSystem() const { return m_system.get(); }

private:
    std::int16_t m_effectId;
    std::shared_ptr<AttachedEffect> m_system;
};

// Sets holder to the model (effect false) or effect attachment of id at offset: the same model or
// effect keeps its attachment, and what it loaded, and only takes the offset; anything else
// replaces it.
void SetAttachment(std::unique_ptr<Attachment>& holder, bool effect, std::int32_t id, const math::Matrix4& offset);

// Where an attachment rides on an entity: its own node under the entity's node, optionally
// following a bone of the entity's skeleton. Each tick Update hands the attachment its world
// matrix (row vectors: offset, then the bone, then the node's world transform). Main thread.
class AttachmentMount {
public:
    // node goes under parentNode; both outlive the mount, which removes node again.
    AttachmentMount(graphics::SceneNode* parentNode, graphics::SceneNode* node, BoneRegistrySource* frameSource);
    ~AttachmentMount();
    AttachmentMount(const AttachmentMount&) = delete;
    AttachmentMount& operator=(const AttachmentMount&) = delete;

    // The same item keeps its (loaded) model and only takes the offset; anything else replaces the
    // attachment.
    void SetModelAttachment(std::int32_t itemId, const math::Matrix4& offset);
    void SetEffectAttachment(std::int32_t effectId, const math::Matrix4& offset);
    // Follows the bone of key (bound) or the node alone; enabled says the offset is usable.
    void BindBone(std::int32_t boneKey, bool bound);
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    void SetOffset(const math::Matrix4& offset) { m_offset = offset; }
    // Leaves the registry it is registered with (when unbinding or before going away).
    void LeaveRegistry();

    void Update() { Update(m_attachment.get()); }
    // The same for an attachment its owner keeps (null: only the point moves).
    void Update(Attachment* attachment);

    Attachment* GetAttachment() const { return m_attachment.get(); }
    graphics::SceneNode* GetParentNode() const { return m_parentNode; }
    // The last update produced a usable transform; owners draw the attachment only then.
    bool IsValid() const { return m_valid; }
    const BoneRegistry* GetRegisteredWith() const { return m_registeredWith; }

private:
    graphics::SceneNode* m_parentNode;
    graphics::SceneNode* m_node;
    BoneRegistrySource* m_frameSource;
    BoneRegistry* m_registeredWith = nullptr;
    std::int32_t m_boneKey = 0;
    bool m_boneBound = false;
    std::unique_ptr<Attachment> m_attachment;
    math::Matrix4 m_offset;
    bool m_enabled = false;
    bool m_valid = true;
    bool m_registrationPending = false;
};

}  // namespace kor::game
