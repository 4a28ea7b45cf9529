#include "Constants.inc"

in vec3 aPos;
in vec2 aTexCoord0;
in vec2 aTexCoord1;
in vec2 aTexCoord2;
in vec2 aTexCoord3;
in vec4 aTexBlendWeights;
in vec4 aColour;
out vec2 vTexCoord0;
out vec2 vTexCoord1;
out vec2 vTexCoord2;
out vec2 vTexCoord3;
out vec4 vTexBlendWeights;
out vec4 vColour;

void main()
{
   vTexCoord0 = aTexCoord0;
   vTexCoord1 = aTexCoord1;
   vTexCoord2 = aTexCoord2;
   vTexCoord3 = aTexCoord3;
   vTexBlendWeights = aTexBlendWeights;
   vColour = aColour;
   gl_Position = uViewProjMat * (uWorldMat * vec4(aPos, 1.0));
}
