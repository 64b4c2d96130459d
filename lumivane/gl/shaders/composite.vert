#version 120
// Composite: luma plus the chroma amplitude with the alternating sign of the
// two-texel texture, in the units the composite layer is scaled for.
uniform sampler2D v11;
uniform sampler2D v12;
uniform sampler1D v13;
uniform int v14;
varying vec4 traceColour;
void main()
{
    vec2 st = gl_MultiTexCoord0.xy;
    float y = (texture2DLod(v11, st, 0.0).r * 255.0 - 16.0) / 219.0;
    vec4 c = texture2DLod(v12, st, 0.0);
    vec2 uv = (vec2(c.b, c.r) * 255.0 - 128.0) / 224.0;
    float amplitude = length(uv) * (v14 != 0 ? 1.0 : 1.08);
    float sign = texture1DLod(v13, gl_Vertex.x * 0.5 + 0.25, 0.0).r;
    float value = (y + sign * amplitude) * 0.53535;
    gl_Position = gl_ModelViewProjectionMatrix * vec4(gl_Vertex.x, value, 0.0, 1.0);
    traceColour = vec4(1.0);
}
