// The particle overdraw vertex main: the particle quads placed as the particle vertex main places
// them (local-space transforms, rotation, camera-facing corners); colour and material are not read.
in highp vec4 aParticleOrigin_CreationTime;
in highp vec2 aParticleOffset;
in mediump vec4 aMaterialSettingsSlotXY_Rotation;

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
   gl_Position = uProjectionMatrix * viewPosition;
}
