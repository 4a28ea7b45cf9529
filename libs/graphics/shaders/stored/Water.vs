// The water program's vertex main: the body's origin-relative 16-bit positions through the water
// constants' model matrix into the view, with the water depth and the vertex colour passed on.
in highp vec4 aWaterPosition_Depth;
in mediump vec4 aVertexColour;
void main()
{
   highp vec4 worldPosition = uModelMatrix * vec4(aWaterPosition_Depth.xyz, 1.0);
   vPosition_WaterDepth = vec4(worldPosition.xyz, aWaterPosition_Depth.w);
   vColour = aVertexColour;
   gl_Position = uViewProjMatrix * worldPosition;
}
