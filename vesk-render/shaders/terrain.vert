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
  uint map_width;     // tiles per row of the mesh
} u;

layout(location = 0) in float height;
layout(location = 1) in vec3 normal;
layout(location = 2) in uvec2 layers;    // two 16-bit codes per word, low half first
layout(location = 3) in uvec2 overlays;

layout(location = 0) out vec3 out_normal;
layout(location = 1) out vec2 out_uv;
layout(location = 2) flat out uvec4 out_layers;
layout(location = 3) flat out uvec4 out_overlays;

const uint NO_LAYER = 0xFFFFFFFFu;
const uint NO_PACKED_LAYER = 0xFFFFu;

uint code(uint word, uint shift) {
  uint c = (word >> shift) & NO_PACKED_LAYER;
  return c == NO_PACKED_LAYER ? NO_LAYER : c;
}

uvec4 unpack(uvec2 words) {
  return uvec4(code(words.x, 0u), code(words.x, 16u), code(words.y, 0u), code(words.y, 16u));
}

void main() {
  // Four vertices per tile, tiles row-major, corners (0, 0), (1, 0),
  // (0, 1), (1, 1); the vertex index counts from the buffer's first tile,
  // drawn as the first instance.
  uint tile = uint(gl_InstanceIndex) + uint(gl_VertexIndex) / 4u;
  uvec2 corner = uvec2(uint(gl_VertexIndex) & 1u, (uint(gl_VertexIndex) >> 1) & 1u);
  uvec2 at = uvec2(tile % u.map_width, tile / u.map_width) + corner;
  gl_Position = u.view_proj * vec4(float(at.x), height, float(at.y), 1.0);
  out_normal = normal;
  out_uv = vec2(corner);
  out_layers = unpack(layers);
  out_overlays = unpack(overlays);
}
