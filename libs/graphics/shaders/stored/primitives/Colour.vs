#include "Constants.inc"

in vec3 aPos;
in vec4 aColour;
out vec4 vColour;

void main()
{
   vColour = aColour;
   gl_Position = uViewProjMat * (uWorldMat * vec4(aPos, 1.0));
}
