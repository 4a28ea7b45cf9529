#include "Constants.inc"
uniform sampler2DMS uDepthTexture;
in vec2 vTexCoord;

void main()
{
   ivec2 e = ivec2(vTexCoord * uViewportLookupScale.xy);
   float d0 = texelFetch(uDepthTexture, e + ivec2(-1, -1), 0).r;
   float d1 = texelFetch(uDepthTexture, e + ivec2(-1, 1), 0).r;
   float d2 = texelFetch(uDepthTexture, e + ivec2(1, -1), 0).r;
   float d3 = texelFetch(uDepthTexture, e, 0).r;
   gl_FragDepth = max(max(d0, d1), max(d2, d3));
}
