// Shrinks the interface picture onto the back buffer: the mean of a 4 x 4 grid of bilinear reads
// spread over the texels that one pixel covers (its footprint from the coordinate derivatives).
uniform sampler2D sTexture;
in vec2 vTexCoord;

#ifdef SRGB_ATLAS
vec3 ShrinkLinearToSrgb(vec3 c)
{
   return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
}
#endif

void main()
{
#ifndef SHADER_NO_PIXEL_OUTPUT
   vec2 footprint = vec2(abs(dFdx(vTexCoord).x), abs(dFdy(vTexCoord).y));
   vec4 sum = vec4(0.0);
   for (int j = 0; j < 4; ++j) {
      for (int i = 0; i < 4; ++i) {
         vec2 offset = (vec2(float(i), float(j)) + 0.5) / 4.0 - 0.5;
         sum += textureLod(sTexture, vTexCoord + offset * footprint, 0.0);
      }
   }
   vec4 colour = sum / 16.0;
#ifdef SRGB_ATLAS
   colour.rgb = ShrinkLinearToSrgb(colour.rgb);
#endif
   gl_FragColor = colour;
#endif
}
