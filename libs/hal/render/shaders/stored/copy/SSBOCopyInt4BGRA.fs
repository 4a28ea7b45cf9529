// Packs every texel of the source into one uint, row 0 first: bytes b, g, r, a in memory.
uniform sampler2D uSourceTexture;

SSBO_BUFFER_BEGIN(uStorageBuffer)
   uint uOutput[];
SSBO_BUFFER_END

void main()
{
   ivec2 texel = ivec2(gl_FragCoord.xy);
   int width = textureSize(uSourceTexture, 0).x;
   // Rounded: a truncated 128 / 255 * 255 can land on 127.
   uvec4 u = uvec4(texelFetch(uSourceTexture, texel, 0) * 255.0 + 0.5);
   uOutput[texel.y * width + texel.x] = (u.a << 24) | (u.r << 16) | (u.g << 8) | u.b;
}
