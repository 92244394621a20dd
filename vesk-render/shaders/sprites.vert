#version 450
// Screen-aligned picture quads anchored at a world point: the anchor snaps
// to whole pixels so sprites neither shimmer nor blur while the view pans,
// and the depth is pulled towards the camera so a building does not sink
// into the ground in front of its anchor.

layout(set = 0, binding = 0, std140) uniform Uniforms {
  mat4 view_proj;
  vec4 light;
  vec2 viewport;
  float sprite_scale;
  uint water_frame;
  uint anim;
  uint plain_target;
} u;

layout(location = 0) in vec3 pos;
layout(location = 1) in float shade;
layout(location = 2) in vec4 rect;  // x, y, width, height in native pixels from the anchor, y down
layout(location = 3) in vec4 uv;    // top-left and bottom-right in the atlas; the whole part of u: the page

layout(location = 0) out vec2 out_uv;
layout(location = 1) out float out_shade;
layout(location = 2) flat out float out_page;

const float DEPTH_BIAS = 1.5;
const float DEPTH_RANGE = 5999.0;

void main() {
  vec2 corner = vec2(float(gl_VertexIndex & 1), float((gl_VertexIndex >> 1) & 1));
  vec4 c = u.view_proj * vec4(pos, 1.0);
  vec2 ndc = c.xy / c.w;
  vec2 anchor = roundEven((ndc * 0.5 + 0.5) * u.viewport);
  float x = anchor.x + (rect.x + corner.x * rect.z) * u.sprite_scale;
  float y = anchor.y - (rect.y + corner.y * rect.w) * u.sprite_scale;
  gl_Position = vec4(x / u.viewport.x * 2.0 - 1.0, y / u.viewport.y * 2.0 - 1.0,
                     c.z / c.w - DEPTH_BIAS / DEPTH_RANGE, 1.0);
  // Exact: a page's u is a whole number plus a fraction of twelve bits.
  float page = floor(uv.x);
  vec4 local = uv - vec4(page, 0.0, page, 0.0);
  out_uv = local.xy + (local.zw - local.xy) * corner;
  out_page = page;
  out_shade = shade;
}
