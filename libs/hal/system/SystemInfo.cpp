/*
 * Gives out the one shared record, rations the process-memory sampling in front of
 * SampleProcessMemory, and supplies two free helpers that keep no state.
 */
#include "hal/system/SystemInfo.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace kor {

SystemInfo& SystemInfo::Instance()
{
    static std::mutex mutex;
    static SystemInfo* instance = nullptr;
    std::lock_guard lock(mutex);
    if (!instance)
        instance = new SystemInfo();
    return *instance;
}

bool SystemInfo::UpdateProcessMemoryIfDue(std::uint64_t nowMs)
{
    if (nowMs <= nextMemoryUpdateMs)
        return false;
    // The due time moves before the read, so a failed read also waits: after a call at 1000 the
    // next sample needs nowMs above 1200.
    nextMemoryUpdateMs = nowMs + kMemorySampleIntervalMs;
    UpdateProcessMemory();
    return SampleProcessMemory(nowMs);
}

std::int32_t GpuVendorFromPciId(std::uint32_t vendorId)
{
    switch (vendorId) {
    case 0x1002:
    case 0x1022:
        return 0;
    case 0x10DE:
        return 2;
    case 0x163C:
    case 0x8086:
    case 0x8087:
        return 1;
    default:
        return -1;
    }
}

int FormatBounded(char* buffer, std::size_t maximum, const char* format, ...)
{
    if (!buffer || maximum == 0 || !format)
        return -1;
    va_list arguments;
    va_start(arguments, format);
    const int count = std::vsnprintf(buffer, maximum, format, arguments);
    va_end(arguments);
    // vsnprintf returns the full text's length, so a count equal to maximum means the terminator
    // pushed out the last character.
    if (count < 0 || static_cast<std::size_t>(count) >= maximum) {
        buffer[0] = '\0';
        return -1;
    }
    return count;
}

}  // namespace kor
