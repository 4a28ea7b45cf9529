// Log luminance of the mean colour of a 3 x 3 box of source texels.
UNIFORM_BUFFER_BEGIN(RGBLogLuminance3x3)
   uniform highp vec4 uSampleOffsets3x3[5];
UNIFORM_BUFFER_END

uniform highp sampler2D sSceneHDRTex;
in highp vec2 vTexCoord;

void main()
{
   highp vec3 sum = vec3(0.0);
   for (int i = 0; i < 4; ++i)
   {
      sum += texture(sSceneHDRTex, vTexCoord + uSampleOffsets3x3[i].xy).rgb;
      sum += texture(sSceneHDRTex, vTexCoord + uSampleOffsets3x3[i].zw).rgb;
   }
   sum += texture(sSceneHDRTex, vTexCoord + uSampleOffsets3x3[4].xy).rgb;
   OutputLuminanceLogFloat(log(LuminanceOf(sum / 9.0)));
}
