// The model program's vertex main: rigid model-space positions (16-bit, scaled back by
// uVertexScale) through the model matrix into the view, the normal into world space, the lit vertex
// colour and the material slot with the batch flags passed on. Sky models lie on the far plane.
void main()
{
#ifdef ANIMATION_VERTEX
   float boneLabel;
   highp mat4 modelMatrix = uModelMatrix * GetBoneMatrix(boneLabel);
#else
   highp mat4 modelMatrix = uModelMatrix;
#endif
   highp vec4 worldPosition = modelMatrix * vec4(aVertexPosition_BoneLabel.xyz * uVertexScale, 1.0);
   vWorldPosition = worldPosition.xyz;
   vNormal = mat3(modelMatrix) * aVertexNormal_BatchFlags.xyz;
#ifdef ANIMATION_VERTEX
   vVertexAlbedo = clamp(aVertexColour + uLabelDeltas[int(boneLabel)], 0.0, 1.0);
#else
   vVertexAlbedo = aVertexColour;
#endif
   vMaterialSettingsSlotXY_BatchFlags = vec3(aMaterialSettingsSlotXY_TilePositionXZ.xy, aVertexNormal_BatchFlags.w);
#ifdef TEXTURE_ATLAS
   vTextureUV = aTextureUV;
#endif
   gl_Position = uViewProjMatrix * worldPosition;
#ifdef PUSH_TO_FARPLANE
   gl_Position.z = gl_Position.w;
#endif
}
