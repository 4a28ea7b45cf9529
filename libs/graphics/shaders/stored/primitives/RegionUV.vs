#include "Constants.inc"

in vec3 aPos;
in vec2 aTexCoord;
out vec2 vTexCoord;

void main()
{
   vTexCoord = aTexCoord * uSrcUVRegion.zw + uSrcUVRegion.xy;
   gl_Position = uViewProjMat * (uWorldMat * vec4(aPos, 1.0));
}
