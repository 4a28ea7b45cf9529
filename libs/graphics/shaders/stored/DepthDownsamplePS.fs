// One level of a depth chain: the minimum or maximum (DEPTH_DOWNSAMPLE_OP) of the 2 x 2 source
// texels under the output texel; with MSAA, sample 0 of four texels around it.
#include "Shared/ViewportLookupScale/Uniforms.inc"

#if defined(MSAA) && defined(MSAA_AVAILABLE)
uniform highp sampler2DMS sDepthTex;
#else
uniform highp sampler2D sDepthTex;
#endif
in highp vec2 vTexCoord;

void main()
{
#if defined(MSAA) && defined(MSAA_AVAILABLE)
   ivec2 texel = ivec2(vTexCoord * uViewportLookupScale.zw);
   highp vec4 d = vec4(texelFetch(sDepthTex, texel + ivec2(-1, -1), 0).r,
                       texelFetch(sDepthTex, texel + ivec2(-1, 1), 0).r,
                       texelFetch(sDepthTex, texel + ivec2(1, -1), 0).r,
                       texelFetch(sDepthTex, texel, 0).r);
#else
   highp vec4 d = textureGatherCompat(sDepthTex, vTexCoord, uViewportLookupScale.xy);
#endif
   gl_FragDepth = DEPTH_DOWNSAMPLE_OP(d.x, DEPTH_DOWNSAMPLE_OP(d.y, DEPTH_DOWNSAMPLE_OP(d.z, d.w)));
}
