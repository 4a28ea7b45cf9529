// Separable Gaussian blur: 13 weighted taps along one axis (the offsets carry the direction).
// USE_TEXTURE_ARRAY reads one layer of a 2-D texture array.
UNIFORM_BUFFER_BEGIN(GaussianBlur)
   uniform highp vec4 uSampleOffsetsWeights[13];
   uniform highp float uSourceTexSlice;
   uniform highp float uSpare1;
   uniform highp float uSpare2;
   uniform highp float uSpare3;
UNIFORM_BUFFER_END

#ifdef USE_TEXTURE_ARRAY
uniform highp sampler2DArray sSourceTex;
#else
uniform highp sampler2D sSourceTex;
#endif
in highp vec2 vTexCoord;

void main()
{
   highp vec3 sum = vec3(0.0);
   for (int i = 0; i < 13; ++i) {
      highp vec2 uv = vTexCoord + uSampleOffsetsWeights[i].xy;
#ifdef USE_TEXTURE_ARRAY
      sum += texture(sSourceTex, vec3(uv, uSourceTexSlice)).rgb * uSampleOffsetsWeights[i].z;
#else
      sum += texture(sSourceTex, uv).rgb * uSampleOffsetsWeights[i].z;
#endif
   }
   gl_FragColor = vec4(sum, 1.0);
}
