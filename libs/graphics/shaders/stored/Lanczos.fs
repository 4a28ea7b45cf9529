// Resamples the interface picture onto the back buffer: a Lanczos kernel of radius 2 (4 x 4 texels,
// weights sinc(x) sinc(x / 2), normalised per axis), read at the texel centres around the pixel's
// position.
UNIFORM_BUFFER_BEGIN(LanczosShaderConsts)
   uniform highp vec4 uTextureSize;
   uniform highp vec4 uInvTextureSize;
UNIFORM_BUFFER_END
uniform sampler2D sTexture;
in vec2 vTexCoord;

// The four tap weights for a position f (0 <= f < 1) past the second tap, normalised. The taps at
// distances d = 1 + f, f, 1 - f and 2 - f weigh sinc(x) sinc(x / 2), which with h = sin(pi f / 2)
// and c = cos(pi f / 2) is 2 h c (-c, h, c, -h) / (pi d)^2. The factor 2 h c / pi^2 is common to all
// four and goes with the normalisation; so does 1 / (d0 d1 d2 d3)^2, once each weight is multiplied
// by it, which leaves products in place of quotients. h and c come from short series around pi / 4
// (each scaled by sqrt(2), a common factor too), within 1e-6 of the sines.
vec4 LanczosWeights(float f)
{
   float v = 1.5707963 * f - 0.78539816;
   float v2 = v * v;
   float sv = v * (1.0 + v2 * (-0.16666667 + v2 * (0.0083333333 - v2 * 0.00019841270)));
   float cv = 1.0 + v2 * (-0.5 + v2 * (0.041666667 + v2 * (-0.0013888889 + v2 * 0.000024801587)));
   float h = cv + sv;
   float c = cv - sv;
   vec4 d = vec4(1.0 + f, f, 1.0 - f, 2.0 - f);
   vec4 p = d * d;
   float outer = p.x * p.w;
   vec4 w = vec4(-c * p.y * p.z * p.w, h * p.z * outer, c * p.y * outer, -h * p.x * p.y * p.z);
   w *= 1.0 / (w.x + w.y + w.z + w.w);
   w = f < 1e-5 ? vec4(0.0, 1.0, 0.0, 0.0) : w;
   return f > 1.0 - 1e-5 ? vec4(0.0, 0.0, 1.0, 0.0) : w;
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
   vec4 colour = clamp(sum, 0.0, 1.0);
#ifdef SRGB_ATLAS
   colour.rgb = LanczosLinearToSrgb(colour.rgb);
#endif
   gl_FragColor = colour;
#endif
}
