#version 120
// Waveform: each grid vertex rises to its pixel's luma (0-1 on the 8-bit
// scale); out-of-limit samples turn red when gamut warnings are on.
uniform sampler2D v11;
uniform float v42;
uniform int v44;
uniform float v82;
uniform float v83;
varying vec4 traceColour;
void main()
{
    float y = texture2DLod(v11, gl_MultiTexCoord0.xy, 0.0).r;
    gl_Position = gl_ModelViewProjectionMatrix * vec4(gl_Vertex.x, y, 0.0, 1.0);
    float ire = (y * 255.0 - 16.0) / 219.0;
    if (v44 != 0 && (ire < v82 || ire > v83))
        traceColour = vec4(1.0, 0.2, 0.1, 1.0);
    else
        traceColour = vec4(v42 + 0.3, 1.0, v42 + 0.3, 1.0);
}
