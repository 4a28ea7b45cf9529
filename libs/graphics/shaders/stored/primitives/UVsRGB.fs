#include "Constants.inc"

// The source is sampled as linear colour; the bytes written are its sRGB encoding again, so a
// copy onto a plain target keeps the stored values.
#include "ConversionUtils.inc"
uniform sampler2D sTexture;
in vec2 vTexCoord;

void main()
{
   vec4 c = texture(sTexture, vTexCoord);
   gl_FragColor = vec4(LinearToSRGB(c.rgb), c.a);
}
