#include "Constants.inc"

in vec3 aPos;
in vec2 aTexCoord;
in vec4 aColour;
out vec2 vTexCoord;
out vec4 vColour;

void main()
{
   vTexCoord = aTexCoord;
   vColour = aColour;
   gl_Position = uViewProjMat * (uWorldMat * vec4(aPos, 1.0));
}
