// One pass of the Kawase blur.
#include "KawaseFilter.inc"

uniform highp sampler2D sSourceTex;
in highp vec2 vTexCoord;

void main()
{
   gl_FragColor = vec4(KawaseFilterRGB(sSourceTex, vTexCoord), 1.0);
}
