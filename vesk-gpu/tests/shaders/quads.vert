#version 450
// One screen rectangle per instance, drawn from four corners taken from the
// vertex index (as a strip, or as two indexed triangles).
layout(set = 0, binding = 0, std140) uniform Globals {
  vec4 tint;
} globals;

layout(location = 0) in vec4 rect;    // x0, y0, x1, y1 in clip space
layout(location = 1) in vec4 sample_at;  // depth, array layer, level, unused
layout(location = 2) in vec4 colour;  // multiplier of the texel

layout(location = 0) out vec4 v_colour;
layout(location = 1) flat out vec2 v_layer_lod;

void main() {
  vec2 corner = vec2(float(gl_VertexIndex & 1), float((gl_VertexIndex >> 1) & 1));
  gl_Position = vec4(mix(rect.xy, rect.zw, corner), sample_at.x, 1.0);
  v_colour = colour * globals.tint;
  v_layer_lod = sample_at.yz;
}
