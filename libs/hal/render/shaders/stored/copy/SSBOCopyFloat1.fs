// Writes the red channel of every texel of the source into the storage buffer, row 0 first.
uniform sampler2D uSourceTexture;

SSBO_BUFFER_BEGIN(uStorageBuffer)
   float uOutput[];
SSBO_BUFFER_END

void main()
{
   ivec2 texel = ivec2(gl_FragCoord.xy);
   int width = textureSize(uSourceTexture, 0).x;
   uOutput[texel.y * width + texel.x] = texelFetch(uSourceTexture, texel, 0).r;
}
