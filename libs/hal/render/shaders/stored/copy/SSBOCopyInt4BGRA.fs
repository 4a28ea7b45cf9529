// Copies the source region, one texel per fragment, into the storage buffer in row order.
uniform isampler2D uSourceTexture;
uniform ivec4 uCopyRegion;

SSBO_BUFFER_BEGIN(CopyOutput)
   ivec4 uOutput[];
SSBO_BUFFER_END

void main()
{
   ivec2 texel = ivec2(gl_FragCoord.xy);
   int index = texel.y * uCopyRegion.z + texel.x;
   uOutput[index] = texelFetch(uSourceTexture, texel + uCopyRegion.xy, 0).bgra;
}
