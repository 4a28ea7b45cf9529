#pragma once

#include "graphics/forgeline7/particles/ParticleEmitterType.h"

#include <cstdint>
#include <vector>

namespace kor::graphics {

// Where the emitter type and effector files come from: two groups of the renderer's particle
// archive, one file per definition, the file id being the definition's index. The program answers
// from the content client; tests from memory. Main thread.
class ParticleTypeContent {
public:
    enum class State { Pending, Ready, Failed };
    virtual ~ParticleTypeContent() = default;
    // Ready once the group is held; Failed when the archive has no such group.
    virtual State EnsureGroup(std::uint32_t group) = 0;
    // The group's file ids as its table lists them (only asked once EnsureGroup is Ready).
    virtual void GetFileIds(std::uint32_t group, std::vector<std::uint32_t>& out) = 0;
    // Ready with the file's bytes in out; Pending while it is on its way; Failed when it does not exist.
    virtual State GetFile(std::uint32_t group, std::uint32_t file, std::vector<std::uint8_t>& out) = 0;
};

// Fetches and decodes both groups: group 0 emitter types, group 1 effectors. Each file the group
// lists is asked for until it is Ready or Failed; a file that fails to decode keeps the defaults.
// A group the archive lacks counts as empty. Main thread (the manager's update).
class ParticleTypeLoader {
public:
    static constexpr std::uint32_t kEmitterTypeGroup = 0;
    static constexpr std::uint32_t kEffectorGroup = 1;

    void SetContent(ParticleTypeContent* content) { m_content = content; }
    ParticleTypeContent* GetContent() const { return m_content; }

    // True once both groups are listed and every listed file is decoded or known missing; false
    // without content or while anything is still on its way (ask again next frame).
    bool Load();

    // Records by file id (ids the group does not list keep the defaults).
    const std::vector<ParticleEmitterTypeDefinition>& EmitterTypes() const { return m_emitterTypes.records; }
    const std::vector<ParticleEffectorDefinition>& Effectors() const { return m_effectors.records; }
    std::uint32_t EmitterTypesDecoded() const { return m_emitterTypes.decoded; }
    std::uint32_t EffectorsDecoded() const { return m_effectors.decoded; }

    // Drops the decoded records and starts over (the tables have been built from them).
    void Reset();

private:
    enum class FileState : std::uint8_t { Pending, Done };
    template <class Record>
    struct Group {
        bool listed = false;
        std::vector<Record> records;
        std::vector<std::uint32_t> fileIds;
        std::vector<FileState> states;  // by position in fileIds
        std::uint32_t decoded = 0;
        std::uint32_t outstanding = 0;
    };
    template <class Record, class DecodeFn>
    bool LoadGroup(std::uint32_t groupId, Group<Record>& group, DecodeFn decode);

    ParticleTypeContent* m_content = nullptr;
    Group<ParticleEmitterTypeDefinition> m_emitterTypes;
    Group<ParticleEffectorDefinition> m_effectors;
    std::vector<std::uint8_t> m_fileBytes;
};

}  // namespace kor::graphics
