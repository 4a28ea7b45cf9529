/*
 * Checks a cache that makes textures on request and keeps them by id. Two fakes stand in for the
 * places it gets textures from and log each request, so the tests can count how often the cache
 * asks. A clock held by the fixture is handed to the cache as a callback, which lets a test set
 * the time of each use. Device capabilities are written before a cache is built, and a change of
 * mode must empty it.
 */
#include "graphics/shaders/effects/TextureReferenceCache.h"

#include "hal/render/RenderDevice.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/testing/ProgramTestFixture.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace kor::graphics {
namespace {

class FakeTextureSource : public ReferenceTextureSource {
public:
    bool CreateTexture(std::int32_t id, std::int32_t formatFlags, ReferenceTextureData& data) override
    {
        // Logged before the ready check, so refused requests count as well.
        asked.push_back(id);
        flags.push_back(formatFlags);
        if (!ready)
            return false;
        // A zero size with a true result separates a failed upload from a source that is not
        // ready. The 64 bytes are 4 x 4 pixels of four bytes.
        data.width = id == kBroken ? 0 : 4;
        data.height = id == kBroken ? 0 : 4;
        data.levels = 1;
        data.bytes.assign(64, 0x80);
        return true;
    }
    static constexpr std::int32_t kBroken = 13;
    bool ready = true;
    std::vector<std::int32_t> asked;
    std::vector<std::int32_t> flags;
};

class FakeSky : public BuiltInTextureSource {
public:
    render::Texture_OGL* GetCachedResource(std::int32_t index) override
    {
        asked.push_back(index);
        return &builtIn;
    }
    render::Texture_OGL builtIn{0x0DE1};
    std::vector<std::int32_t> asked;
};

class TextureReferenceCacheTest : public render::ProgramTestFixture {
protected:
    void SetUp() override
    {
        ProgramTestFixture::SetUp();
        ASSERT_TRUE(CreateContext(false));
    }
    render::DeviceCaps& Caps() { return m_device->deviceCaps; }

    FakeTextureSource source;
    FakeSky sky;
    // The caches' clock callbacks read this through the fixture, so a new value counts from the
    // next call on.
    std::uint64_t now = 1000;
};

// An entry last used 10,001 ms ago goes, one used 10,000 ms ago stays; the rest keep their order.
TEST_F(TextureReferenceCacheTest, DropUnusedKeepsEntriesUsedWithinTheAge)
{
    TextureReferenceCache cache(source, sky, {}, [this] { return now; });
    // The ids are touched at 1000, 1001, 1002 and 1003. At 11001 their ages are 10001, 10000, 9999
    // and 9998, so only id 1 is past the limit.
    for (std::int32_t id : {1, 2, 3, 4}) {
        cache.Touch(id);
        ++now;
    }
    now = 1000 + 10001;
    cache.DropUnused(10000);
    std::vector<std::int32_t> ids;
    for (const TextureReferenceCache::Entry& entry : cache.GetEntries())
        ids.push_back(entry.id);
    EXPECT_EQ(ids, (std::vector<std::int32_t>{2, 3, 4}));
}

TEST_F(TextureReferenceCacheTest, NegativeIdsMeanNothingOrTheSkysBuiltIns)
{
    TextureReferenceCache cache(source, sky, {}, [this] { return now; });
    cache.Touch(-1);
    cache.Touch(-2);
    EXPECT_TRUE(source.asked.empty());
    EXPECT_TRUE(sky.asked.empty());
    EXPECT_EQ(cache.Find(-1), nullptr);
    cache.Touch(-3);
    cache.Touch(-5);
    // The built-in index is -3 - id: -3 gives 0 and -5 gives 2.
    EXPECT_EQ(sky.asked, (std::vector<std::int32_t>{0, 2}));
    EXPECT_EQ(cache.Find(-3), &sky.builtIn);
    EXPECT_TRUE(cache.GetEntries().empty());
}

TEST_F(TextureReferenceCacheTest, FormatsFollowTheModeAndTheDevice)
{
    struct Case {
        bool s3tc;
        bool etc2;
        bool srgb;
        std::int32_t mode;
        std::int32_t format;
    };
    // With both compressions present, mode 1 picks DXT5; ETC2 is used only without S3TC.
    const Case cases[] = {
        {false, false, false, 0, render::TextureFormat_RGBA8},
        {false, false, true, 0, render::TextureFormat_SRGB8A8},
        {true, true, false, 1, render::TextureFormat_DXT5},
        {true, false, true, 1, render::TextureFormat_DXT5SRGB},
        {false, true, false, 1, render::TextureFormat_ETC2RGBA8},
        {false, true, true, 1, render::TextureFormat_ETC2SRGB8A8},
        {true, true, false, 2, render::TextureFormat_RGBA8},  // mode 2: uncompressed
        {true, false, true, 2, render::TextureFormat_SRGB8A8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.s3tc << c.etc2 << c.srgb << " mode " << c.mode);
        Caps().m_GLTextureCompressionS3TC = c.s3tc;
        Caps().m_GLTextureCompressionETC2 = c.etc2;
        Caps().m_GLTextureSRGB = c.srgb;
        TextureReferenceCache cache(source, sky, {});
        // A first SetMode(0) must not leave the cache without a format.
        cache.SetMode(c.mode);
        EXPECT_EQ(TextureReferenceCache::FormatOf(cache.GetFormatFlags()), c.format);
    }
}

TEST_F(TextureReferenceCacheTest, TexturesAreMadeOnceAndAModeChangeDropsThem)
{
    Caps().m_GLTextureCompressionS3TC = false;
    Caps().m_GLTextureCompressionETC2 = false;
    Caps().m_GLTextureSRGB = false;
    TextureReferenceCache cache(source, sky, {}, [this] { return now; });
    source.ready = false;
    cache.Touch(7);
    EXPECT_EQ(cache.Find(7), nullptr) << "not there yet: nothing kept";
    source.ready = true;
    cache.Touch(7);
    ASSERT_NE(cache.Find(7), nullptr);
    EXPECT_NE(cache.Find(7)->GetGLName(), 0u);
    EXPECT_EQ(cache.Find(7)->GetDesc().width, 4);
    EXPECT_EQ(cache.Find(7)->GetDesc().format, render::TextureFormat_RGBA8);
    now = 2000;
    cache.Touch(7);
    // The two requests are the refused one and the one that made the texture. The third touch only
    // moved the last use time.
    EXPECT_EQ(source.asked, (std::vector<std::int32_t>{7, 7}));
    EXPECT_EQ(cache.GetEntries()[0].lastUse, 2000u);

    // A failed upload stays and is not asked for again.
    cache.Touch(FakeTextureSource::kBroken);
    cache.Touch(FakeTextureSource::kBroken);
    EXPECT_EQ(source.asked.size(), 3u);
    // A non-null result does not promise a usable texture: a failed upload is found with GL name
    // 0.
    ASSERT_NE(cache.Find(FakeTextureSource::kBroken), nullptr);
    EXPECT_EQ(cache.Find(FakeTextureSource::kBroken)->GetGLName(), 0u);

    cache.SetMode(0);
    EXPECT_NE(cache.Find(7), nullptr) << "the same mode keeps the entries";
    cache.SetMode(1);
    EXPECT_EQ(cache.Find(7), nullptr);
    EXPECT_EQ(cache.Find(FakeTextureSource::kBroken), nullptr);
    cache.Touch(FakeTextureSource::kBroken);
    // The mode change also forgets the failure, so id 13 is asked for once more.
    EXPECT_EQ(source.asked.size(), 4u);
}

}  // namespace
}  // namespace kor::graphics
