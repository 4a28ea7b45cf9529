// The mean of sixteen log luminances of the level before; its exp when OUTPUT_LUMINANCE_EXP is 1.
UNIFORM_BUFFER_BEGIN(LogLuminance4x4)
   uniform highp vec4 uSampleOffsets4x4[8];
UNIFORM_BUFFER_END

uniform highp sampler2D sLogLumTex;
in highp vec2 vTexCoord;

void main()
{
   highp float sum = 0.0;
   for (int i = 0; i < 8; ++i)
   {
      sum += UnpackLuminanceLogFloat(texture(sLogLumTex, vTexCoord + uSampleOffsets4x4[i].xy));
      sum += UnpackLuminanceLogFloat(texture(sLogLumTex, vTexCoord + uSampleOffsets4x4[i].zw));
   }
   highp float meanLog = sum * 0.0625;
#if OUTPUT_LUMINANCE_EXP
   OutputLuminanceExpFloat(exp(meanLog));
#else
   OutputLuminanceLogFloat(meanLog);
#endif
}
