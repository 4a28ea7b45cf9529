// Stand-in main text until the rendering code that uses it lands.
void main()
{
   gl_FragDepth = gl_FragCoord.z;
}
