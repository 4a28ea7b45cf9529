// The equirectangular (latitude-longitude) projection of a cube map: u runs once around the
// horizon, v from straight up to straight down. pi is taken as 3.14158.
uniform highp samplerCube sCubeMap;
in highp vec2 vTexCoord;

void main()
{
   const highp float pi = 3.14158;
   highp float u = vTexCoord.x;
   highp float v = vTexCoord.y;
   highp vec3 direction = vec3(sin(2.0 * pi * u) * sin(pi * v), -cos(pi * v), -cos(2.0 * pi * u) * sin(pi * v));
   gl_FragColor = vec4(texture(sCubeMap, direction).rgb, 1.0);
}
