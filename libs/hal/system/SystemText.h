#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Readers of the system's own text files (the processor list, the memory summary, a process's
// status) and of the kernel release. Pure functions over the text; missing entries give zeros.
namespace kor::system_text {

struct CpuDescription {
    std::string vendor;      // "vendor_id"
    std::string brand;       // "model name", blanks trimmed
    std::int32_t family = 0; // "cpu family"
    std::int32_t model = 0;  // "model"
    std::int32_t stepping = 0;
    std::int32_t processors = 0;  // "processor" entries
};

CpuDescription ParseCpuInfo(std::string_view text);

// The processor signature word (family, model and stepping with their extended parts) of the
// values that the processor list shows.
std::uint32_t CpuSignature(std::int32_t family, std::int32_t model, std::int32_t stepping);

// "MemTotal" in MiB; 0 when absent.
std::int32_t ParseMemTotalMB(std::string_view meminfo);

struct KernelVersion {
    std::int32_t major = 0;
    std::int32_t minor = 0;
    std::int32_t patch = 0;
};

// "6.1.0-18-amd64" gives 6, 1, 0; parts that are not numbers give 0.
KernelVersion ParseKernelRelease(std::string_view release);

struct ProcessMemory {
    std::uint64_t residentBytes = 0;      // "VmRSS"
    std::uint64_t peakResidentBytes = 0;  // "VmHWM"
};

ProcessMemory ParseProcessStatus(std::string_view status);

}  // namespace kor::system_text
