// Resamples the interface picture onto the back buffer: a Lanczos kernel of radius 2 (4 x 4 texels,
// weights sinc(x) sinc(x / 2), normalised), read at the texel centres around the pixel's position.
UNIFORM_BUFFER_BEGIN(LanczosShaderConsts)
   uniform highp vec4 uTextureSize;
   uniform highp vec4 uInvTextureSize;
UNIFORM_BUFFER_END
uniform sampler2D sTexture;
in vec2 vTexCoord;

// The four tap weights for a position f (0 <= f < 1) past the second tap, up to a common factor
// (the sum normalises them): with s = sin(pi f), the taps at distances 1 + f, f, 1 - f and 2 - f
// weigh -s cos(pi f / 2), s sin(pi f / 2), s cos(pi f / 2) and -s sin(pi f / 2) over the distance
// squared, which is sinc(x) sinc(x / 2) without a sine per tap.
vec4 LanczosWeights(float f)
{
   if (f < 1e-5)
      return vec4(0.0, 1.0, 0.0, 0.0);
   if (f > 1.0 - 1e-5)
      return vec4(0.0, 0.0, 1.0, 0.0);
   float h = sin(1.5707963 * f);
   float c = cos(1.5707963 * f);
   float s = 2.0 * h * c;
   vec4 d = vec4(1.0 + f, f, 1.0 - f, 2.0 - f);
   return vec4(-s * c, s * h, s * c, -s * h) / (d * d);
}

// One row of four texels weighted by the column weights.
vec4 LanczosRow(int row, ivec4 columns, vec4 wx)
{
   return texelFetch(sTexture, ivec2(columns.x, row), 0) * wx.x + texelFetch(sTexture, ivec2(columns.y, row), 0) * wx.y +
          texelFetch(sTexture, ivec2(columns.z, row), 0) * wx.z + texelFetch(sTexture, ivec2(columns.w, row), 0) * wx.w;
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
   // The kernel is separable: four weights per axis.
   vec4 wx = LanczosWeights(f.x);
   vec4 wy = LanczosWeights(f.y);
   ivec4 columns = clamp(ivec4(int(base.x)) + ivec4(-1, 0, 1, 2), ivec4(0), ivec4(last.x));
   ivec4 rows = clamp(ivec4(int(base.y)) + ivec4(-1, 0, 1, 2), ivec4(0), ivec4(last.y));
   vec4 sum = LanczosRow(rows.x, columns, wx) * wy.x + LanczosRow(rows.y, columns, wx) * wy.y +
              LanczosRow(rows.z, columns, wx) * wy.z + LanczosRow(rows.w, columns, wx) * wy.w;
   float total = (wx.x + wx.y + wx.z + wx.w) * (wy.x + wy.y + wy.z + wy.w);
   vec4 colour = clamp(sum / total, 0.0, 1.0);
#ifdef SRGB_ATLAS
   colour.rgb = LanczosLinearToSrgb(colour.rgb);
#endif
   gl_FragColor = colour;
#endif
}
