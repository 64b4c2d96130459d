#version 120
// Goniometer: sample i of the two channels at (first, second), -1 to 1.
uniform sampler1D v1;
uniform sampler1D v2;
varying vec4 traceColour;
void main()
{
    float s = gl_MultiTexCoord0.x + 0.5 / 2020.0;
    float a = texture1DLod(v1, s, 0.0).r;
    float b = texture1DLod(v2, s, 0.0).r;
    gl_Position = gl_ModelViewProjectionMatrix * vec4(a, b, 0.0, 1.0);
    traceColour = gl_Color * vec4(0.7, 1.0, 0.7, 1.0);
}
