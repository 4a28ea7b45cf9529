/*
 * Collects machine facts and writes them as one binary record. GatherClientInfoFacts copies them
 * out of the system information, Fill moves them into the message and turns the driver time stamp
 * into month and year, and Write puts the message into a byte writer. GetWrittenSize states the
 * length of the same layout by its own sum, so a change to Write has to be made there too.
 */
#include "sk2client/services/ClientInfoMessage.h"

#include "core/text/Cp1252.h"
#include "hal/system/SystemInfo.h"

#include <ctime>
#include <utility>

namespace kor {

ClientInfoFacts GatherClientInfoFacts(const SystemInfo& system, std::string glRenderer, std::string glVersion)
{
    ClientInfoFacts facts;
    facts.osFamily = system.osVersionValid;
    facts.osFlag = system.osVersionRead ? 1 : 0;
    facts.osVersion = system.osKind;
    facts.glRenderer = std::move(glRenderer);
    facts.glVersion = std::move(glVersion);
    facts.cpuVendor = system.cpuVendor;
    facts.cpuBrand = system.cpuBrand;
    facts.processorCount = system.processorCount;
    facts.logicalProcessorCount = system.processorCount2;
    facts.memoryMb = system.physicalMemoryMB;
    // The feature words are held as signed numbers here and cast back to unsigned in Write, which
    // keeps their bits.
    facts.cpuFeatures1 = static_cast<std::int32_t>(system.cpuFeaturesEcx);
    facts.cpuFeatures2 = static_cast<std::int32_t>(system.cpuFeaturesEdx);
    facts.cpuExtendedFeatures = static_cast<std::int32_t>(system.cpuExtFeaturesEdx);
    facts.cpuSignature = static_cast<std::int32_t>(system.cpuSignature);
    facts.platformName = system.platform;
    facts.driverTimestamp = system.driverDate;
    facts.extraText = system.extraText;
    return facts;
}

void ClientInfoMessage::Fill(const ClientInfoFacts& facts)
{
    osFamily = facts.osFamily;
    osFlag = facts.osFlag;
    osVersion = facts.osVersion;
    glRenderer = facts.glRenderer;
    glVersion = facts.glVersion;
    cpuVendor = facts.cpuVendor;
    cpuBrand = facts.cpuBrand;
    processorCount = facts.processorCount;
    logicalProcessorCount = facts.logicalProcessorCount;
    memoryMb = facts.memoryMb;
    cpuFeatures1 = facts.cpuFeatures1;
    cpuFeatures2 = facts.cpuFeatures2;
    cpuExtendedFeatures = facts.cpuExtendedFeatures;
    cpuSignature = facts.cpuSignature;
    platformName = facts.platformName;
    extraText = facts.extraText;
    // When the stamp is 0 or cannot be converted, month and year keep what the message held
    // before, which is 0 in a fresh one.
    if (facts.driverTimestamp != 0) {
        const std::time_t time = static_cast<std::time_t>(facts.driverTimestamp);
        std::tm local{};
        if (localtime_r(&time, &local) != nullptr) {
            // tm_mon counts from 0 and tm_year from 1900, so March 2021 arrives as 2 and 121 and
            // becomes 3 and 2021.
            driverMonth = local.tm_mon + 1;
            driverYear = local.tm_year + 1900;
        }
    }
}

std::size_t ClientInfoMessage::GetWrittenSize() const
{
    // The fixed fields in the order of Write: 5 bytes up to osVersion, 5 zeros, 2 + 1 + 3 + 2 up
    // to the first text, 3 for the driver date, 2 for the processor counts and 16 for the four
    // feature words, 39 together.
    std::size_t size = 39;
    for (const std::string* s : {&reserved1, &glRenderer, &reserved2, &glVersion, &cpuVendor, &cpuBrand,
                                 &platformName, &extraText})
        size += text::EncodedVersionedStringSize(*s);
    return size;
}

io::ByteWriter& ClientInfoMessage::Write(io::ByteWriter& writer) const
{
    writer.WriteUInt8(9);
    writer.WriteUInt8(static_cast<std::uint8_t>(osFamily));
    writer.WriteUInt8(osFlag != 0 ? 1 : 0);
    writer.WriteUInt16(static_cast<std::uint16_t>(osVersion));
    for (int i = 0; i < 5; ++i)
        writer.WriteUInt8(0);
    writer.WriteUInt16(0);
    writer.WriteUInt8(1);
    // Only the low 24 bits are sent, so 16777216 MB would go out as 0.
    writer.WriteUInt24(static_cast<std::uint32_t>(memoryMb) & 0xFFFFFF);
    writer.WriteUInt16(0);
    writer.WriteStringCp1252(reserved1, true);
    writer.WriteStringCp1252(glRenderer, true);
    writer.WriteStringCp1252(reserved2, true);
    writer.WriteStringCp1252(glVersion, true);
    writer.WriteUInt8(static_cast<std::uint8_t>(driverMonth));
    writer.WriteUInt16(static_cast<std::uint16_t>(driverYear));
    writer.WriteStringCp1252(cpuVendor, true);
    writer.WriteStringCp1252(cpuBrand, true);
    // Both counts are cut to one byte: 256 processors would be written as 0.
    writer.WriteUInt8(static_cast<std::uint8_t>(processorCount));
    writer.WriteUInt8(static_cast<std::uint8_t>(logicalProcessorCount));
    writer.WriteUInt32(static_cast<std::uint32_t>(cpuFeatures1));
    writer.WriteUInt32(static_cast<std::uint32_t>(cpuFeatures2));
    writer.WriteUInt32(static_cast<std::uint32_t>(cpuExtendedFeatures));
    writer.WriteUInt32(static_cast<std::uint32_t>(cpuSignature));
    writer.WriteStringCp1252(platformName, true);
    writer.WriteStringCp1252(extraText, true);
    return writer;
}

void ClientInfoMessage::Clear()
{
    for (std::string* s : {&reserved1, &glRenderer, &reserved2, &glVersion, &cpuVendor, &cpuBrand, &platformName,
                           &extraText})
        s->clear();
}

}  // namespace kor
