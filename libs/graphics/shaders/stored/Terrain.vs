// The terrain program's vertex main: the patch's origin-relative 16-bit positions through the
// terrain constants' model matrix into the view, the vertex colour and the material bytes passed on,
// the stored normal where the lighting reads it, and the square's irradiance along the vertex normal
// where the fragment has no normal of its own. With the texture atlas: the triangle's three corner
// materials (atlas slot packed as column + row x 256, the repeat length in world units) and the
// vertex's corner weight, which the fragment stage blends the materials by.
void main()
{
   highp vec4 worldPosition = uModelMatrix * vec4(aVertexPosition, 1.0);
   vWorldPos_ViewSpaceDepth = vec4(worldPosition.xyz, 0.0);
   vVertexAlbedo = aVertexColour;
#if defined(SUNLIGHT_DIRECT_LIGHTING) || defined(NORMAL_MAP) || defined(DEBUG_MODE)
   vWorldNormal = aVertexNormal_FogProportion.xyz;
#endif
#if defined(IRRADIANCE_LIGHTING) && !defined(NORMAL_MAP)
   highp vec3 shNormal = length(aVertexNormal_FogProportion.xyz) > 0.0 ? normalize(aVertexNormal_FogProportion.xyz)
                                                                      : vec3(0.0, 1.0, 0.0);
   vAmbientColour = max(EvaluateSHLighting2ndOrder(shNormal, uIrradianceSHCoefs), vec3(0.0));
#endif
   vMaterialProperties = aMaterialProperties;
#ifdef TEXTURE_ATLAS
   vMaterialSettingsSlots1D = vec4(aMaterialSettingsSlotXY_MaterialSettingsSlotXY2.xz +
                                       aMaterialSettingsSlotXY_MaterialSettingsSlotXY2.yw * 256.0,
                                   aMaterialSettingsSlotXY3.x + aMaterialSettingsSlotXY3.y * 256.0, 0.0);
   vTextureScale = vec4(max(aTextureScale_Weight.xyz * 0.125, vec3(0.125)) * max(uGridSize, 1.0), 1.0);
   highp float cornerBits = aTextureScale_Weight.w;
   vTextureWeight = vec4(mod(cornerBits, 2.0), mod(floor(cornerBits * 0.5), 2.0), mod(floor(cornerBits * 0.25), 2.0), 0.0);
#endif
   gl_Position = uViewProjMatrix * worldPosition;
   vWorldPos_ViewSpaceDepth.w = gl_Position.w;
}
