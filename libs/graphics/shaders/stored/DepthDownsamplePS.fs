// Stand-in main text until the rendering code that uses it lands.
#include "Shared/ViewportLookupScale/Uniforms.inc"

void main()
{
   gl_FragDepth = gl_FragCoord.z;
}
