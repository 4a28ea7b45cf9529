#pragma once

#include "content/kx5/LoadResult.h"
#include "game/forgeline5/config/FetchStatusBytes.h"

#include <cstdint>
#include <memory>

namespace kor::config {

class DefinitionList;

// Load state and progress counters shared by policies 2 and 3. m_state only moves forward:
// 0 not started, 1 fetching, 2 loaded.
class PreloadState {
public:
    virtual ~PreloadState() = default;

    bool IsPreloaded() const { return m_state == 2; }
    std::int32_t PreloadProgress() const { return static_cast<std::int32_t>(m_progressBase + m_settledCount); }

    std::uint32_t GetState() const { return m_state; }
    std::uint32_t GetSettledCount() const { return m_settledCount; }
    std::uint32_t GetTotalCount() const { return m_totalCount; }

protected:
    explicit PreloadState(std::uint32_t stepLimit) : m_stepLimit(stepLimit) {}

    // The end of a load step: Pending while work units are unsettled; otherwise drops the status
    // bytes, enters the loaded state and then tells the list (so lookups from OnLoaded see it
    // loaded), Ready.
    const LoadResult& FinishWhenSettled(DefinitionList& list);

    std::uint32_t m_state = 0;
    std::uint32_t m_stepLimit;
    std::uint32_t m_progressBase = 0;
    std::uint32_t m_settledCount = 0;
    std::uint32_t m_totalCount = 0;
    // One byte per group or id, present only while fetching.
    std::unique_ptr<FetchStatusBytes> m_fetchStatus;
};

}  // namespace kor::config
