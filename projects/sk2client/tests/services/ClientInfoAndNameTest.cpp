#include "sk2client/services/ClientInfoMessage.h"
#include "core/text/NameKey.h"

#include "hal/system/SystemInfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <vector>

namespace kor {
namespace {

std::vector<std::uint8_t> Written(const ClientInfoMessage& message)
{
    io::ByteWriter writer = io::ByteWriter::Fixed(message.GetWrittenSize());
    message.Write(writer);
    EXPECT_FALSE(writer.HasFailed());
    EXPECT_EQ(writer.Position(), message.GetWrittenSize());
    return {writer.Written().begin(), writer.Written().end()};
}

TEST(ClientInfoMessage, EmptyBlockIs55Bytes)
{
    const ClientInfoMessage message;
    const auto bytes = Written(message);
    ASSERT_EQ(bytes.size(), 55u);
    const std::vector<std::uint8_t> expected = {
        9, 0, 0, 0, 0,              // version, family, flag, os version
        0, 0, 0, 0, 0, 0, 0,        // reserved
        1, 0, 0, 0, 0, 0,           // fixed 1, memory, reserved
        0, 0, 0, 0, 0, 0, 0, 0,     // four empty texts
        0, 0, 0,                    // driver month and year
        0, 0, 0, 0,                 // two empty texts
        1, 1,                       // processor counts
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // feature words
        0, 0, 0, 0,                 // two empty texts
    };
    EXPECT_EQ(bytes, expected);
}

TEST(ClientInfoMessage, WritesFieldsBigEndianAndTextsInWindows1252)
{
    ClientInfoMessage message;
    message.osFamily = 1;
    message.osFlag = 5;
    message.osVersion = 11;
    message.memoryMb = 0x123456;
    message.glRenderer = "R\xE2\x82\xAC";  // R and the euro sign
    message.driverMonth = 12;
    message.driverYear = 2023;
    message.processorCount = 8;
    message.logicalProcessorCount = 16;
    message.cpuSignature = 0x000A0F10;
    message.platformName = "QLX";
    const auto bytes = Written(message);
    ASSERT_EQ(bytes.size(), 55u + 2 + 3);
    EXPECT_EQ(bytes[1], 1);
    EXPECT_EQ(bytes[2], 1);  // any non-zero flag is written as 1
    EXPECT_EQ(bytes[3], 0);
    EXPECT_EQ(bytes[4], 11);
    EXPECT_EQ(bytes[12], 1);
    EXPECT_EQ((std::vector<std::uint8_t>(bytes.begin() + 13, bytes.begin() + 16)),
              (std::vector<std::uint8_t>{0x12, 0x34, 0x56}));
    // reserved1 (0 0), then glRenderer: 0, "R", 0x80, 0.
    EXPECT_EQ((std::vector<std::uint8_t>(bytes.begin() + 20, bytes.begin() + 24)),
              (std::vector<std::uint8_t>{0, 'R', 0x80, 0}));
    const std::size_t afterTexts = 18 + 2 + 4 + 2 + 2;
    EXPECT_EQ(bytes[afterTexts], 12);
    EXPECT_EQ(bytes[afterTexts + 1], 0x07);
    EXPECT_EQ(bytes[afterTexts + 2], 0xE7);
    EXPECT_EQ(bytes[afterTexts + 7], 8);
    EXPECT_EQ(bytes[afterTexts + 8], 16);
    EXPECT_EQ(bytes[afterTexts + 9 + 12 + 1], 0x0A);
    // A fixed writer that is one byte short fails instead of writing past its buffer.
    io::ByteWriter shortWriter = io::ByteWriter::Fixed(message.GetWrittenSize() - 1);
    EXPECT_TRUE(message.Write(shortWriter).HasFailed());
}

// The record carries this machine's facts: the probed system information field by field and the
// GL strings given, never the defaults of an empty record.
TEST(ClientInfoMessage, GatheredFactsAreThisMachinesSystemInformation)
{
    SystemInfo& system = SystemInfo::Instance();
    ClientInfoMessage message;
    message.Fill(GatherClientInfoFacts(system, "llvmpipe", "4.5 Mesa"));
    EXPECT_EQ(message.osFamily, 1);
    EXPECT_EQ(message.osFlag, 1);
    EXPECT_EQ(message.osVersion, system.osKind);
    EXPECT_EQ(message.glRenderer, "llvmpipe");
    EXPECT_EQ(message.glVersion, "4.5 Mesa");
    EXPECT_EQ(message.cpuVendor, system.cpuVendor);
    EXPECT_EQ(message.cpuBrand, system.cpuBrand);
    EXPECT_EQ(message.processorCount, system.processorCount);
    EXPECT_EQ(message.logicalProcessorCount, system.processorCount2);
    EXPECT_EQ(message.memoryMb, system.physicalMemoryMB);
    EXPECT_EQ(static_cast<std::uint32_t>(message.cpuFeatures1), system.cpuFeaturesEcx);
    EXPECT_EQ(static_cast<std::uint32_t>(message.cpuFeatures2), system.cpuFeaturesEdx);
    EXPECT_EQ(static_cast<std::uint32_t>(message.cpuExtendedFeatures), system.cpuExtFeaturesEdx);
    EXPECT_EQ(static_cast<std::uint32_t>(message.cpuSignature), system.cpuSignature);
    EXPECT_EQ(message.platformName, SystemInfo::kPlatformName);
    // On this machine the probes find something: memory, processors and a vendor.
    EXPECT_GT(message.memoryMb, 0);
    EXPECT_GE(message.processorCount, 1);
    EXPECT_FALSE(message.cpuVendor.empty());
    EXPECT_GT(message.GetWrittenSize(), ClientInfoMessage{}.GetWrittenSize());
}

TEST(ClientInfoMessage, FillTakesTheDriverDateInLocalTime)
{
    const char* oldTz = std::getenv("TZ");
    const std::string saved = oldTz ? oldTz : "";
    setenv("TZ", "UTC-3", 1);
    tzset();
    ClientInfoFacts facts;
    facts.glRenderer = "Soft";
    facts.memoryMb = 4096;
    facts.driverTimestamp = 1704061800;  // 2023-12-31 22:30 UTC: already January 2024 at UTC+3
    ClientInfoMessage message;
    message.Fill(facts);
    EXPECT_EQ(message.driverMonth, 1);
    EXPECT_EQ(message.driverYear, 2024);
    EXPECT_EQ(message.glRenderer, "Soft");
    EXPECT_EQ(message.memoryMb, 4096);

    ClientInfoMessage noDate;
    facts.driverTimestamp = 0;
    noDate.Fill(facts);
    EXPECT_EQ(noDate.driverMonth, 0);
    EXPECT_EQ(noDate.driverYear, 0);
    message.Clear();
    EXPECT_TRUE(message.glRenderer.empty());
    EXPECT_EQ(Written(message).size(), 55u);

    if (oldTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(CanonicaliseName, FoldsTrimsAndLimits)
{
    struct Case {
        const char* name;
        std::int32_t mode;
        const char* key;
    };
    const Case cases[] = {
        {" -Aldric_ ", 1, "aldric"},
        {"Sir Aldric", 1, "sir_aldric"},
        {"a-b\xC2\xA0" "c", 1, "a_b_c"},
        {"D\xC3\xA9" "d\xC3\xA9", 1, "dede"},
        {"\xC3\x98ystein", 1, "\xC3\x98ystein"},     // O-stroke is not folded
        {"\xC3\x8Cvo", 1, "\xC3\x8Cvo"},             // nor I-grave
        {"Stra\xC3\x9F" "e", 1, "strabe"},           // sharp s becomes b
        {"\xC5\x92" "uvre \xC2\xAA", 1, "suvre_s"},  // OE ligature and the ordinal indicator
        {"\xC3\x87" "a\xC3\xB1" "o\xC3\xBD", 1, "cano" "y"},
        {"[Mod]#1", 1, "[mod]#1"},
        {"\xE4\xB8\xAD" "x", 1, "\xE4\xB8\xAD" "x"},  // above U+00FF: kept
        {"", 1, ""},
        {" - _ ", 1, ""},
        {"abcdefghijkl", 1, "abcdefghijkl"},
        {"abcdefghijklm", 1, ""},
        {"abcdefghijklm", 2, "abcdefghijklm"},
        {"abcdefghijklmnopqrst", 2, "abcdefghijklmnopqrst"},
        {"abcdefghijklmnopqrstu", 2, ""},
        {"abcdefghijklmnopqrstu", 1, ""},
        {"  abcdefghijkl  ", 1, "abcdefghijkl"},  // trimmed before counting
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CanonicaliseName(c.name, c.mode), c.key);
    }
}

TEST(CanonicaliseName, InvalidUtf8GivesTheEmptyKey)
{
    const std::string cases[] = {
        "ab\x80",              // stray continuation byte
        "ab\xC3",              // cut short
        "ab\xC3(",             // lead without continuation
        "\xC0\xAF" "b",        // overlong
        "\xE0\x80\xAF",        // overlong three-byte form
        "a\xED\xA0\x80",       // surrogate
        "a\xF0\x9F\x98\x80",   // above U+FFFF: would append nothing and match "a"
        std::string("a\0b", 3),
        "\xFF" "abc",
        "abc\xA0",             // a raw no-break-space byte is not UTF-8
    };
    for (const std::string& name : cases) {
        SCOPED_TRACE(::testing::PrintToString(name));
        EXPECT_EQ(CanonicaliseName(name, 1), "");
    }
}

}  // namespace
}  // namespace kor
