#version 120
// Composite gamma: passes the quad's texture coordinate on.
varying vec2 st;
void main()
{
    st = gl_MultiTexCoord0.xy;
    gl_Position = ftransform();
}
