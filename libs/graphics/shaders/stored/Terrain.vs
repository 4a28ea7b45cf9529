// The terrain program's vertex main: the patch's origin-relative 16-bit positions through the
// terrain constants' model matrix into the view, the vertex colour and the material bytes passed on,
// and the stored normal where the lighting reads it.
void main()
{
   highp vec4 worldPosition = uModelMatrix * vec4(aVertexPosition, 1.0);
   vWorldPos_ViewSpaceDepth = vec4(worldPosition.xyz, 0.0);
   vVertexAlbedo = aVertexColour;
#if defined(SUNLIGHT_DIRECT_LIGHTING) || defined(NORMAL_MAP) || defined(DEBUG_MODE)
   vWorldNormal = aVertexNormal_FogProportion.xyz;
#endif
   vMaterialProperties = aMaterialProperties;
   gl_Position = uViewProjMatrix * worldPosition;
   vWorldPos_ViewSpaceDepth.w = gl_Position.w;
}
