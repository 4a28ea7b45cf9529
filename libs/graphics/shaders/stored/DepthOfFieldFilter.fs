// Softens and widens the focus map: 0.4 times the sum of the four Kawase taps, both channels.
#include "DepthOfFieldShared.inc"
#include "KawaseFilter.inc"

uniform highp sampler2D sSourceTex;
in highp vec2 vTexCoord;

void main()
{
   highp vec2 amounts = KawaseFilterRG(sSourceTex, vTexCoord) * 4.0 * 0.4;
   gl_FragColor = vec4(amounts, 0.0, 1.0);
}
