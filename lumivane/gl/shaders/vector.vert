#version 120
// Vector scope: each chroma pair at (Cb, Cr) in the unit square.
uniform sampler2D v12;
varying vec4 traceColour;
void main()
{
    vec4 c = texture2DLod(v12, gl_MultiTexCoord0.xy, 0.0);
    gl_Position = gl_ModelViewProjectionMatrix * vec4(c.b, c.r, 0.0, 1.0);
    traceColour = vec4(0.45, 1.0, 0.5, 0.12);
}
