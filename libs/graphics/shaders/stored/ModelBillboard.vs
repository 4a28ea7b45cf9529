// The billboard program's vertex main: the quad's centre through the model matrix, moved towards
// the camera by its depth offset, then the corner offset along the camera's right and up axes; the
// vertex colour, the atlas corner and the material slot passed on.
void main()
{
   highp vec3 centre = (uModelMatrix * vec4(aVertexPositionDepthOffset.xyz, 1.0)).xyz;
   highp vec3 toCamera = uCameraPosition.xyz - centre;
   highp float toCameraLength = length(toCamera);
   if (toCameraLength > 0.0)
      centre += toCamera * (aVertexPositionDepthOffset.w / toCameraLength);
   highp vec3 worldPosition = centre + uInvViewMatrix[0].xyz * aBillboardSize.x + uInvViewMatrix[1].xyz * aBillboardSize.y;
   vWorldPosition = worldPosition;
   vVertexAlbedo = aVertexColour;
   vTextureUV = aMaterialSettingsSlotXY_UV.zw;
   vMaterialSettingsSlotXY = aMaterialSettingsSlotXY_UV.xy;
   gl_Position = uViewProjMatrix * vec4(worldPosition, 1.0);
}
