#include "Constants.inc"
uniform sampler2DMS uColourTexture;
uniform sampler2DMS uDepthTexture;
in vec2 vTexCoord;

void main()
{
   ivec2 texel = ivec2(vTexCoord * uSliceBounds.zw + uSliceBounds.xy);
   gl_FragColor = texelFetch(uColourTexture, texel, 0);
   gl_FragDepth = texelFetch(uDepthTexture, texel, 0).r;
}
