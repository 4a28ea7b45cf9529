// Dual filtering: DOWNSAMPLE_PASS halves the image with a centre-weighted five-tap filter; the
// upsample pass doubles it with eight taps (the diagonals at half a texel count twice).
UNIFORM_BUFFER_BEGIN(DualFilteringBlur)
   uniform highp vec4 uSamplePixelAndHalfPixelSizes;
UNIFORM_BUFFER_END

uniform highp sampler2D sSourceTex;
in highp vec2 vTexCoord;

void main()
{
   highp vec2 uv = vTexCoord;
   highp vec2 p = uSamplePixelAndHalfPixelSizes.xy;
   highp vec2 h = uSamplePixelAndHalfPixelSizes.zw;
   highp vec2 g = vec2(-h.x, h.y);
   highp vec3 diagonals = texture(sSourceTex, uv + h).rgb + texture(sSourceTex, uv - h).rgb +
                          texture(sSourceTex, uv + g).rgb + texture(sSourceTex, uv - g).rgb;
#ifdef DOWNSAMPLE_PASS
   highp vec3 sum = 4.0 * texture(sSourceTex, uv).rgb + diagonals;
   gl_FragColor = vec4(sum / 8.0, 1.0);
#else
   highp vec3 sum = 2.0 * diagonals + texture(sSourceTex, uv + vec2(0.0, p.y)).rgb +
                    texture(sSourceTex, uv - vec2(0.0, p.y)).rgb + texture(sSourceTex, uv + vec2(p.x, 0.0)).rgb +
                    texture(sSourceTex, uv - vec2(p.x, 0.0)).rgb;
   gl_FragColor = vec4(sum / 12.0, 1.0);
#endif
}
