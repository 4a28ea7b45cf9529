/*
 * Checks the description of the machine at two levels. The system_text tests feed fixed text to
 * the parsers, so their results do not depend on the computer. The SystemInfo tests build the real
 * object and can only compare it with ranges, fixed values and, on x86, the processor's own
 * answer. The remaining tests cover the sampling interval for process memory, the mapping of
 * graphics vendor ids and the bounded formatter.
 */
#include "hal/system/SystemInfo.h"

#include "hal/system/SystemText.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <gtest/gtest.h>

#include <cstring>

namespace kor {
namespace {

// Two records that disagree on vendor and model name show that the first one wins, while both
// count as processors. The blanks after the first model name must be trimmed.
constexpr const char* kCpuInfo =
    "processor\t: 0\n"
    "vendor_id\t: GenuineIntel\n"
    "cpu family\t: 6\n"
    "model\t\t: 158\n"
    "model name\t: Intel(R) Core(TM) i7-9700K CPU @ 3.60GHz  \n"
    "stepping\t: 13\n"
    "flags\t\t: fpu vme de\n"
    "\n"
    "processor\t: 1\n"
    "vendor_id\t: SomethingElse\n"
    "model name\t: Not the first\n"
    "\n";

TEST(SystemTextTest, TheProcessorListGivesVendorBrandAndSignature)
{
    const system_text::CpuDescription cpu = system_text::ParseCpuInfo(kCpuInfo);
    EXPECT_EQ(cpu.vendor, "GenuineIntel");
    EXPECT_EQ(cpu.brand, "Intel(R) Core(TM) i7-9700K CPU @ 3.60GHz");
    EXPECT_EQ(cpu.processors, 2);
    EXPECT_EQ(cpu.family, 6);
    EXPECT_EQ(cpu.model, 158);
    EXPECT_EQ(cpu.stepping, 13);
    // Family 6, model 0x9E, stepping 13: the signature word 0x906ED.
    EXPECT_EQ(system_text::CpuSignature(6, 158, 13), 0x906EDu);
    // Family 25 (0xF + 0xA), model 0x21, stepping 0: 0xA20F10.
    EXPECT_EQ(system_text::CpuSignature(25, 0x21, 0), 0xA20F10u);
    EXPECT_EQ(system_text::ParseCpuInfo("").processors, 0);
}

TEST(SystemTextTest, MemoryKernelAndProcessStatus)
{
    // 16318200 / 1024 is about 15935.7, and the fraction is dropped.
    EXPECT_EQ(system_text::ParseMemTotalMB("MemTotal:       16318200 kB\nMemFree: 1 kB\n"), 15935);
    EXPECT_EQ(system_text::ParseMemTotalMB("MemFree: 1 kB\n"), 0);

    struct Case {
        const char* release;
        std::int32_t major, minor, patch;
    };
    // Parts that are absent count as 0, and a suffix after the numbers is ignored. In "x.1" the
    // first part is no number, so the 1 after it is not used either.
    const Case cases[] = {{"6.1.0-18-amd64", 6, 1, 0}, {"6.18.44-fc-v1607", 6, 18, 44}, {"5.10", 5, 10, 0},
                          {"4", 4, 0, 0},             {"x.1", 0, 0, 0},                {"", 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.release);
        const system_text::KernelVersion version = system_text::ParseKernelRelease(c.release);
        EXPECT_EQ(version.major, c.major);
        EXPECT_EQ(version.minor, c.minor);
        EXPECT_EQ(version.patch, c.patch);
    }

    // The peak line comes first here, so the fields must be found by key and not by position.
    const system_text::ProcessMemory memory =
        system_text::ParseProcessStatus("Name:\tgame\nVmHWM:\t   2048 kB\nVmRSS:\t    1024 kB\n");
    EXPECT_EQ(memory.residentBytes, 1024u * 1024);
    EXPECT_EQ(memory.peakResidentBytes, 2048u * 1024);
}

TEST(SystemInfoTest, ThisMachineIsDescribed)
{
    SystemInfo info;
    EXPECT_EQ(info.platform, "QLX-Linux-64");
    EXPECT_GE(info.processorCount, 1);
    EXPECT_EQ(info.processorCount2, info.processorCount);
    EXPECT_GT(info.physicalMemoryMB, 0);
    EXPECT_GT(info.osMajor, 0);
    EXPECT_EQ(info.osKind, 0);
    EXPECT_EQ(info.machineGuid, "12345678-0000-0000-0000-123456789012");
    EXPECT_EQ(info.gpuVendor, -1);
    EXPECT_FALSE(info.hasWindow);
#if defined(__x86_64__) || defined(__i386__)
    // The signature made from the processor list is the processor's own (reserved and type bits aside).
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    ASSERT_TRUE(__get_cpuid(1, &eax, &ebx, &ecx, &edx));
    // The mask keeps bits 0 to 11 and 16 to 27, where stepping, model and family lie.
    EXPECT_EQ(info.cpuSignature, eax & 0x0FFF0FFFu);
    EXPECT_EQ(info.cpuFeaturesEdx, edx);
    EXPECT_FALSE(info.cpuVendor.empty());
#endif
}

TEST(SystemInfoTest, ProcessMemoryIsSampledAtMostEvery200Milliseconds)
{
    SystemInfo info;
    EXPECT_TRUE(info.UpdateProcessMemoryIfDue(1000));
    EXPECT_TRUE(info.memorySourceTried);
    EXPECT_GT(info.workingSetBytes, 0u);
    EXPECT_GE(info.peakWorkingSetBytes, info.workingSetBytes);
    EXPECT_EQ(info.memorySampleMs, 1000u);
    // 1000 + 200 = 1200, and a sample is due only after that moment: 1200 is refused and 1201
    // accepted. The time is passed in, so the test needs no sleeping.
    EXPECT_EQ(info.nextMemoryUpdateMs, 1200u);
    EXPECT_FALSE(info.UpdateProcessMemoryIfDue(1200));
    EXPECT_TRUE(info.UpdateProcessMemoryIfDue(1201));
    EXPECT_EQ(info.memorySampleMs, 1201u);
}

TEST(SystemInfoTest, VendorsAndBoundedFormatting)
{
    struct Case {
        std::uint32_t id;
        std::int32_t vendor;
    };
    // Several ids share one vendor code, and an id that is not known gives -1.
    const Case cases[] = {{0x1002, 0}, {0x1022, 0}, {0x10DE, 2}, {0x163C, 1}, {0x8086, 1}, {0x8087, 1}, {0x5143, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(GpuVendorFromPciId(c.id), c.vendor) << std::hex << c.id;

    // Room for 254 characters and the terminator, so the two long strings below test both sides of
    // the limit.
    char buffer[255];
    EXPECT_EQ(FormatBounded(buffer, sizeof(buffer), "%s-%d", "build", 945), 9);
    EXPECT_STREQ(buffer, "build-945");
    const std::string long254(254, 'x');
    EXPECT_EQ(FormatBounded(buffer, sizeof(buffer), "%s", long254.c_str()), 254);
    const std::string long255(255, 'x');
    EXPECT_EQ(FormatBounded(buffer, sizeof(buffer), "%s", long255.c_str()), -1);
    // Text that does not fit leaves an empty string, not a cut one.
    EXPECT_STREQ(buffer, "");
}

}  // namespace
}  // namespace kor
