#include "Constants.inc"
uniform sampler2DMS uDepthTexture;
in vec2 vTexCoord;

void main()
{
   gl_FragDepth = texelFetch(uDepthTexture, ivec2(vTexCoord * vec2(textureSize(uDepthTexture))), 0).r;
}
