// The billboard program's vertex main: the quad's centre through the model matrix, moved towards
// the camera by its depth offset, then the corner offset along the camera's right and up axes; the
// vertex colour, the atlas corner and the material slot passed on. An animated group moves the
// centre by the quad's bone (after its joint when the group has joints), tints it by its label and
// scales, turns and shifts the corner in view space by its billboard label.
void main()
{
   highp mat4 modelMatrix = uModelMatrix;
   highp vec2 corner = aBillboardSize;
#ifdef ANIMATION_VERTEX
   modelMatrix = modelMatrix * GetBoneTransform(int(aBone_Label_BillboardLabel_Joint.x));
   if (uSmoothSkinning > 0.0)
      modelMatrix = modelMatrix * GetBoneTransform(int(aBone_Label_BillboardLabel_Joint.w));
   int billboardLabel = int(aBone_Label_BillboardLabel_Joint.z);
   highp vec4 labelShape = uBillboardLabelTransforms[billboardLabel];
   highp float angle = uBillboardLabelTransforms[billboardLabel + 1].x;
   corner *= labelShape.zw;
   corner = vec2(cos(angle) * corner.x - sin(angle) * corner.y, sin(angle) * corner.x + cos(angle) * corner.y);
   corner += labelShape.xy;
#endif
   highp vec3 centre = (modelMatrix * vec4(aVertexPositionDepthOffset.xyz, 1.0)).xyz;
   highp vec3 toCamera = uCameraPosition.xyz - centre;
   highp float toCameraLength = length(toCamera);
   if (toCameraLength > 0.0)
      centre += toCamera * (aVertexPositionDepthOffset.w / toCameraLength);
   highp vec3 worldPosition = centre + uInvViewMatrix[0].xyz * corner.x + uInvViewMatrix[1].xyz * corner.y;
   vWorldPosition = worldPosition;
#ifdef ANIMATION_VERTEX
   vVertexAlbedo = clamp(aVertexColour + uLabelDeltas[int(aBone_Label_BillboardLabel_Joint.y)], 0.0, 1.0);
#else
   vVertexAlbedo = aVertexColour;
#endif
   vTextureUV = aMaterialSettingsSlotXY_UV.zw;
   vMaterialSettingsSlotXY = aMaterialSettingsSlotXY_UV.xy;
   gl_Position = uViewProjMatrix * vec4(worldPosition, 1.0);
}
