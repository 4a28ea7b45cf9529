// The focus map: near and far blur amounts of the depth at each texel.
#include "DepthOfFieldShared.inc"

uniform highp sampler2D sSourceDepthTex;
in highp vec2 vTexCoord;

void main()
{
   highp float depth = texture(sSourceDepthTex, vTexCoord).r;
   gl_FragColor = vec4(DofFocus(DofViewDepth(depth)), 0.0, 1.0);
}
