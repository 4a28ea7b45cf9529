#include "Constants.inc"
uniform sampler2D uDepthTexture;
in vec2 vTexCoord;

void main()
{
   vec4 depths = textureGatherCompat(uDepthTexture, vTexCoord, uViewportLookupScale.zw);
   gl_FragDepth = max(max(depths.x, depths.y), max(depths.z, depths.w));
}
