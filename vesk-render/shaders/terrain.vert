#version 450
// The terrain: one vertex per tile corner, placed by the camera; the
// tile's looks pass on unchanged.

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
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 uv;
layout(location = 3) in uvec4 layers;
layout(location = 4) in uvec4 overlays;

layout(location = 0) out vec3 out_normal;
layout(location = 1) out vec2 out_uv;
layout(location = 2) flat out uvec4 out_layers;
layout(location = 3) flat out uvec4 out_overlays;

void main() {
  gl_Position = u.view_proj * vec4(position, 1.0);
  out_normal = normal;
  out_uv = uv;
  out_layers = layers;
  out_overlays = overlays;
}
