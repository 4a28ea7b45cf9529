// Stand-in main text until the particle overdraw view lands.
#include "primitives/Constants.inc"

in vec3 aPos;

void main()
{
   gl_Position = uViewProjMat * (uWorldMat * vec4(aPos, 1.0));
}
