#version 450
// The terrain from far: block corners placed by the camera, with the map
// position that picks each tile's colour.

layout(set = 0, binding = 0, std140) uniform Uniforms {
  mat4 view_proj;
  vec4 light;
  vec2 viewport;
  float sprite_scale;
  uint water_frame;
  uint anim;
  uint plain_target;  // 1: the target stores colour as written, so write sRGB-encoded
} u;

layout(location = 0) in vec3 position;
layout(location = 1) in vec2 map_pos;

layout(location = 0) out vec2 out_map;

void main() {
  gl_Position = u.view_proj * vec4(position, 1.0);
  out_map = map_pos;
}
