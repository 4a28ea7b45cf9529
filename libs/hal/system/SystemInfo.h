#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kor {

// The graphics adapter as the system describes it; empty where the system does not say.
struct AdapterIdentifier {
    std::string driver;
    std::string description;
    std::string deviceName;
    std::uint64_t driverVersion = 0;
    std::uint32_t vendorId = 0;
    std::uint32_t deviceId = 0;
    std::uint32_t subsystemId = 0;
    std::uint32_t revision = 0;
    std::uint8_t deviceGuid[16] = {};
    std::uint32_t whqlLevel = 0;
};

// Facts about the machine and the process: processor, memory, operating system, graphics adapter,
// process memory. The application base makes the process-wide record (Instance) when it starts;
// its readers are the error reports, the client's information block, the render device's memory
// estimate and the launcher reports. Probes that fail leave their defaults; nothing is reported.
// Fields are written at construction and afterwards only on the main thread.
class SystemInfo {
public:
    // The platform identity every report, title and information block names.
    static constexpr const char* kPlatformName = "QLX-Linux-64";
    static constexpr const char* kDefaultMachineGuid = "12345678-0000-0000-0000-123456789012";
    // Process memory is sampled at most this often (UpdateProcessMemoryIfDue).
    static constexpr std::uint64_t kMemorySampleIntervalMs = 200;

    // Probes the system.
    SystemInfo();

    // The process-wide record, probed on first use under a mutex; lives until the process ends.
    // Any thread.
    static SystemInfo& Instance();

    // Makes sure the process-memory source is usable (here it always is: the process status file).
    void UpdateProcessMemory();
    // The callers' sampling rule: when nowMs is past nextMemoryUpdateMs, the next sample is due
    // kMemorySampleIntervalMs later and the working set and its peak are read now (stamped nowMs).
    // True when a sample was taken.
    bool UpdateProcessMemoryIfDue(std::uint64_t nowMs);
    // The display driver's date and description; nothing on this platform (the GL strings describe
    // the driver instead). Called once by the construction.
    void ReadGpuDriverInfo();
    // The share of one processor this process used since the previous sample, when more than
    // 200 ms have passed; called once by the construction.
    void SampleProcessorTime();

    std::string cpuBrand;
    std::string cpuVendor;
    std::int32_t processorCount = 1;
    std::int32_t processorCount2 = 1;
    std::int32_t physicalMemoryMB = 0;
    std::uint32_t cpuFeaturesEcx = 0;
    std::uint32_t cpuFeaturesEdx = 0;
    std::uint32_t cpuExtFeaturesEdx = 0;
    std::uint32_t cpuSignature = 0;
    std::string platform = kPlatformName;
    std::string extraText;
    // The operating system's version: here the kernel release (major.minor.patch); osKind stays 0,
    // since the kind numbers name versions of another system.
    std::int32_t osVersionValid = 1;
    std::int32_t osMajor = 0;
    std::int32_t osMinor = 0;
    std::int32_t osKind = 0;
    std::int32_t osBuild = 0;
    bool osVersionRead = true;
    // The display driver's date in seconds since 1970; 0 when unknown.
    std::int64_t driverDate = 0;
    std::string gpuDescription;
    std::string driverVersion;
    std::int32_t dedicatedVideoMemoryMB = 0;
    bool unusedFlag = false;
    std::int32_t unusedValue = 0;
    float vectorX = 0.0f;
    float vectorY = 0.0f;
    bool hasWindow = false;
    std::string machineGuid = kDefaultMachineGuid;
    // 0: no adapter interface of the kind the levels count.
    std::int32_t direct3DLevel = 0;
    AdapterIdentifier adapterIdentifier;
    // 0 AMD, 1 Intel, 2 NVIDIA, -1 unknown.
    std::int32_t gpuVendor = -1;
    bool memorySourceTried = false;
    std::uint64_t nextMemoryUpdateMs = 0;
    // Processor time of the process and the wall time of the last sample, in 100-ns units.
    std::uint64_t lastKernelTime = 0;
    std::uint64_t lastUserTime = 0;
    std::uint64_t lastSampleTime = 0;
    std::int32_t cpuTotalPercent = 0;
    std::int32_t cpuKernelPercent = 0;
    std::uint64_t workingSetBytes = 0;
    std::uint64_t peakWorkingSetBytes = 0;
    std::uint64_t memorySampleMs = 0;

private:
    // Reads the working set and its peak now; false when the source cannot be read.
    bool SampleProcessMemory(std::uint64_t nowMs);
};

// The GPU vendor number of a PCI vendor id: 0x1002 and 0x1022 give 0, 0x10DE 2, 0x163C, 0x8086
// and 0x8087 1, others -1.
std::int32_t GpuVendorFromPciId(std::uint32_t vendorId);

// Formats into buffer (maximum bytes, the terminator included) as the C library's formatted print
// does; returns the character count, or -1 (with an empty buffer) when the text does not fit or the
// format fails.
int FormatBounded(char* buffer, std::size_t maximum, const char* format, ...) __attribute__((format(printf, 3, 4)));

}  // namespace kor
