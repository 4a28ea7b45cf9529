/*
 * Fills the system record from Linux sources: the /proc text files, the cpuid instruction, uname,
 * sysconf and the process's own resource usage. The constructor reads the fixed facts once and
 * takes a first processor-time sample, which later samples are measured against. Process memory is
 * read apart from that, on request, by SampleProcessMemory. A source that fails leaves the fields
 * it feeds as they were.
 */
#include "hal/system/SystemInfo.h"

#include "hal/system/SystemText.h"

#include <sys/resource.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <fstream>
#include <iterator>
#include <string>

namespace kor {
namespace {

std::string ReadText(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return {};
    // Reads to the end of the stream instead of asking for a size, since files under /proc
    // commonly report a size of 0.
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::uint64_t To100ns(const timeval& time)
{
    return static_cast<std::uint64_t>(time.tv_sec) * 10'000'000 + static_cast<std::uint64_t>(time.tv_usec) * 10;
}

void ReadCpuFeatures(SystemInfo& info)
{
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    // __get_cpuid returns 0 when the processor lacks the requested leaf; the feature words then
    // stay 0.
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
        info.cpuFeaturesEcx = ecx;
        info.cpuFeaturesEdx = edx;
    }
    if (__get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx))
        info.cpuExtFeaturesEdx = edx;
#else
    (void)info;
#endif
}

}  // namespace

SystemInfo::SystemInfo()
{
    const system_text::CpuDescription cpu = system_text::ParseCpuInfo(ReadText("/proc/cpuinfo"));
    cpuVendor = cpu.vendor;
    cpuBrand = cpu.brand;
    cpuSignature = system_text::CpuSignature(cpu.family, cpu.model, cpu.stepping);
    ReadCpuFeatures(*this);

    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (online > 0)
        processorCount = processorCount2 = static_cast<std::int32_t>(online);
    physicalMemoryMB = system_text::ParseMemTotalMB(ReadText("/proc/meminfo"));

    utsname name;
    if (::uname(&name) == 0) {
        const system_text::KernelVersion version = system_text::ParseKernelRelease(name.release);
        osMajor = version.major;
        osMinor = version.minor;
        osBuild = version.patch;
    }

    ReadGpuDriverInfo();
    SampleProcessorTime();
}

void SystemInfo::ReadGpuDriverInfo() {}

void SystemInfo::SampleProcessorTime()
{
    timespec wall;
    if (::clock_gettime(CLOCK_REALTIME, &wall) != 0)
        return;
    const std::uint64_t now = static_cast<std::uint64_t>(wall.tv_sec) * 10'000'000 + static_cast<std::uint64_t>(wall.tv_nsec) / 100;
    // 2,000,000 units are 200 ms. The check also keeps elapsed above zero for the divisions below.
    if (now <= lastSampleTime + 2'000'000)
        return;
    rusage usage;
    if (::getrusage(RUSAGE_SELF, &usage) != 0)
        return;
    const std::uint64_t kernel = To100ns(usage.ru_stime);
    const std::uint64_t user = To100ns(usage.ru_utime);
    // At the first sample lastSampleTime is 0, so elapsed runs from 1970, the percentages come out
    // as 0 and the call only sets the baseline. Later, 0.1 s of kernel time within 0.5 s gives
    // 1,000,000 * 100 / 5,000,000 = 20.
    const std::uint64_t elapsed = now - lastSampleTime;
    cpuKernelPercent = static_cast<std::int32_t>((kernel - lastKernelTime) * 100 / elapsed);
    cpuTotalPercent = cpuKernelPercent + static_cast<std::int32_t>((user - lastUserTime) * 100 / elapsed);
    lastKernelTime = kernel;
    lastUserTime = user;
    lastSampleTime = now;
}

void SystemInfo::UpdateProcessMemory() { memorySourceTried = true; }

bool SystemInfo::SampleProcessMemory(std::uint64_t nowMs)
{
    const std::string status = ReadText("/proc/self/status");
    if (status.empty())
        return false;
    const system_text::ProcessMemory memory = system_text::ParseProcessStatus(status);
    workingSetBytes = memory.residentBytes;
    peakWorkingSetBytes = memory.peakResidentBytes;
    memorySampleMs = nowMs;
    return true;
}

}  // namespace kor
