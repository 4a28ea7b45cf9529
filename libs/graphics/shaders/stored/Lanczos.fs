// Resamples the interface picture onto the back buffer: a Lanczos kernel of radius 2 (4 x 4 texels,
// weights sinc(x) sinc(x / 2), normalised), read at the texel centres around the pixel's position.
UNIFORM_BUFFER_BEGIN(LanczosShaderConsts)
   uniform highp vec4 uTextureSize;
   uniform highp vec4 uInvTextureSize;
UNIFORM_BUFFER_END
uniform sampler2D sTexture;
in vec2 vTexCoord;

float LanczosWeight(float x)
{
   x = abs(x);
   if (x < 1e-5)
      return 1.0;
   if (x >= 2.0)
      return 0.0;
   float px = 3.14159265 * x;
   return 2.0 * sin(px) * sin(px * 0.5) / (px * px);
}

#ifdef SRGB_ATLAS
vec3 LanczosLinearToSrgb(vec3 c)
{
   return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
}
#endif

void main()
{
#ifndef SHADER_NO_PIXEL_OUTPUT
   vec2 position = vTexCoord * uTextureSize.xy - 0.5;
   vec2 base = floor(position);
   vec2 f = position - base;
   ivec2 last = ivec2(uTextureSize.xy) - 1;
   vec4 sum = vec4(0.0);
   float total = 0.0;
   for (int j = -1; j <= 2; ++j) {
      float wy = LanczosWeight(float(j) - f.y);
      for (int i = -1; i <= 2; ++i) {
         float w = LanczosWeight(float(i) - f.x) * wy;
         ivec2 texel = clamp(ivec2(base) + ivec2(i, j), ivec2(0), last);
         sum += texelFetch(sTexture, texel, 0) * w;
         total += w;
      }
   }
   vec4 colour = clamp(sum / total, 0.0, 1.0);
#ifdef SRGB_ATLAS
   colour.rgb = LanczosLinearToSrgb(colour.rgb);
#endif
   gl_FragColor = colour;
#endif
}
