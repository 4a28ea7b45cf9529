// The particle vertex main: each particle is a quad of four vertices sharing its origin; the
// corner's offset, turned by the particle's rotation, is added in view space so the quad faces the
// camera. Particles of local-space emitters take their emitter's transform first, found by the
// vertex index among the batch's transform ranges. The material's settings slot (column, row) goes
// to the fragment stage unchanged. With VOLUMETRIC_SCATTERING the vertex colour is seen through
// the haze between the camera and the corner.
in highp vec4 aParticleOrigin_CreationTime;
in highp vec2 aParticleOffset;
in mediump vec4 aVertexColour;
in mediump vec4 aMaterialSettingsSlotXY_Rotation;
in mediump vec4 aParticleUVAnimationData;
in highp vec4 aParticleVelocityAndUVScrollOffset;
in highp vec3 aParticleAlignmentUpAxis;
in highp vec3 aParticleAlignmentForwardAxis;
out mediump vec4 vParticleColour;
out highp vec2 vParticleCorner;
flat out mediump vec2 vParticleSettingsSlot;

void main()
{
   highp vec4 origin = vec4(aParticleOrigin_CreationTime.xyz, 1.0);
   uint vertexIndex = uint(gl_VertexID);
   for (int i = 0; i < MAX_LOCALSPACE_EMITTERS_PER_BATCH; ++i)
   {
      uvec2 range = uParticleEmitterTransformRanges[i];
      if (range.y == 65535u)
         break;
      if (vertexIndex >= range.x && vertexIndex < range.y)
      {
         origin = uParticleEmitterTransforms[i] * origin;
         break;
      }
   }
   highp float angle = (aMaterialSettingsSlotXY_Rotation.z + aMaterialSettingsSlotXY_Rotation.w * 256.0) / 10430.21875;
   highp float c = cos(angle);
   highp float s = sin(angle);
   highp vec2 corner = vec2(c * aParticleOffset.x - s * aParticleOffset.y, s * aParticleOffset.x + c * aParticleOffset.y);
   highp vec4 viewPosition = uViewMatrix * origin;
   viewPosition.xy += corner;
#ifdef VOLUMETRIC_SCATTERING
   vParticleColour = ApplyVolumetrics(aVertexColour, (uInvViewMatrix * viewPosition).xyz);
#else
   vParticleColour = aVertexColour;
#endif
   vParticleCorner = sign(aParticleOffset);
   vParticleSettingsSlot = aMaterialSettingsSlotXY_Rotation.xy;
   gl_Position = uProjectionMatrix * viewPosition;
}
