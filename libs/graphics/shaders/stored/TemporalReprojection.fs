// Stand-in main text until the rendering code that uses it lands.
UNIFORM_BUFFER_BEGIN(TemporalReprojectionConsts)
   uniform highp mat4 uPrevFrameViewProjMatrix;
   uniform highp vec4 uTROPtions;
   uniform int uTotalAccumulationFrames;
   uniform highp float uTemporalReprojection_spare1;
   uniform highp float uTemporalReprojection_spare2;
   uniform highp float uTemporalReprojection_spare3;
UNIFORM_BUFFER_END
void main()
{
#ifndef SHADER_NO_PIXEL_OUTPUT
   gl_FragColor = vec4(0.0);
#endif
}
