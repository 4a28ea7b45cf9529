// The particle overdraw composite fragment main: the layer count of the overdraw target (its red
// channel in units of 1/16) as a heat colour, blue for one layer through green to red for sixteen
// or more, drawn over the game view; no layer leaves the view as it is.
in vec2 vTexCoord;
uniform sampler2D sTexture;

void main()
{
   float layers = texture(sTexture, vTexCoord).r * 16.0;
   float heat = clamp((layers - 1.0) / 15.0, 0.0, 1.0);
   vec3 colour = heat < 0.5 ? mix(vec3(0.0, 0.0, 1.0), vec3(0.0, 1.0, 0.0), heat * 2.0)
                            : mix(vec3(0.0, 1.0, 0.0), vec3(1.0, 0.0, 0.0), heat * 2.0 - 1.0);
#ifndef SHADER_NO_PIXEL_OUTPUT
   gl_FragColor = vec4(LinearToSRGB(colour), layers >= 0.5 ? 0.75 : 0.0);
#endif
}
