#include "Constants.inc"

// One channel per quarter of the quad: red, green, blue, alpha as grey.
uniform sampler2D sTexture;
in vec2 vTexCoord;
in vec4 vColour;

void main()
{
   vec2 quarter = step(vec2(0.5), vTexCoord);
   vec2 uv = fract(vTexCoord * 2.0);
   vec4 c = texture(sTexture, uv);
   int channel = int(quarter.x) + 2 * int(1.0 - quarter.y);
   float v = channel == 0 ? c.r : channel == 1 ? c.g : channel == 2 ? c.b : c.a;
   gl_FragColor = vec4(v, v, v, 1.0) * vColour;
}
