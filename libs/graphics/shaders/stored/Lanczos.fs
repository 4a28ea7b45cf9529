// Resamples the interface picture onto the back buffer, growing or shrinking it, with a Lanczos
// kernel of radius 1: weights sinc(x) sinc(x) on the 2 x 2 texels around the pixel's position.
// With the position a fraction f past the first texel of an axis, the two weights are sinc(f)^2 and
// sinc(1 - f)^2; they share the factor sin(pi f)^2 / pi^2 and so normalise to (1 - f)^2 and f^2
// over their sum. Both are positive and the kernel is separable, so the weighted sum of the four
// texels is exactly one bilinear read placed f^2 / (f^2 + (1 - f)^2) past the first texel's centre
// on each axis: one read a pixel. (A wider kernel costs sixteen reads, and the software renderer
// runs both sides of a branch, so a choice of kernel by direction would cost them too.)
// The sampler filters linearly and clamps to the edge, so texels past the picture's edges repeat the
// edge texel. An sRGB picture is decoded to linear colour by the read, before the filter, so the sum
// is taken in linear light; it is encoded to sRGB again for the back buffer.
UNIFORM_BUFFER_BEGIN(LanczosShaderConsts)
   uniform highp vec4 uTextureSize;
   uniform highp vec4 uInvTextureSize;
UNIFORM_BUFFER_END
uniform sampler2D sTexture;
in vec2 vTexCoord;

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
   vec2 first = floor(position);
   vec2 f = position - first;
   vec2 near = (1.0 - f) * (1.0 - f);
   vec2 far = f * f;
   vec4 colour = textureLod(sTexture, (first + 0.5 + far / (near + far)) * uInvTextureSize.xy, 0.0);
#ifdef SRGB_ATLAS
   colour.rgb = LanczosLinearToSrgb(colour.rgb);
#endif
   gl_FragColor = colour;
#endif
}
