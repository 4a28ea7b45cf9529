/*
 * Pins down how an area's binary environment record becomes settings, and what may then happen to
 * those settings. Test fields are serialised by a writer, which is itself checked against a fixed
 * byte table, and then decoded and compared value by value. Further tests cover truncated input,
 * reset, equality against hashing, and overrides laid on top of a decoded record. The last ones
 * use a scripted texture source to follow an environment map from request to arrival, including a
 * change of id while one is still loading.
 */
#include "content/assets/testing/RecordingModel.h"
#include "hal/render/DeviceCaps.h"
#include "hal/render/GLEnums.h"
#include "hal/render/textures/OGL/Texture_OGL.h"
#include "game/forgeline5/world/EnvironmentOverride.h"
#include "game/forgeline5/world/EnvironmentSettings.h"
#include "game/forgeline5/world/EnvironmentTexture.h"
#include "game/forgeline5/world/testing/EnvironmentRecords.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace kor::game {
namespace {

using testing::AreaRecordFields;
using testing::WriteAreaRecord;

// environment_record.py's struct.pack of the reference fields below.
constexpr std::uint8_t kReferenceRecord[] = {
    0xAB, 0x11, 0x22, 0x33, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x01, 0x27, 0x00, 0xB3, 0x01, 0x40,
    0x3F, 0xA0, 0x00, 0x00, 0x40, 0x20, 0x00, 0x00, 0x3F, 0xE0, 0x00, 0x00, 0xEE, 0x40, 0x50, 0x60,
    0x01, 0x2C, 0x01, 0x46, 0x9C, 0x40, 0x00, 0x41, 0xF0, 0x00, 0x00, 0x40, 0xE0, 0x00, 0x00, 0x3E,
    0x80, 0x00, 0x00, 0x01, 0x3F, 0x00, 0x00, 0x00, 0x46, 0x7A, 0x00, 0x00, 0x40, 0xC0, 0x00, 0x00,
    0x3F, 0xA0, 0x00, 0x00, 0x3F, 0x33, 0x33, 0x33, 0x3F, 0x19, 0x99, 0x9A, 0x3F, 0x00, 0x00, 0x00,
    0x3D, 0xCC, 0xCC, 0xCD, 0x3E, 0x4C, 0xCC, 0xCD, 0x3E, 0x99, 0x99, 0x9A, 0x3E, 0xCC, 0xCC, 0xCD,
    0x3E, 0xE6, 0x66, 0x66, 0x3F, 0x0C, 0xCC, 0xCD, 0x3F, 0x00, 0x00, 0x00, 0x3F, 0xC0, 0x00, 0x00,
    0x40, 0x00, 0x00, 0x00, 0x40, 0x40, 0x00, 0x00, 0x40, 0x80, 0x00, 0x00, 0x3F, 0x40, 0x00, 0x00,
    0x3E, 0x80, 0x00, 0x00, 0x42, 0x0C, 0x00, 0x00, 0x00, 0xFF, 0x80, 0x00, 0x00, 0x10, 0x20, 0x30,
    0x40, 0x00, 0x00, 0x00, 0x01, 0x02, 0x3C, 0xA3, 0xD7, 0x0A, 0x3F, 0xA0, 0x00, 0x00, 0x3F, 0x19,
    0x99, 0x9A, 0x40, 0x20, 0x00, 0x00, 0x3E, 0xCC, 0xCC, 0xCD, 0x3F, 0x80, 0x00, 0x00, 0x40, 0x00,
    0x00, 0x00, 0x40, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x40, 0x80,
    0x00, 0x00, 0x01, 0x02, 0xFF, 0xFF, 0x01, 0x00, 0x07, 0x3F, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x3E,
    0x80, 0x00, 0x00, 0x3E, 0x99, 0x99, 0x9A, 0x41, 0x20, 0x00, 0x00, 0x41, 0xA0, 0x00, 0x00, 0x41,
    0xF0, 0x00, 0x00,
};

// These values and kReferenceRecord describe the same record, so a change to one needs the
// matching change in the other. Fields not set here keep the defaults of AreaRecordFields.
// Neighbouring values differ, such as 0.1, 0.2, 0.3 in one vector, so that components read in the
// wrong order show up.
AreaRecordFields ReferenceFields()
{
    AreaRecordFields f;
    // The top byte is non-zero on purpose of the check: the decoded colour must be 0x112233FF,
    // with AB gone. The fog colour's EE plays the same part.
    f.sunColour = 0xAB112233;
    f.sunDirection[0] = 0;
    f.sunDirection[1] = 10;
    f.sunDirection[2] = 0;
    // The three intensities are stored in units of 1/256. 0x0127 is 295, and 295 / 256 =
    // 1.15234375; 0x00B3 is 179, giving 0.69921875; 0x0140 is 320, giving 1.25.
    f.ambient = 0x0127;
    f.sun = 0x00B3;
    f.third = 0x0140;
    f.environmentMap[0] = 1.25f;
    f.environmentMap[1] = 2.5f;
    f.shadowStrength = 1.75f;
    f.fogColour = 0xEE405060;
    f.fogDensity = 300;
    f.fogFarCap = 20000.0f;
    f.fogScalars[0] = 30.0f;
    f.fogScalars[1] = 7.0f;
    f.fogScalars[2] = 0.25f;
    const float scattering[4] = {0.5f, 16000.0f, 6.0f, 1.25f};
    std::copy(std::begin(scattering), std::end(scattering), f.scatteringScalars);
    const float v3[3] = {0.7f, 0.6f, 0.5f}, v1[3] = {0.1f, 0.2f, 0.3f}, v2[3] = {0.4f, 0.45f, 0.55f};
    std::copy(std::begin(v3), std::end(v3), f.scatteringVector3);
    std::copy(std::begin(v1), std::end(v1), f.scatteringVector1);
    std::copy(std::begin(v2), std::end(v2), f.scatteringVector2);
    const float volumetric[8] = {0.5f, 1.5f, 2.0f, 3.0f, 4.0f, 0.75f, 0.25f, 35.0f};
    std::copy(std::begin(volumetric), std::end(volumetric), f.volumetric);
    f.volumetricColours[0] = 0x00FF8000;
    f.volumetricColours[1] = 0x00102030;
    f.volumetric9 = 2.0f;
    f.postProcessMode = 2;
    const float slots[5] = {0.02f, 1.25f, 0.6f, 2.5f, 0.4f};
    std::copy(std::begin(slots), std::end(slots), f.postProcessSlots);
    // The two vectors merge component by component: the second one wins unless its component
    // equals zero, in which case the first fills in. Here x and y come from the first and z from
    // the second, giving 1, 2, 4.
    const float first[3] = {1.0f, 2.0f, 3.0f}, second[3] = {0.0f, -0.0f, 4.0f};
    std::copy(std::begin(first), std::end(first), f.postProcessFirst);
    std::copy(std::begin(second), std::end(second), f.postProcessSecond);
    // 258 is 0x0102, whose two low bytes differ, so swapped bytes would be noticed.
    f.skyBoxId = 258;
    f.environmentMapId = -1;
    f.areaFlag = 1;
    f.remapIds[0] = 7;
    f.remapWeights[0] = 0.5f;
    f.remapIds[1] = -1;
    f.remapWeights[1] = 0.25f;
    f.probeSkyBrightness = 0.3f;
    f.probeOffset[0] = 10.0f;
    f.probeOffset[1] = 20.0f;
    f.probeOffset[2] = 30.0f;
    return f;
}

// Decodes one well-formed record and checks that exactly kRecordSize bytes were consumed. The
// checks are EXPECTs, so a failure is reported but the record is still returned and the calling
// test goes on.
EnvironmentSettings Decode(const std::vector<std::uint8_t>& bytes)
{
    io::ByteReader reader(bytes.data(), bytes.size());
    EnvironmentSettings record(reader);
    EXPECT_FALSE(reader.HasFailed());
    EXPECT_EQ(reader.Position(), EnvironmentSettings::kRecordSize);
    return record;
}

// Starts from the writer's default fields, lets the caller alter a few, and sends the result
// through the writer and decoder. A test therefore names only the fields it is about.
EnvironmentSettings DecodeFields(const std::function<void(AreaRecordFields&)>& change)
{
    AreaRecordFields fields;
    change(fields);
    return Decode(WriteAreaRecord(fields));
}

// EXPECT_FLOAT_EQ allows a few units in the last place and treats 0 and -0 as equal, but a NaN
// component never matches. Failures are reported at these lines, not at the caller's.
void ExpectVector(const math::Vector3& v, float x, float y, float z)
{
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
}

TEST(EnvironmentSettingsTest, TheWriterMatchesTheScriptAndTheRecordDecodesByItsRules)
{
    const std::vector<std::uint8_t> written = WriteAreaRecord(ReferenceFields());
    // Must stop the test on a mismatch: the std::equal below reads as many bytes from the table as
    // were written, and a longer result would run past the table's end.
    ASSERT_EQ(written.size(), sizeof(kReferenceRecord));
    EXPECT_TRUE(std::equal(written.begin(), written.end(), std::begin(kReferenceRecord)));

    std::vector<std::uint8_t> file(std::begin(kReferenceRecord), std::end(kReferenceRecord));
    file.push_back(0x5A);  // bytes after the record are not read
    io::ByteReader reader(file.data(), file.size());
    const EnvironmentSettings r(reader);
    // The input is 228 bytes long with the extra one, so stopping at 227 shows that the record's
    // length, not the file's, decides where reading ends.
    EXPECT_EQ(reader.Position(), 227u);
    EXPECT_EQ(r.sun.colour, 0x112233FFu);  // top byte dropped, alpha FF
    // The stored y of 10 comes back as -10. The other two components are zero, so the sign change
    // is visible for y only.
    ExpectVector(r.sun.direction, 0.0f, -10.0f, 0.0f);
    EXPECT_EQ(r.sun.ambientIntensity, 1.15234375f);
    EXPECT_EQ(r.sun.sunIntensity, 0.69921875f);
    EXPECT_EQ(r.sun.thirdIntensity, 1.25f);
    EXPECT_EQ(r.sun.environmentMapA, 1.25f);
    EXPECT_EQ(r.sun.environmentMapB, 2.5f);
    EXPECT_EQ(r.sun.shadowStrength, 1.75f);
    EXPECT_EQ(r.fog.colour, 0x405060FFu);
    EXPECT_EQ(r.fog.densityCode, 300u);
    EXPECT_TRUE(r.fog.enabled);
    EXPECT_EQ(r.fog.farCap, 20000.0f);
    EXPECT_EQ(r.fog.scalars[2], 0.25f);
    EXPECT_TRUE(r.scattering.enabled);
    EXPECT_EQ(r.scattering.scalars[1], 16000.0f);
    EXPECT_EQ(r.scattering.vector1.y, 0.2f);
    EXPECT_EQ(r.scattering.vector2.z, 0.55f);
    EXPECT_EQ(r.scattering.vector3.x, 0.7f);
    // The record supplies three components for this vector; the fourth stays 0.
    EXPECT_EQ(r.scattering.vector3.w, 0.0f);
    EXPECT_EQ(r.volumetric.scalars[7], 35.0f);
    // The colour 0x00FF8000 is split into bytes below the top one and each is divided by 255: FF
    // gives 1, 80 gives 128 / 255, 00 gives 0.
    ExpectVector(r.volumetric.colour1, 1.0f, 128.0f / 255.0f, 0.0f);
    ExpectVector(r.volumetric.colour2, 16.0f / 255.0f, 32.0f / 255.0f, 48.0f / 255.0f);
    EXPECT_EQ(r.volumetric.scalar9, 2.0f);
    EXPECT_TRUE(r.postProcess.enabled);
    EXPECT_EQ(r.postProcess.mode, 2);
    EXPECT_EQ(r.postProcess.slots[0].endValue, 0.02f);
    EXPECT_EQ(r.postProcess.slots[3].endValue, 0.0f);  // slot 4 is not in the file
    // The file holds five slot values but the record has a gap at index 3, so the file's fourth
    // and fifth values, 2.5 and 0.4, land at indices 4 and 5.
    EXPECT_EQ(r.postProcess.slots[4].endValue, 2.5f);
    EXPECT_EQ(r.postProcess.slots[5].endValue, 0.4f);
    EXPECT_EQ(r.postProcess.trailingFlag, 1);
    ExpectVector(r.postProcessVector, 1.0f, 2.0f, 4.0f);  // -0.0 falls back like 0
    EXPECT_EQ(r.skyBoxId, 258);
    EXPECT_EQ(r.environmentMapId, -1);
    EXPECT_TRUE(r.areaFlag);
    EXPECT_EQ(r.colourRemap.ids[0], 7u);
    EXPECT_EQ(r.colourRemap.ids[1], 0xFFFFFFFFu);  // sign-extended
    EXPECT_EQ(r.colourRemap.weights[1], 0.25f);
    EXPECT_EQ(r.colourRemap.ids[2], 0xFFFFFFFFu);  // slot 3: none
    EXPECT_EQ(r.colourRemap.weights[2], 0.0f);
    EXPECT_EQ(r.probeSkyBrightness, 0.3f);
    ExpectVector(r.probeOffset, 10.0f, 20.0f, 30.0f);
}

// A flag byte of 2 counts as off, not as "non-zero, so on". Switching a group off also overwrites
// some of its stored values, while others survive.
TEST(EnvironmentSettingsTest, FlagsFogScatteringAndFallbacksFollowTheFileRules)
{
    const EnvironmentSettings flagTwo = DecodeFields([](AreaRecordFields& f) {
        f.fogEnabled = 2;
        f.fogDensity = 500;
        f.fogFarCap = 1000.0f;
        f.scatteringEnabled = 2;
        f.postProcessEnabled = 2;
        f.areaFlag = 2;
    });
    EXPECT_FALSE(flagTwo.fog.enabled);
    // The stored density 500 and far cap 1000 are discarded with the fog off. FLT_MAX makes the
    // cap drop out of any minimum taken with a draw distance.
    EXPECT_EQ(flagTwo.fog.densityCode, 0u);
    EXPECT_EQ(flagTwo.fog.farCap, FLT_MAX);
    EXPECT_FALSE(flagTwo.scattering.enabled);
    // Disabled scattering zeroes its first scalar and vectors 1 and 2 only. The second scalar and
    // vector 3 keep what was read.
    EXPECT_EQ(flagTwo.scattering.scalars[0], 0.0f);
    ExpectVector(flagTwo.scattering.vector1.Xyz(), 0.0f, 0.0f, 0.0f);
    ExpectVector(flagTwo.scattering.vector2.Xyz(), 0.0f, 0.0f, 0.0f);
    ExpectVector(flagTwo.scattering.vector3.Xyz(), 0.6f, 0.6f, 0.6f);  // kept
    EXPECT_EQ(flagTwo.scattering.scalars[1], 17500.0f);
    EXPECT_FALSE(flagTwo.postProcess.enabled);
    EXPECT_FALSE(flagTwo.areaFlag);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const EnvironmentSettings fallback = DecodeFields([&](AreaRecordFields& f) {
        f.postProcessFirst[0] = 5.0f;
        f.postProcessFirst[1] = 6.0f;
        f.postProcessFirst[2] = 7.0f;
        f.postProcessSecond[0] = nan;  // NaN is not 0
        f.postProcessSecond[1] = -0.0f;
        f.postProcessSecond[2] = 0.0f;
        f.skyBoxId = -1;
        // The bits 0xFFFF are -1 as a signed 16-bit value. The environment map id is then read
        // back as -1, while the remap id, held unsigned, becomes 0xFFFFFFFF.
        f.environmentMapId = static_cast<std::int16_t>(0xFFFF);
        f.remapIds[0] = static_cast<std::int16_t>(0xFFFF);
    });
    // NaN does not compare equal to zero, so the second vector's x is kept and the 5 from the
    // first is not used. std::isnan is needed because NaN also fails an equality check against
    // itself.
    EXPECT_TRUE(std::isnan(fallback.postProcessVector.x));
    EXPECT_EQ(fallback.postProcessVector.y, 6.0f);
    EXPECT_EQ(fallback.postProcessVector.z, 7.0f);
    EXPECT_EQ(fallback.skyBoxId, -1);
    EXPECT_EQ(fallback.environmentMapId, -1);
    EXPECT_EQ(fallback.colourRemap.ids[0], 0xFFFFFFFFu);
}

// With 226 of 227 bytes, the record lacks just its final byte. Everything ahead of that could be
// read, yet the result must be a full default record and never a half-filled one.
TEST(EnvironmentSettingsTest, AShortFileGivesTheDefaultRecordWithoutReadingPastItsEnd)
{
    const std::vector<std::uint8_t> whole = WriteAreaRecord(ReferenceFields());
    // Exactly sized on the heap, so a read past the end is caught.
    auto bytes = std::make_unique<std::uint8_t[]>(226);
    std::copy(whole.begin(), whole.begin() + 226, bytes.get());
    io::ByteReader reader(bytes.get(), 226);
    const EnvironmentSettings record(reader);
    EXPECT_TRUE(reader.HasFailed());
    EXPECT_TRUE(record.Equals(EnvironmentSettings()));
    // The input does contain a sun colour, which would decode to 0x112233FF; seeing the default
    // instead shows that fields already available were dropped too.
    EXPECT_EQ(record.sun.colour, 0xFFFFFFFFu);
}

TEST(EnvironmentSettingsTest, ResetRestoresDefaultsButKeepsTheTrailingFlagAndSkyBoxHandles)
{
    EnvironmentSettings record = Decode(WriteAreaRecord(ReferenceFields()));
    // Set to 0 because the decoded flag is 1: if Reset restored this field, the value would not
    // stay 0.
    record.postProcess.trailingFlag = 0;
    record.skyBoxDefinition = MakeShared<config::SkyBoxType>(nullptr, 258);
    const config::SkyBoxType* held = record.skyBoxDefinition.Get();
    record.Reset();
    EXPECT_EQ(record.postProcess.trailingFlag, 0);
    EXPECT_EQ(record.skyBoxDefinition.Get(), held);
    // The id returns to -1 while the definition handle still holds the object made for 258. After
    // Reset the two no longer agree, so a held definition says nothing about the current id.
    EXPECT_EQ(record.skyBoxId, -1);
    EXPECT_EQ(record.sun.colour, 0xFFFFFFFFu);
    EXPECT_EQ(record.probeSkyBrightness, 0.15f);
    EXPECT_EQ(record.scattering.scalars[0], 0.00001f);
}

// Each case changes one thing in a default record and compares it with an untouched one. Equal
// records must share a hash, but unequal ones may collide, which is why some cases expect "not
// equal, same hash".
TEST(EnvironmentSettingsTest, EqualityAndHashCoverExactlyTheirFields)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::function<void(EnvironmentSettings&)> change;
        bool equal;
        bool sameHash;
    };
    // Volumetric values and slot times count in neither comparison. Slot end values, the trailing
    // flag and the sky-box definition count in Equals but are left out of Hash. The -0.0 case
    // requires equal hashes although the two zeros differ in their bits, so hashing raw float
    // bytes would break it.
    const Case cases[] = {
        {"volumetric only", [](EnvironmentSettings& r) { r.volumetric.scalars[3] = 9.0f; }, true, true},
        {"post-process slot only", [](EnvironmentSettings& r) { r.postProcess.slots[1].endValue = 9.0f; }, false,
         true},
        {"slot time only", [](EnvironmentSettings& r) { r.postProcess.slots[1].endTime = 99; }, true, true},
        {"-0.0 against +0.0", [](EnvironmentSettings& r) { r.fog.scalars[2] = -0.0f; }, true, true},
        {"sun colour", [](EnvironmentSettings& r) { r.sun.colour = 0x102030FF; }, false, false},
        {"probe offset", [](EnvironmentSettings& r) { r.probeOffset.y = 1.0f; }, false, false},
        {"area flag", [](EnvironmentSettings& r) { r.areaFlag = true; }, false, false},
        {"remap weight", [](EnvironmentSettings& r) { r.colourRemap.weights[2] = 0.5f; }, false, false},
        {"trailing flag", [](EnvironmentSettings& r) { r.postProcess.trailingFlag = 0; }, false, true},
        {"sky-box definition", [](EnvironmentSettings& r) { r.skyBoxDefinition = MakeShared<config::SkyBoxType>(nullptr, 3); },
         false, true},
    };
    const EnvironmentSettings base;
    for (const Case& c : cases) {
        EnvironmentSettings changed;
        c.change(changed);
        // Compared in both directions, so that Equals cannot depend on which record is the
        // receiver.
        EXPECT_EQ(base.Equals(changed), c.equal) << c.name;
        EXPECT_EQ(changed.Equals(base), c.equal) << c.name;
        EXPECT_EQ(base.Hash() == changed.Hash(), c.sameHash) << c.name;
    }

    EnvironmentSettings withNan;
    withNan.sun.shadowStrength = nan;
    // A record holding NaN differs even from itself, so Equals must compare the values and cannot
    // return early when both sides are the same object.
    EXPECT_FALSE(withNan.Equals(withNan));

    // The definition compares by the object held, not by the handle.
    EnvironmentSettings a;
    a.skyBoxDefinition = MakeShared<config::SkyBoxType>(nullptr, 3);
    EnvironmentSettings b = a;
    EXPECT_TRUE(a.Equals(b));
    EXPECT_TRUE(a.Equals(a));
}

// An override has three levels: anyPresent gates everything, a group's present flag gates the
// fields of groups such as sun and probe sky, and single fields are then applied if they hold a
// value. Fog density and the sky-box id need no group flag.
TEST(EnvironmentSettingsTest, OverridesApplyPresentFieldsUnderTheirGroupFlags)
{
    EnvironmentOverride override;
    override.anyPresent = true;
    override.sun.ambientIntensity = 3.0f;  // group flag clear: ignored
    override.fog.densityCode = 77;         // fog fields need no group flag
    override.scattering.present = true;
    override.scattering.enabled = false;
    override.scattering.vector1 = math::Vector3{1.0f, 1.0f, 1.0f};
    override.scattering.vector3 = math::Vector3{2.0f, 2.0f, 2.0f};
    override.volumetric.present = true;
    override.volumetric.scalars[7] = 99.0f;  // nothing receives the eighth value
    override.colourRemap.present = true;
    override.colourRemap.ids[1] = 65535;
    override.colourRemap.weights[1] = 0.75f;
    override.probeSky.brightness = 0.9f;  // group flag clear: ignored
    override.skyBoxId = 258;

    // Starting from the reference record makes ignored overrides visible, since the file's own
    // values must remain: 1.15234375 for the ambient intensity and 0.3 for the probe sky.
    EnvironmentSettings record = Decode(WriteAreaRecord(ReferenceFields()));
    // Definition and model are filled first so that the checks below can see them being emptied.
    record.skyBoxDefinition = MakeShared<config::SkyBoxType>(nullptr, 258);
    record.skyBoxModel.resource = MakeShared<kor::testing::RecordingModel>("sky", std::make_shared<kor::testing::CallLog>());
    record.ApplyOverrides(override);
    EXPECT_EQ(record.sun.ambientIntensity, 1.15234375f);
    EXPECT_EQ(record.fog.densityCode, 77u);
    EXPECT_FALSE(record.scattering.enabled);
    // Disabled after the vectors were taken: zeroed.
    ExpectVector(record.scattering.vector1.Xyz(), 0.0f, 0.0f, 0.0f);
    ExpectVector(record.scattering.vector2.Xyz(), 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(record.scattering.scalars[0], 0.0f);
    ExpectVector(record.scattering.vector3.Xyz(), 2.0f, 2.0f, 2.0f);
    EXPECT_EQ(record.volumetric.scalars[7], 35.0f);
    // An override's 65535 stays 65535. It is not sign-extended like the file's 16-bit -1, which
    // becomes 0xFFFFFFFF, so here it does not turn into the "none" id.
    EXPECT_EQ(record.colourRemap.ids[1], 65535u);
    EXPECT_EQ(record.colourRemap.weights[1], 0.75f);
    EXPECT_EQ(record.colourRemap.ids[0], 7u);
    EXPECT_EQ(record.probeSkyBrightness, 0.3f);
    // The same id still empties the definition and model, so both are fetched anew.
    EXPECT_EQ(record.skyBoxId, 258);
    EXPECT_FALSE(record.skyBoxDefinition);
    EXPECT_FALSE(record.skyBoxModel.resource);

    EnvironmentSettings untouched;
    // Copies an override whose fields are all still filled in and clears only anyPresent. The
    // record staying at its defaults shows that this flag alone blocks even the fields without a
    // group flag.
    EnvironmentOverride nothing = override;
    nothing.anyPresent = false;
    untouched.ApplyOverrides(nothing);
    EXPECT_TRUE(untouched.Equals(EnvironmentSettings()));
}

// The texture manager's side of an environment-map request: the requests it saw, and a texture once
// one is there.
class ScriptedEnvironmentTextures final : public EnvironmentTextureSource {
public:
    shared_ptr<render::Texture_OGL> GetTexture(std::int32_t id, std::uint32_t flags, bool synchronous) override
    {
        requests.push_back({id, flags, synchronous});
        return texture;
    }
    struct Request {
        std::int32_t id;
        std::uint32_t flags;
        bool synchronous;
    };
    std::vector<Request> requests;
    // Empty until a test assigns it; the request code reads an empty answer as "still loading".
    shared_ptr<render::Texture_OGL> texture;
};

TEST(EnvironmentSettingsTest, EnvironmentTexturesTakeTheDevicesFormatAndAnswerTheirState)
{
    struct Case {
        bool s3tc, etc2, srgb;
        std::int32_t mode;
        std::uint32_t flags;
    };
    // Mode 2 gives 16 even when both compressed formats are available. In mode 0, S3TC gives 1 and
    // wins over ETC2; ETC2 alone gives 4, and neither gives 16. sRGB support adds 0x40 on top: 1
    // becomes 0x41 and 16 becomes 0x50.
    const Case cases[] = {
        {false, false, false, 0, 16}, {true, true, false, 2, 16}, {true, true, false, 0, 1},
        {false, true, false, 1, 4},   {true, false, true, 0, 0x41}, {false, false, true, 0, 0x50},
    };
    for (const Case& c : cases) {
        render::DeviceCaps caps;
        caps.m_GLTextureCompressionS3TC = c.s3tc;
        caps.m_GLTextureCompressionETC2 = c.etc2;
        caps.m_GLTextureSRGB = c.srgb;
        EXPECT_EQ(EnvironmentTextureFlags(caps, c.mode), c.flags) << c.s3tc << c.etc2 << c.srgb << c.mode;
    }

    render::DeviceCaps caps;
    caps.m_GLTextureCompressionETC2 = true;
    ScriptedEnvironmentTextures textures;
    // A second reference to the first texture, so its address can still be compared and the object
    // outlives the handle being emptied.
    const auto held = MakeShared<render::Texture_OGL>(render::kTexture2D);
    shared_ptr<render::Texture_OGL> handle = held;
    // -1 is the world's own default map: nothing is asked and the handle stays.
    EXPECT_TRUE(RequestEnvironmentTexture(handle, textures, caps, 0, -1).IsFailed());
    EXPECT_EQ(handle.Get(), held.Get());
    EXPECT_TRUE(textures.requests.empty());
    // Still loading: the old texture is let go.
    EXPECT_TRUE(RequestEnvironmentTexture(handle, textures, caps, 0, 44).IsPending());
    EXPECT_FALSE(handle);
    textures.texture = MakeShared<render::Texture_OGL>(render::kTexture2D);
    EXPECT_TRUE(RequestEnvironmentTexture(handle, textures, caps, 0, 44).IsReady());
    EXPECT_EQ(handle.Get(), textures.texture.Get());
    // The -1 call asked for nothing, so only the pending and the ready call are counted. The size
    // is asserted before the second entry is indexed.
    ASSERT_EQ(textures.requests.size(), 2u);
    EXPECT_EQ(textures.requests[1].id, 44);
    EXPECT_EQ(textures.requests[1].flags, 4u);
    EXPECT_TRUE(textures.requests[1].synchronous);
}

// An area's map still loading is asked for again until it arrives (known on that call only); -1
// is known at once with no map, and a change while one loads asks for the new id.
TEST(EnvironmentSettingsTest, AnEnvironmentMapIsAskedForUntilItArrives)
{
    render::DeviceCaps caps;
    ScriptedEnvironmentTextures textures;
    EnvironmentMapRequest request;
    // Change returns true when the answer is known at once. For -1 that is so without a map, and
    // Poll then has nothing to wait for.
    EXPECT_TRUE(request.Change(-1, textures, caps, 0));
    EXPECT_FALSE(request.GetMap());
    EXPECT_FALSE(request.Poll(textures, caps, 0));
    EXPECT_TRUE(textures.requests.empty());

    EXPECT_FALSE(request.Change(7, textures, caps, 0));
    EXPECT_TRUE(request.IsPending());
    EXPECT_FALSE(request.Poll(textures, caps, 0));
    // Replaces the id while 7 is still pending, so the next Poll must ask for 9 and a late answer
    // for 7 is no longer wanted.
    EXPECT_FALSE(request.Change(9, textures, caps, 0));
    textures.texture = MakeShared<render::Texture_OGL>(0x8513u);
    EXPECT_TRUE(request.Poll(textures, caps, 0));
    EXPECT_EQ(request.GetMap().Get(), textures.texture.Get());
    EXPECT_EQ(request.GetId(), 9);
    // Once the map has arrived, Poll reports false again and sends no further request.
    EXPECT_FALSE(request.Poll(textures, caps, 0));
    // The four requests are Change(7), Poll for 7, Change(9) and Poll for 9. The polls before the
    // first change and after the arrival add none.
    ASSERT_EQ(textures.requests.size(), 4u);
    EXPECT_EQ(textures.requests[2].id, 9);
    EXPECT_EQ(textures.requests[3].id, 9);

    // Back to the world's own map: the held one is let go.
    EXPECT_TRUE(request.Change(-1, textures, caps, 0));
    EXPECT_FALSE(request.GetMap());
    EXPECT_FALSE(request.IsPending());
}

}  // namespace
}  // namespace kor::game
