#version 450
// Coloured and textured triangles in target pixels, origin top left.

layout(set = 0, binding = 0) uniform Globals {
  vec2 size;
} globals;

layout(location = 0) in vec2 pos;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 color;

layout(location = 0) out vec2 out_uv;
layout(location = 1) out vec4 out_color;

void main() {
  vec2 ndc = vec2(pos.x / globals.size.x * 2.0 - 1.0, 1.0 - pos.y / globals.size.y * 2.0);
  gl_Position = vec4(ndc, 0.0, 1.0);
  out_uv = uv;
  out_color = color;
}
