#include "Constants.inc"
uniform sampler2DMS uColourTexture;
uniform sampler2DMS uDepthTexture;
in vec2 vTexCoord;

void main()
{
   gl_FragColor = texelFetch(uColourTexture, ivec2(vTexCoord * vec2(textureSize(uColourTexture))), 0);
   ivec2 e = ivec2(vTexCoord * uViewportLookupScale.xy);
   // Fetches outside the image are undefined: the edge texels stand in for them.
   ivec2 last = textureSize(uDepthTexture) - 1;
   float d0 = texelFetch(uDepthTexture, clamp(e + ivec2(-1, -1), ivec2(0), last), 0).r;
   float d1 = texelFetch(uDepthTexture, clamp(e + ivec2(-1, 1), ivec2(0), last), 0).r;
   float d2 = texelFetch(uDepthTexture, clamp(e + ivec2(1, -1), ivec2(0), last), 0).r;
   float d3 = texelFetch(uDepthTexture, clamp(e, ivec2(0), last), 0).r;
   gl_FragDepth = max(max(d0, d1), max(d2, d3));
}
