/*
 * Runs groups of attached particle emitters and effectors, from placement to draw request, and
 * pools the memory those groups live in. Callers place emitters and effectors; Update then steps
 * them and leaves the bounds and visible particle count that CollectRenderItems reads.
 * ResolveMaterials gives the emitters of a set one shared texture set, which is why
 * FindOrCreateAttachedEffectSet groups emitters by material key. SortForView orders particles for
 * one view and caches its answer until the next collection. The pool hands out slots that act as
 * both the shared handle's control block and the set's storage; its mutex covers slot bookkeeping
 * only.
 */
#include "graphics/forgeline7/particles/AttachedEffectSet.h"

#include "graphics/forgeline7/particles/ParticleEmitterType.h"
#include "graphics/forgeline7/particles/ParticleSystemManager.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <memory>
#include <mutex>
#include <new>

namespace kor::graphics {
namespace {

// Seeds of the sets' generators: 5489 for the first set made, then one more for each.
std::atomic<std::uint32_t> g_attachedSetSeed{5489u};

}  // namespace

// Relaxed order is enough: the counter guards no other data, and fetch_add alone gives concurrent
// callers different seeds. The first set gets 5489, the second 5490.
AttachedEffectSet::AttachedEffectSet(ParticleSystemManager* manager)
    : AttachedEffectSet(manager, g_attachedSetSeed.fetch_add(1u, std::memory_order_relaxed))
{
}

AttachedEffectSet::AttachedEffectSet(ParticleSystemManager* manager, std::uint32_t seed)
    : m_manager(manager), m_random(seed)
{
    m_material.SetType(0);
    m_emitters.reserve(4);
    // The manager receives this set's address and the destructor withdraws it through the same
    // pointer. ForgetManager nulls m_manager, so a set that outlives the manager skips the
    // withdrawal.
    if (m_manager)
        m_manager->RegisterAttachedEffectSet(this);
}

AttachedEffectSet::~AttachedEffectSet()
{
    if (m_manager)
        m_manager->UnregisterAttachedEffectSet(this);
}

// The attachment's address identifies an emitter, so a second call with the same attachment moves
// the existing one. Nothing is added while either of the manager's tables is empty: the emitter
// looks up its type once, in its constructor, and would stay without one.
void AttachedEffectSet::AddOrUpdateEmitter(const shared_ptr<ParticleEmitterAttachment>& attachment,
                                           const math::Vector3& a, const math::Vector3& b, const math::Vector3& c,
                                           bool hidden)
{
    if (!m_manager || m_manager->EmitterTypes().empty() || m_manager->Effectors().empty() || !attachment)
        return;
    auto it = std::find_if(m_emitters.begin(), m_emitters.end(), [&attachment](const AttachedEmitter& emitter) {
        return emitter.AttachmentObject() == attachment.Get();
    });
    if (it == m_emitters.end()) {
        // The search has already run, so a full set still accepts new placements for the emitters
        // it holds and refuses only new attachments.
        if (m_emitters.size() >= kMaxEmitters)
            return;
        m_emitters.emplace_back(attachment, m_manager, this);
        // A new emitter can bring another list or another material. The first flag makes
        // CollectRenderItems work out its list flags again, the second makes ResolveMaterials
        // rebuild the texture set.
        m_emittersChanged = 1;
        m_materialState = 0;
        // emplace_back may have moved the storage, which would invalidate the old iterator.
        it = m_emitters.end() - 1;
    }
    // This also runs for an emitter that has not moved, because Place renews the mark that keeps
    // it spawning.
    it->Place(a, b, c, hidden);
}

void AttachedEffectSet::RemoveEmitterAt(std::size_t position)
{
    if (position < m_emitters.size())
        m_emitters.erase(m_emitters.begin() + static_cast<std::ptrdiff_t>(position));
}

// An entry keeps a raw pointer into the manager's effector table, so that table must stay where it
// is while the entry exists, or ForgetManager must be called first.
void AttachedEffectSet::AddOrUpdateEffector(const shared_ptr<ParticleEffectorAttachment>& attachment,
                                            const math::Vector3& worldPosition, const math::Vector3& worldDirection)
{
    if (!m_manager || !attachment)
        return;
    auto it = std::find_if(m_effectors.begin(), m_effectors.end(), [&attachment](const AttachedEffector& effector) {
        return effector.attachment.Get() == attachment.Get();
    });
    if (it == m_effectors.end()) {
        const std::vector<ParticleEffector>& table = m_manager->Effectors();
        const std::int32_t index = attachment->effector;
        // An index outside the table refuses the attachment altogether, whereas an emitter with a
        // bad type index is kept without a type.
        if (m_effectors.size() >= kMaxEffectors || index < 0 || static_cast<std::size_t>(index) >= table.size())
            return;
        m_effectors.push_back({attachment, &table[static_cast<std::size_t>(index)], {}, {}});
        it = m_effectors.end() - 1;
    }
    it->worldPosition = worldPosition;
    it->worldDirection = worldDirection;
}

// Steps the emitters and closes the gaps left by finished ones in a single pass, keeping their
// order. With three emitters and the middle one finished, the third moves to position 1, kept ends
// at 2 and one element is popped.
void AttachedEffectSet::Update(float dt)
{
    m_bounds = math::AABB::Empty();
    m_particleCount = 0;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_emitters.size(); ++i) {
        AttachedEmitter& emitter = m_emitters[i];
        math::AABB box = math::AABB::Empty();
        // True means the emitter has no particles left and is no longer being placed; leaving kept
        // alone lets the next survivor overwrite it.
        if (emitter.Update(dt, box))
            continue;
        // Hidden emitters go on simulating but add nothing to bounds or count, so a set with only
        // hidden emitters queues no draw.
        if (!emitter.IsHidden()) {
            if (!box.IsEmpty())
                m_bounds.Extend(box);
            m_particleCount += static_cast<std::int32_t>(emitter.Particles().size());
        }
        // The test avoids moving an emitter onto itself while nothing has been dropped yet.
        if (kept != i)
            m_emitters[kept] = std::move(emitter);
        ++kept;
    }
    while (m_emitters.size() > kept)
        m_emitters.pop_back();
}

void AttachedEffectSet::Translate(const math::Vector3& offset)
{
    for (AttachedEmitter& emitter : m_emitters)
        emitter.Translate(offset);
}

void AttachedEffectSet::StopEmitters()
{
    for (AttachedEmitter& emitter : m_emitters)
        emitter.Stop();
}

// Cuts the links into the manager's memory before it goes away. The set and its emitters stay
// usable: Step passes over an effector entry whose pointer is null.
void AttachedEffectSet::ForgetManager()
{
    m_manager = nullptr;
    for (AttachedEmitter& emitter : m_emitters)
        emitter.ForgetManager();
    for (AttachedEffector& effector : m_effectors)
        effector.effector = nullptr;
}

// Hidden emitters count here, unlike in m_particleCount.
std::size_t AttachedEffectSet::LiveParticles() const
{
    std::size_t total = 0;
    for (const AttachedEmitter& emitter : m_emitters)
        total += emitter.Particles().size();
    return total;
}

bool AttachedEffectSet::ResolveMaterials(const ParticleMaterialTable& table, ParticleAtlasSource& atlas)
{
    const auto materialOf = [](const AttachedEmitter& emitter) {
        return emitter.Type() != nullptr ? emitter.Type()->m_material : -1;
    };
    // Rebuilt after an emitter was added, or when there is no texture set at all; otherwise the
    // existing set is reused.
    if (m_materialState == 0 || !m_material.m_textureSet) {
        m_material.m_textureSet = {};
        std::vector<std::int32_t> ids;
        for (const AttachedEmitter& emitter : m_emitters)
            ids.push_back(materialOf(emitter));
        const std::vector<ParticleMaterialEntry> list = CollectParticleMaterials(ids, table);
        // The material object is reused between rebuilds, so the flag has to be cleared before the
        // last list entry decides it anew.
        m_material.m_flags &= ~ParticleMaterial::kFlagFl7;
        if (!list.empty() && list.back().fl7 != 0)
            m_material.m_flags |= ParticleMaterial::kFlagFl7;
        // The last entry with a map wins: values 7, -1, 9 leave 9, and a list without maps leaves
        // -1.
        m_material.m_viewportMapTexture = -1;
        for (const ParticleMaterialEntry& entry : list) {
            if (entry.viewportMapTexture != -1)
                m_material.m_viewportMapTexture = entry.viewportMapTexture;
        }
        m_material.m_textureSet = atlas.MaterialSet(list);
        if (!m_material.m_textureSet)
            m_material.m_textureSet = atlas.DefaultSet();
        m_materialState = 1;
    }
    // Slots are looked up on each call, even when the texture set was kept, so the result can
    // change between calls without a rebuild.
    bool all = true;
    for (AttachedEmitter& emitter : m_emitters)
        emitter.m_materialSlot =
            ResolveParticleMaterialSlot(table, atlas, m_material.m_textureSet.Get(), materialOf(emitter), all);
    return all;
}

// Returns whether a visible emitter has a particle in front of the view, and if so sorts the
// particles. Asking again with an equal matrix returns the stored answer until the cache is
// invalidated.
bool AttachedEffectSet::SortForView(const math::Matrix4& view)
{
    if (m_sortValid && view.Equals(m_sortView))
        return m_sortResult != 0;
    m_sortView = view;
    m_sortValid = 1;
    // The third column turns a position into view depth: x, y and z are weighted by the first
    // three values and the fourth is added.
    const float column[4] = {view.m[0][2], view.m[1][2], view.m[2][2], view.m[3][2]};
    float lo = FLT_MAX;
    float hi = -FLT_MAX;
    for (AttachedEmitter& emitter : m_emitters) {
        if (emitter.IsHidden())
            continue;
        const auto [emitterLo, emitterHi] = emitter.ComputeViewDepths(column);
        lo = std::min(lo, emitterLo);
        hi = std::max(hi, emitterHi);
    }
    // If no particle lies in front, hi is still -FLT_MAX and the test fails, so the sort is
    // skipped.
    if (!(lo >= 0.0f && hi >= 0.0f)) {
        m_sortResult = 0;
        return false;
    }
    m_sortResult = 1;
    for (AttachedEmitter& emitter : m_emitters) {
        if (emitter.IsHidden() || emitter.Particles().empty())
            continue;
        std::vector<AttachedParticle>& particles = emitter.Particles();
        // NaN depths go last, so the order stays a strict weak one.
        const auto rank = [](float depth) { return depth != depth ? -FLT_MAX : depth; };
        // Farthest first, as blending needs: depths 3, 10, 6 become 10, 6, 3. The order holds
        // within one emitter; particles of different emitters are not interleaved.
        std::sort(particles.begin(), particles.end(), [&rank](const AttachedParticle& a, const AttachedParticle& b) {
            return rank(a.viewDepth) > rank(b.viewDepth);
        });
    }
    return true;
}

// Relies on the bounds and count of the latest Update, so it belongs after it in the frame.
void AttachedEffectSet::CollectRenderItems(const ParticleCollectView& view, ParticleItemSink& sink)
{
    if ((view.particleMask & view.materialPassMask) == 0 || m_particleCount == 0 || m_bounds.IsEmpty())
        return;
    if (m_emittersChanged) {
        m_hasFirstList = false;
        m_hasSecondList = false;
        for (const AttachedEmitter& emitter : m_emitters) {
            // An emitter without a type counts towards the second list. Both flags can be true,
            // and then a pass receives two items.
            const bool first = emitter.Type() && emitter.Type()->m_firstList != 0;
            (first ? m_hasFirstList : m_hasSecondList) = true;
        }
        m_emittersChanged = 0;
    }
    // Update moves particles without touching the cache, so a camera that stands still would
    // otherwise get the order of an earlier frame.
    InvalidateSortCache();
    ParticleItemRequest item;
    item.distance = m_bounds.DistanceTo(view.position);
    m_bounds.ToOBB(item.bounds);
    item.drawFlags = m_drawFlags;
    // The overdraw view takes a single item, for its first forward lighting pass, without
    // splitting it by list.
    if (view.overdraw) {
        for (std::size_t i = 0; i < view.passes.size(); ++i) {
            if (view.passes[i].type != kParticlePassForwardLighting)
                continue;
            item.pass = i;
            item.sortMode = view.passes[i].sortMode;
            sink.AddItem(item);
            return;
        }
        return;
    }
    for (std::size_t i = 0; i < view.passes.size(); ++i) {
        const ParticleViewPass& pass = view.passes[i];
        if (pass.type == kParticlePassShadowMap) {
            // Shadows need both the set's own draw flag, bit 0, and the view's translucent shadow
            // feature.
            if (!(m_drawFlags & 1) || !(view.featureFlags & kParticleFeatureTranslucentShadows))
                continue;
            item.sortMode = 1;
        } else if (pass.type == kParticlePassReflection || pass.type == kParticlePassForwardLighting) {
            item.sortMode = pass.sortMode;
        } else {
            continue;
        }
        item.pass = i;
        // The same item object is reused for the whole loop, so each branch must write both list
        // fields or it would carry over the other's values.
        if (m_hasFirstList) {
            item.firstList = true;
            item.isFirstList = 1;
            sink.AddItem(item);
        }
        if (m_hasSecondList) {
            item.firstList = false;
            item.isFirstList = 0;
            sink.AddItem(item);
        }
    }
}

// ---- The pool ------------------------------------------------------------------------------------

class AttachedSetSlot;

// One block of slots: storage, the free order (the first `used` entries are in use) and each slot's
// position in it.
struct AttachedSetBlock {
    std::unique_ptr<AttachedSetSlot[]> slots;
    // A permutation of the slot indices; entries from `used` onwards are free.
    std::vector<std::uint64_t> freeOrder;
    // The inverse of freeOrder: freeOrder[position[i]] == i. It lets FreeBlock find a slot's entry
    // without a search.
    std::vector<std::uint64_t> position;
    std::uint64_t used = 0;
    std::uint64_t capacity = 0;
};

struct AttachedEffectSetPool::State {
    mutable std::mutex mutex;
    // Slots keep raw pointers to their block, so blocks are allocated one by one and stay put when
    // this vector grows.
    std::vector<std::unique_ptr<AttachedSetBlock>> blocks;
};

// A slot: the shared-handle control block with room for the set. The slot goes back to its block
// when the block's last reference (weak ones too) is gone, so a weak handle never reads a reused slot.
class AttachedSetSlot final : public SharedControlBlock {
public:
    AttachedEffectSet* Construct(ParticleSystemManager* manager, AttachedEffectSetPool::State* pool,
                                 AttachedSetBlock* block, std::uint64_t index)
    {
        m_pool = pool;
        m_block = block;
        m_index = index;
        m_live = true;
        return ::new (static_cast<void*>(m_storage)) AttachedEffectSet(manager);
    }
    // Ends the set's life but leaves the slot reserved, since weak handles may still read its
    // counts. m_live makes a repeated call harmless.
    void DestroyObject() noexcept override
    {
        if (!m_live)
            return;
        m_live = false;
        std::launder(reinterpret_cast<AttachedEffectSet*>(m_storage))->~AttachedEffectSet();
    }
    // Swaps the slot with the last one in use, then shrinks the used part. With used 3 and order
    // 0, 1, 2, freeing slot 0 gives 2, 1, 0 and used 2, so slot 0 is the next one handed out.
    void FreeBlock() noexcept override
    {
        const std::lock_guard lock(m_pool->mutex);
        AttachedSetBlock& block = *m_block;
        const std::uint64_t from = block.position[m_index];
        const std::uint64_t last = block.used - 1;
        const std::uint64_t moved = block.freeOrder[last];
        std::swap(block.freeOrder[from], block.freeOrder[last]);
        block.position[moved] = from;
        block.position[m_index] = last;
        --block.used;
    }

private:
    // Raw bytes let a block create its array of slots without constructing a set in each.
    alignas(AttachedEffectSet) unsigned char m_storage[sizeof(AttachedEffectSet)];
    AttachedEffectSetPool::State* m_pool = nullptr;
    AttachedSetBlock* m_block = nullptr;
    std::uint64_t m_index = 0;
    bool m_live = false;
};

namespace {
constexpr std::uint64_t kFirstAttachedSetBlock = 32;
}  // namespace

AttachedEffectSetPool::AttachedEffectSetPool() : m_state(std::make_unique<State>()) {}

// Defined here because deleting State through the unique_ptr requires the complete type.
AttachedEffectSetPool::~AttachedEffectSetPool() = default;

// Handles must be released before this static is destroyed at exit, because FreeBlock locks the
// pool's mutex.
AttachedEffectSetPool& AttachedEffectSetPool::Global()
{
    static AttachedEffectSetPool pool;
    return pool;
}

// Reserves a slot under the lock and builds the set after releasing it, so the constructor's
// registration with the manager does not run while the pool is locked.
shared_ptr<AttachedEffectSet> AttachedEffectSetPool::Acquire(ParticleSystemManager* manager)
{
    AttachedSetBlock* block = nullptr;
    std::uint64_t index = 0;
    {
        const std::lock_guard lock(m_state->mutex);
        for (const std::unique_ptr<AttachedSetBlock>& candidate : m_state->blocks) {
            if (candidate->used < candidate->capacity) {
                block = candidate.get();
                break;
            }
        }
        if (!block) {
            // A new block is as large as all the earlier ones together, which doubles the total:
            // blocks of 32, 32, 64 and 128 slots.
            std::uint64_t capacity = 0;
            for (const std::unique_ptr<AttachedSetBlock>& existing : m_state->blocks)
                capacity += existing->capacity;
            auto made = std::make_unique<AttachedSetBlock>();
            made->capacity = capacity ? capacity : kFirstAttachedSetBlock;
            made->slots = std::make_unique<AttachedSetSlot[]>(made->capacity);
            made->freeOrder.resize(made->capacity);
            made->position.resize(made->capacity);
            for (std::uint64_t i = 0; i < made->capacity; ++i)
                made->freeOrder[i] = made->position[i] = i;
            block = made.get();
            m_state->blocks.push_back(std::move(made));
        }
        index = block->freeOrder[block->used];
        block->position[index] = block->used;
        ++block->used;
    }
    AttachedSetSlot& slot = block->slots[index];
    // A reused slot's counts are zero; start it as a fresh block (strong 1, weak 1).
    ::new (static_cast<void*>(&slot)) AttachedSetSlot();
    AttachedEffectSet* set = slot.Construct(manager, m_state.get(), block, index);
    return shared_ptr<AttachedEffectSet>::AdoptBlock(&slot, set);
}

std::size_t AttachedEffectSetPool::Capacity() const
{
    const std::lock_guard lock(m_state->mutex);
    std::size_t total = 0;
    for (const std::unique_ptr<AttachedSetBlock>& block : m_state->blocks)
        total += block->capacity;
    return total;
}

// Includes slots whose set is already destroyed but which a weak handle still keeps.
std::size_t AttachedEffectSetPool::InUse() const
{
    const std::lock_guard lock(m_state->mutex);
    std::size_t total = 0;
    for (const std::unique_ptr<AttachedSetBlock>& block : m_state->blocks)
        total += block->used;
    return total;
}

std::size_t AttachedEffectSetPool::BlockCount() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->blocks.size();
}

// An empty set fits whatever the type, since there is no emitter to disagree.
bool AttachedEffectSetFits(const ParticleSystemManager& manager, const AttachedEffectSet& set,
                           std::int32_t emitterType)
{
    const ParticleMaterialKey wanted = manager.MaterialKeyOfType(emitterType);
    const std::vector<AttachedEmitter>& emitters = set.Emitters();
    return std::all_of(emitters.begin(), emitters.end(), [&](const AttachedEmitter& emitter) {
        const ParticleEmitterAttachment* other = emitter.AttachmentObject();
        return manager.MaterialKeyOfType(other ? other->emitterType : -1) == wanted;
    });
}

// Looks first for the set that already holds the attachment, so an emitter stays where it is even
// if an earlier set would fit too. Only then does it take the first set with a matching key, or
// acquire a new one. It does not add the emitter; the returned index is for the caller to do so.
std::size_t FindOrCreateAttachedEffectSet(ParticleSystemManager& manager, std::vector<shared_ptr<AttachedEffectSet>>& sets,
                                          const shared_ptr<ParticleEmitterAttachment>& attachment)
{
    for (std::size_t i = 0; i < sets.size(); ++i) {
        for (const AttachedEmitter& emitter : sets[i]->Emitters()) {
            if (attachment && emitter.AttachmentObject() == attachment.Get())
                return i;
        }
    }
    const std::int32_t type = attachment ? attachment->emitterType : -1;
    for (std::size_t i = 0; i < sets.size(); ++i) {
        if (AttachedEffectSetFits(manager, *sets[i], type))
            return i;
    }
    sets.push_back(AttachedEffectSetPool::Global().Acquire(&manager));
    return sets.size() - 1;
}

}  // namespace kor::graphics
