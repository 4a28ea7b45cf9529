// Textures on the real renderer: every format's upload read back, level chains, cube maps,
// sampler application and the binding override protocol, and a partial 3-D chain sampled.
#include "hal/render/RenderStateLibrary.h"
#include "hal/render/testing/RawGLProgram.h"
#include "hal/render/testing/OGL/GLTestDevice.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace kor::render {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Pixel data GL gives back unchanged for the format: floats inside [0, 1] or with an exponent
// below all-ones (no NaN or infinity to canonicalise), depth without bits GL drops.
Bytes MakePixels(std::int32_t format, std::uint64_t size, std::uint32_t seed)
{
    // A fixed seed gives the same bytes on each run, and different seeds let a test tell two
    // uploads apart.
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (std::uint8_t& b : bytes)
        b = static_cast<std::uint8_t>(random());
    // Passes each whole 32-bit word through fix. memcpy moves the words because a byte buffer may
    // not be read through another pointer type; one to three bytes left at the end stay as they
    // are.
    const auto words32 = [&](auto fix) {
        // Written as i + 4 <= size, since size - 4 would wrap to a huge number for a buffer under
        // 4 bytes.
        for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
            std::uint32_t w;
            std::memcpy(&w, &bytes[i], 4);
            w = fix(w);
            std::memcpy(&bytes[i], &w, 4);
        }
    };
    switch (format) {
    case TextureFormat_RGBA32F:
    case TextureFormat_RG32F:
    case TextureFormat_R32F:
    case TextureFormat_D32F:
        // Ignores the old bits and writes n / 255 with n from 0 to 255, so the values run from 0
        // to 1 inclusive, the range a depth format can hold.
        words32([&](std::uint32_t) {
            float f = static_cast<float>(random() % 256) / 255.0f;
            std::uint32_t w;
            std::memcpy(&w, &f, 4);
            return w;
        });
        break;
    case TextureFormat_RGBA16F:
    case TextureFormat_RG16F:
    case TextureFormat_R16F:
        // On a little-endian machine byte i + 1 holds the sign, the five exponent bits and the top
        // of the mantissa. The mask 0x3B clears the sign, the highest and the lowest exponent bit,
        // so the exponent is at most 01110: 0xFFFF turns into 0x3BFF, just under 1.
        for (std::size_t i = 0; i + 2 <= bytes.size(); i += 2)
            bytes[i + 1] &= 0x3B;  // positive, exponent below 15: plain numbers
        break;
    // Red occupies bits 0-10, green 11-21 and blue 22-31, each with its exponent on top, so bits
    // 10, 21 and 31 are the three highest exponent bits.
    case TextureFormat_R11G11B10F:
        // Exponents 01111 at most, mantissas free.
        words32([](std::uint32_t w) { return w & ~((1u << 10) | (1u << 21) | (1u << 31)); });
        break;
    case TextureFormat_D24:
        // The low byte carries no depth in this layout; SamePixels shifts the same byte away.
        words32([](std::uint32_t w) { return w & 0xFFFFFF00u; });
        break;
    default:
        break;
    }
    return bytes;
}

// Exact, but for 24-bit depth given as 32-bit words: GL rescales it, so the top 24 bits may
// differ by one.
bool SamePixels(std::int32_t format, const std::uint8_t* a, const std::uint8_t* b, std::size_t size)
{
    if (format != TextureFormat_D24)
        return std::memcmp(a, b, size) == 0;
    for (std::size_t i = 0; i + 4 <= size; i += 4) {
        std::uint32_t x, y;
        std::memcpy(&x, a + i, 4);
        std::memcpy(&y, b + i, 4);
        // Widened to signed 64 bits before subtracting: with 0 and 1 the unsigned difference would
        // wrap to 4294967295 and fail a pair that is one step apart.
        const std::int64_t difference = static_cast<std::int64_t>(x >> 8) - static_cast<std::int64_t>(y >> 8);
        if (difference < -1 || difference > 1)
            return false;
    }
    return true;
}

// Reads one level by texture name, without touching the bindings. The caller supplies the exact
// size in bytes; GL refuses a read that needs more than that, and the buffer then stays zero.
Bytes ReadLevel(const Texture_OGL& texture, std::int32_t level, std::uint64_t size)
{
    const TextureFormatInfo& info = GetTextureFormatInfo(texture.GetDesc().format);
    Bytes bytes(size);
    // Rows must come back without padding. Under an alignment of 4, a 3 x 3 one-byte level would
    // need 4 + 4 + 3 = 11 bytes, while the caller allows for 9.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (IsCompressedFormat(texture.GetDesc().format))
        glGetCompressedTextureImage(texture.GetGLName(), level, static_cast<GLsizei>(size), bytes.data());
    else
        glGetTextureImage(texture.GetGLName(), level, info.pixelFormat, info.pixelType, static_cast<GLsizei>(size),
                          bytes.data());
    return bytes;
}

// Fills in what a 2-D texture needs and leaves the other fields at their defaults; a volume sets
// depth on the result. levels is the number asked for, which Create may raise or cut.
TextureDesc Desc2D(std::int32_t width, std::int32_t height, std::int32_t format, std::int32_t levels, bool mipmapped)
{
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = format;
    desc.mipLevels = levels;
    desc.mipmapped = mipmapped ? 1 : 0;
    return desc;
}

// Starts from 0, so a query that fails gives 0 and not a random value.
GLint TexParameter(const Texture_OGL& texture, GLenum parameter)
{
    GLint value = 0;
    glGetTextureParameteriv(texture.GetGLName(), parameter, &value);
    return value;
}

using TextureTest = GLTestDevice;

TEST_F(TextureTest, EveryFormatTheRendererTakesReadsBackWhatWasUploaded)
{
    // Immutable storage when the renderer has it, and the older per-level images.
    for (const bool storage : {true, false}) {
        SCOPED_TRACE(storage ? "immutable storage" : "mutable images");
        // Create looks at this capability, so switching it here sends the same checks through both
        // kinds of storage.
        m_device->deviceCaps.m_GLTextureStorage = storage;
        int checked = 0;
        for (std::int32_t format = 1; format < TextureFormat_Count; ++format) {
            SCOPED_TRACE(format);
            // Compressed formats the renderer does not decode are left out, as the probe leaves them.
            if ((format >= TextureFormat_DXT1 && format <= TextureFormat_DXT5SRGB &&
                 !m_device->deviceCaps.m_GLTextureCompressionS3TC) ||
                ((format == TextureFormat_ETC2RGBA8 || format == TextureFormat_ETC2SRGB8A8)))
                continue;
            // Discards an error left by the previous format, so that the checks below speak about
            // this one.
            TakeGLError();
            Texture_OGL texture(GL_TEXTURE_2D);
            const std::uint64_t size = GetImageSize(8, 8, format);
            // Seed 1 for the first upload and 2 for the region: an update that did nothing would
            // leave different bytes and be noticed.
            const Bytes initial = MakePixels(format, size, 1);
            ASSERT_TRUE(texture.Create(Desc2D(8, 8, format, 1, false), initial.data(), initial.size()));
            EXPECT_EQ(TakeGLError(), static_cast<GLenum>(GL_NO_ERROR));
            const Bytes before = ReadLevel(texture, 0, size);
            EXPECT_TRUE(SamePixels(format, before.data(), initial.data(), size));

            // A 4 x 4 rectangle at (4, 4): one block of a compressed format.
            const std::uint64_t regionSize = GetImageSize(4, 4, format);
            const Bytes region = MakePixels(format, regionSize, 2);
            // The arguments are level, then x, y, z, then width, height, depth. The result is 0 on
            // success.
            EXPECT_EQ(texture.UpdateRegion(0, 4, 4, 0, 4, 4, 1, format, region.data()), 0u);
            EXPECT_EQ(TakeGLError(), static_cast<GLenum>(GL_NO_ERROR));
            const Bytes after = ReadLevel(texture, 0, size);
            if (IsCompressedFormat(format)) {
                // Blocks in row order: the fourth block is the one at (4, 4).
                const std::uint64_t block = regionSize;
                // An 8 x 8 image is four blocks of 4 x 4. The first three must be untouched and
                // the last replaced; with 8-byte blocks the region lies at bytes 24 to 31.
                EXPECT_TRUE(std::equal(after.begin(), after.begin() + 3 * block, initial.begin()));
                EXPECT_TRUE(std::equal(after.begin() + 3 * block, after.end(), region.begin()));
            } else {
                const std::uint64_t pixel = GetFormatBitsPerPixel(format) / 8;
                for (int y = 0; y < 8; ++y) {
                    for (int x = 0; x < 8; ++x) {
                        const bool inside = x >= 4 && y >= 4;
                        // Both sources are tightly packed, but with rows of 4 and 8 pixels. Pixel
                        // (5, 6) is number 2 * 4 + 1 = 9 of the region and would be 6 * 8 + 5 = 53
                        // of the full image.
                        const std::uint8_t* expected =
                            inside ? &region[((y - 4) * 4 + (x - 4)) * pixel] : &initial[(y * 8 + x) * pixel];
                        ASSERT_TRUE(SamePixels(format, &after[(y * 8 + x) * pixel], expected, pixel)) << x << "," << y;
                    }
                }
            }
            ++checked;
        }
        // Keeps the test from passing because the skip above left out nearly everything.
        EXPECT_GE(checked, 20);
    }
}

TEST_F(TextureTest, MipChainsComeFromTheDataOrAreGenerated)
{
    // Mipmapped with one level asked: the full chain, generated.
    {
        Texture_OGL texture(GL_TEXTURE_2D);
        const Bytes white(256 * 64 * 4, 0xFF);
        ASSERT_TRUE(texture.Create(Desc2D(256, 64, TextureFormat_RGBA8, 1, true), white.data(), white.size()));
        // The longer side decides: 256 halves eight times to reach 1, which makes nine levels,
        // numbered 0 to 8.
        EXPECT_EQ(texture.GetMipCount(), 9);
        EXPECT_EQ(TexParameter(texture, GL_TEXTURE_MAX_LEVEL), 8);
        GLint width = 0;
        glGetTextureLevelParameteriv(texture.GetGLName(), 8, GL_TEXTURE_WIDTH, &width);
        EXPECT_EQ(width, 1);
        // Level 3 measures 256 / 8 by 64 / 8, so 32 x 8. Averaging white gives white, whatever
        // filter the driver uses to generate the levels.
        EXPECT_EQ(ReadLevel(texture, 3, 32 * 8 * 4), Bytes(32 * 8 * 4, 0xFF));
    }
    // Four levels given: levels 1-3 at 65,536, 81,920 and 86,016.
    {
        Texture_OGL texture(GL_TEXTURE_2D);
        // 65,536 + 16,384 + 4,096 + 1,024 bytes for 256 x 64, 128 x 32, 64 x 16 and 32 x 8 pixels
        // of 4 bytes.
        const std::uint64_t total = GetMipChainSize(GL_TEXTURE_2D, 256, 64, 1, TextureFormat_RGBA8, 4);
        ASSERT_EQ(total, 87040u);
        const Bytes chain = MakePixels(TextureFormat_RGBA8, total, 7);
        ASSERT_TRUE(texture.Create(Desc2D(256, 64, TextureFormat_RGBA8, 4, true), chain.data(), chain.size()));
        // A count above one is taken as given and not extended to the nine levels the size allows.
        EXPECT_EQ(texture.GetMipCount(), 4);
        const struct {
            std::int32_t level;
            std::uint64_t offset, size;
        } levels[] = {{1, 65536, 16384}, {2, 81920, 4096}, {3, 86016, 1024}};
        for (const auto& l : levels) {
            SCOPED_TRACE(l.level);
            const auto start = chain.begin() + static_cast<std::ptrdiff_t>(l.offset);
            EXPECT_EQ(ReadLevel(texture, l.level, l.size), Bytes(start, start + static_cast<std::ptrdiff_t>(l.size)));
        }
    }
    // DXT5 2 x 2: every level is one 16-byte block.
    if (m_device->deviceCaps.m_GLTextureCompressionS3TC) {
        Texture_OGL texture(GL_TEXTURE_2D);
        // 2 x 2 and 1 x 1 are both smaller than a block and are rounded up to one, hence 2 * 16 =
        // 32 bytes.
        const Bytes chain = MakePixels(TextureFormat_DXT5, 32, 3);
        ASSERT_TRUE(texture.Create(Desc2D(2, 2, TextureFormat_DXT5, 2, true), chain.data(), chain.size()));
        EXPECT_EQ(ReadLevel(texture, 0, 16), Bytes(chain.begin(), chain.begin() + 16));
        EXPECT_EQ(ReadLevel(texture, 1, 16), Bytes(chain.begin() + 16, chain.end()));
    }
}

TEST_F(TextureTest, GenerateMipmapsRebuildsTheLevelsFromLevelZero)
{
    Texture_OGL texture(GL_TEXTURE_2D);
    // No data allocates the five levels with undefined content, so the grey found further down can
    // only come from the update and the generation.
    ASSERT_TRUE(texture.Create(Desc2D(16, 16, TextureFormat_RGBA8, 5, true), nullptr, 0));
    const Bytes grey(16 * 16 * 4, 0x80);
    texture.UpdateRegion(0, 0, 0, 0, 16, 16, 1, TextureFormat_RGBA8, grey.data());
    texture.GenerateMipmaps();
    // One uniform colour keeps the expected value independent of the driver's filter. Level 2 is 4
    // x 4 and level 4 is the single last pixel.
    EXPECT_EQ(ReadLevel(texture, 2, 4 * 4 * 4), Bytes(4 * 4 * 4, 0x80));
    EXPECT_EQ(ReadLevel(texture, 4, 4), Bytes(4, 0x80));
    // Released: the command finds no name and does nothing.
    texture.ReleaseGLObjects();
    texture.GenerateMipmaps();
    EXPECT_EQ(TakeGLError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The data holds the whole chain of face 0, then that of face 1 and so on, not level 0 of the six
// faces first.
TEST_F(TextureTest, CubeMapsTakeSixChainsFaceAfterFace)
{
    for (const bool storage : {true, false}) {
        SCOPED_TRACE(storage ? "immutable storage" : "mutable images");
        m_device->deviceCaps.m_GLTextureStorage = storage;
        Texture_OGL texture(GL_TEXTURE_CUBE_MAP);
        const std::uint64_t faceChain = GetMipChainSize(GL_TEXTURE_2D, 4, 4, 1, TextureFormat_RGBA8, 3);
        // 64 + 16 + 4 bytes for 4 x 4, 2 x 2 and 1 x 1, so the six faces take 504.
        ASSERT_EQ(faceChain, 84u);
        const Bytes data = MakePixels(TextureFormat_RGBA8, 6 * faceChain, 11);
        ASSERT_TRUE(texture.Create(Desc2D(4, 4, TextureFormat_RGBA8, 3, true), data.data(), data.size()));
        // glGetTexImage addresses a single face through its target and reads from the bound
        // texture, so the cube has to be bound here and is unbound after the loop.
        glBindTexture(GL_TEXTURE_CUBE_MAP, texture.GetGLName());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        for (int face = 0; face < 6; ++face) {
            SCOPED_TRACE(face);
            Bytes level0(64);
            Bytes level1(16);
            glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGBA, GL_UNSIGNED_BYTE, level0.data());
            glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 1, GL_RGBA, GL_UNSIGNED_BYTE, level1.data());
            // Face 2, for instance, starts at 168; its level 0 fills 64 bytes and level 1 the next
            // 16.
            const auto start = data.begin() + face * faceChain;
            EXPECT_EQ(level0, Bytes(start, start + 64));
            EXPECT_EQ(level1, Bytes(start + 64, start + 80));
        }
        glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    }
}

TEST_F(TextureTest, BadDescriptionsAndShortDataCreateNothing)
{
    Texture_OGL texture(GL_TEXTURE_2D);
    const Bytes data(64);
    EXPECT_FALSE(texture.Create(Desc2D(0, 4, TextureFormat_RGBA8, 1, false), nullptr, 0));
    EXPECT_FALSE(texture.Create(Desc2D(4, 4, 27, 1, false), nullptr, 0));
    // 8 x 8 pixels of 4 bytes need 256 bytes and 64 are given. The call must refuse, not upload
    // part of level 0.
    EXPECT_FALSE(texture.Create(Desc2D(8, 8, TextureFormat_RGBA8, 1, false), data.data(), data.size()));
    EXPECT_EQ(texture.GetGLName(), 0u);
    // The failures left the object usable: the same texture now succeeds, with data that fits 4 x
    // 4 to the byte.
    EXPECT_TRUE(texture.Create(Desc2D(4, 4, TextureFormat_RGBA8, 1, false), data.data(), data.size()));
}

TEST_F(TextureTest, UploadsReadTightRowsAndNoFurtherThanTheData)
{
    // Rows of three one-byte texels under a default unpack alignment of 4 that someone left set.
    for (const bool storage : {true, false}) {
        SCOPED_TRACE(storage ? "immutable storage" : "mutable images");
        m_device->deviceCaps.m_GLTextureStorage = storage;
        // Set again before each upload, because the one before may have changed it.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        Texture_OGL narrow(GL_TEXTURE_2D);
        // Nine bytes, no padding. If alignment 4 stayed in force, GL would look for the rows at
        // bytes 0, 4 and 8 and read on to byte 10, past the end.
        const Bytes odd = MakePixels(TextureFormat_R8, 9, 5);
        ASSERT_TRUE(narrow.Create(Desc2D(3, 3, TextureFormat_R8, 1, false), odd.data(), odd.size()));
        EXPECT_EQ(ReadLevel(narrow, 0, 9), odd);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        const Bytes corner = MakePixels(TextureFormat_R8, 4, 6);
        narrow.UpdateRegion(0, 1, 1, 0, 2, 2, 1, TextureFormat_R8, corner.data());
        const Bytes after = ReadLevel(narrow, 0, 9);
        // Position in the level is y * 3 + x, so the 2 x 2 rectangle at (1, 1) covers 4, 5, 7 and
        // 8.
        EXPECT_EQ(after[4], corner[0]);
        EXPECT_EQ(after[5], corner[1]);
        EXPECT_EQ(after[7], corner[2]);
        EXPECT_EQ(after[8], corner[3]);

        // Four levels described, data for two and a half: levels 0 and 1 are uploaded and the
        // loop stops before the third (the data is sized exactly, so a read past it shows).
        Texture_OGL partial(GL_TEXTURE_2D);
        // 1,024 + 256 + 8 bytes. The third level, 4 x 4, would need 64, of which only 8 are there.
        const Bytes chain = MakePixels(TextureFormat_RGBA8, 16 * 16 * 4 + 8 * 8 * 4 + 8, 8);
        ASSERT_TRUE(partial.Create(Desc2D(16, 16, TextureFormat_RGBA8, 4, true), chain.data(), chain.size()));
        EXPECT_EQ(TakeGLError(), static_cast<GLenum>(GL_NO_ERROR));
        // The last 8 bytes belong to the incomplete third level, so cutting them off leaves
        // exactly level 1.
        EXPECT_EQ(ReadLevel(partial, 1, 8 * 8 * 4), Bytes(chain.begin() + 16 * 16 * 4, chain.end() - 8));

        // More levels asked than the chain has: kept to the full chain.
        Texture_OGL many(GL_TEXTURE_2D);
        ASSERT_TRUE(many.Create(Desc2D(4, 1, TextureFormat_RGBA8, 20, true), nullptr, 0));
        // 4 x 1 shrinks to 2 x 1 and 1 x 1: three levels, the highest being 2, instead of the 20
        // asked for.
        EXPECT_EQ(many.GetMipCount(), 3);
        EXPECT_EQ(TexParameter(many, GL_TEXTURE_MAX_LEVEL), 2);
        EXPECT_EQ(TakeGLError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    // 4 is GL's default, put back for whatever runs next on this context.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

TEST_F(TextureTest, SamplerStatesAndTheBindingOverride)
{
    Texture_OGL texture(GL_TEXTURE_2D);
    ASSERT_TRUE(texture.Create(Desc2D(16, 16, TextureFormat_RGBA8, 1, false), nullptr, 0));
    // One level: a trilinear sampler minifies linearly.
    SamplerState trilinear;
    trilinear.filter = 7;
    texture.SetSamplerState(trilinear, true);
    // A mipmap filter makes no use of further levels here, so the plain GL_LINEAR is set.
    EXPECT_EQ(TexParameter(texture, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(TexParameter(texture, GL_TEXTURE_MAG_FILTER), GL_LINEAR);

    // The two samplers differ in their wrap modes alone, so reading GL_TEXTURE_WRAP_S tells which
    // of them is in force.
    SamplerState repeat = trilinear;
    repeat.wrapS = repeat.wrapT = GL_REPEAT;
    SamplerState mirrored = trilinear;
    mirrored.wrapS = mirrored.wrapT = GL_MIRRORED_REPEAT;

    // A sampler that comes with a binding displaces the texture's own until the override ends;
    // GL's parameters and the flag change together.
    texture.ApplyBindingSampler(&repeat);
    EXPECT_TRUE(texture.IsSamplerOverridden());
    EXPECT_EQ(TexParameter(texture, GL_TEXTURE_WRAP_S), GL_REPEAT);
    // Set during the override: kept for its end.
    texture.SetSamplerState(mirrored, false);
    // The new own sampler is stored but not sent to GL while the override lasts.
    EXPECT_EQ(TexParameter(texture, GL_TEXTURE_WRAP_S), GL_REPEAT);
    // Applying the same override again must neither end it nor let the stored sampler through.
    texture.ApplyBindingSampler(&repeat);
    EXPECT_EQ(TexParameter(texture, GL_TEXTURE_WRAP_S), GL_REPEAT);
    // A null sampler means the binding has none. That ends the override and brings in the sampler
    // stored meanwhile, not the one from before the override.
    texture.ApplyBindingSampler(nullptr);
    EXPECT_FALSE(texture.IsSamplerOverridden());
    EXPECT_EQ(TexParameter(texture, GL_TEXTURE_WRAP_S), GL_MIRRORED_REPEAT);

    // A binding that names the texture's own sampler also ends an override.
    texture.ApplyBindingSampler(&repeat);
    texture.ApplyBindingSampler(&mirrored);
    EXPECT_FALSE(texture.IsSamplerOverridden());
    EXPECT_EQ(TexParameter(texture, GL_TEXTURE_WRAP_S), GL_MIRRORED_REPEAT);

    // Release ends any override.
    texture.ApplyBindingSampler(&repeat);
    texture.ReleaseGLObjects();
    EXPECT_FALSE(texture.IsSamplerOverridden());
    EXPECT_EQ(texture.GetGLName(), 0u);
}

TEST_F(TextureTest, MaxLodFollowsAnisotropy)
{
    DeviceCaps& caps = m_device->deviceCaps;
    // Set by hand, so that the limit being tested does not hang on what the driver reports.
    caps.m_GLTextureFilterAnisotropic = true;
    caps.m_maxAnisotropy = 16.0f;
    Texture_OGL texture(GL_TEXTURE_2D);
    ASSERT_TRUE(texture.Create(Desc2D(512, 512, TextureFormat_RGBA8, 10, true), nullptr, 0));
    SamplerState sampler;
    sampler.maxAnisotropy = 16.0f;
    texture.SetSamplerState(sampler, true);
    GLfloat maxLod = 0.0f;
    glGetTextureParameterfv(texture.GetGLName(), GL_TEXTURE_MAX_LOD, &maxLod);
    // 512 x 512 has ten levels, the highest being 9. With anisotropy 16 the limit is two levels
    // lower, at 7; with 1 the whole chain is open again.
    EXPECT_EQ(maxLod, 7.0f);
    sampler.maxAnisotropy = 1.0f;
    texture.SetSamplerState(sampler, false);
    glGetTextureParameterfv(texture.GetGLName(), GL_TEXTURE_MAX_LOD, &maxLod);
    EXPECT_EQ(maxLod, 9.0f);
}

TEST_F(TextureTest, APartialThreeDChainSamplesItsColourThroughADrawBinding)
{
    // Two levels of the four an 8 x 8 x 8 volume has: mutable storage must still be complete.
    Texture_OGL volume(GL_TEXTURE_3D);
    TextureDesc desc = Desc2D(8, 8, TextureFormat_RGBA8, 2, true);
    desc.depth = 8;
    // Depth halves along with width and height: 8 * 8 * 8 * 4 + 4 * 4 * 4 * 4 = 2,048 + 256 bytes.
    const std::uint64_t size = GetMipChainSize(GL_TEXTURE_3D, 8, 8, 8, TextureFormat_RGBA8, 2);
    Bytes data(size);
    // Both levels get one colour, so the result does not depend on the level or the filter
    // weights. An incomplete texture would sample as black and miss these values clearly.
    for (std::size_t i = 0; i < data.size(); i += 4) {
        data[i] = 200;
        data[i + 1] = 100;
        data[i + 2] = 50;
        data[i + 3] = 255;
    }
    ASSERT_TRUE(volume.Create(desc, data.data(), data.size()));
    // The highest level is 1, so GL does not count the absent levels 2 and 3 when it decides
    // whether the texture is complete.
    EXPECT_EQ(TexParameter(volume, GL_TEXTURE_MAX_LEVEL), 1);

    // Samples the volume with a mipmapped filter over the whole viewport.
    testing::RawGLProgram program;
    program.Build(testing::kCoveringTriangleVertexText,
                  "#version 330 core\n"
                  "uniform sampler3D volume;\n"
                  "out vec4 colour;\n"
                  "void main() { colour = texture(volume, vec3(gl_FragCoord.xy / 64.0, 0.5)); }\n");
    const GLuint name = program.GetGLName();
    SamplerState trilinear;
    trilinear.filter = 7;
    ASSERT_TRUE(m_context->BeginFrame(false));
    DrawState state;
    PipelineState* pipeline = state.GetPipelineState();
    pipeline->m_program = &program;
    // With depth test and culling off, neither old depth values nor the winding can remove the
    // covering triangle.
    pipeline->SetDepthStencilOverride(DepthStencilState{.depthTest = 0});
    pipeline->SetRasterOverride(RasterState{.cullFace = 0});
    // The location is looked up by name in the built program, and the last argument is the sampler
    // that overrides the volume's own for this binding.
    pipeline->SetTexture(0, &volume, glGetUniformLocation(name, "volume"), &trilinear);
    state.GetOutputState()->m_viewports.push_back(Viewport{0, 0, kWidth, kHeight});
    m_context->DrawArrays(state, GL_TRIANGLES, 3);
    std::uint8_t pixel[4] = {};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The centre of this pixel is at 10.5, so the shader samples at about 0.16 in x and y, well
    // inside the volume.
    glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    // Two steps of tolerance for rounding on the way through filtering and the 8-bit target.
    EXPECT_NEAR(pixel[0], 200, 2);
    EXPECT_NEAR(pixel[1], 100, 2);
    EXPECT_NEAR(pixel[2], 50, 2);
    // The binding's sampler took over; the texture keeps its own for later.
    EXPECT_TRUE(volume.IsSamplerOverridden());
    // Read after the draw: the override stays on the texture until another binding or a release
    // ends it. Two levels also let the trilinear filter keep its mipmap form.
    EXPECT_EQ(TexParameter(volume, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    m_context->EndFrame();
    // Deletes the GL program explicitly, while the fixture's context still exists.
    program.Delete();
}

}  // namespace
}  // namespace kor::render
