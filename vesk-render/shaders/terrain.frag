#version 450
// Up to seven layers per tile fragment: deep water or ocean, ground, four
// overlays (ground detail, river, road, shore) and track, over
// premultiplied sRGB-encoded texels; water, rivers and shores animate; the
// slope facing the light is brighter.

layout(set = 0, binding = 0, std140) uniform Uniforms {
  mat4 view_proj;
  vec4 light;
  vec2 viewport;
  float sprite_scale;
  uint water_frame;
  uint anim;
  uint plain_target;  // 1: the target stores colour as written, so write sRGB-encoded
} u;

layout(set = 1, binding = 0) uniform texture2DArray ground_tex;
layout(set = 1, binding = 1) uniform texture2DArray ocean_tex;
layout(set = 1, binding = 2) uniform texture2DArray track_tex;
layout(set = 1, binding = 3) uniform sampler samp;
layout(set = 1, binding = 4) uniform texture2DArray extra_tex;  // 90 river layers, then road
layout(set = 1, binding = 5) uniform texture2DArray beach_tex;  // 32 frames of 8 shore pieces

layout(location = 0) in vec3 in_normal;
layout(location = 1) in vec2 in_uv;
layout(location = 2) flat in uvec4 in_layers;
layout(location = 3) flat in uvec4 in_overlays;

layout(location = 0) out vec4 frag;

const uint NO_LAYER = 0xFFFFFFFFu;
const uint RIVER_PIECES = 18u;
const uint RIVER_FRAMES = 5u;
const uint ROAD_FIRST = 90u;
const uint SHORE_PIECES = 8u;
const vec3 DEEP_WATER = vec3(0.05, 0.1, 0.2);

vec3 srgb_to_linear(vec3 c) {
  return mix(pow((c + 0.055) / 1.055, vec3(2.4)), c / 12.92, lessThanEqual(c, vec3(0.04045)));
}

vec2 rotate_uv(vec2 uv, uint turns) {
  switch (turns & 3u) {
    case 1u: return vec2(1.0 - uv.y, uv.x);
    case 2u: return vec2(1.0 - uv.x, 1.0 - uv.y);
    case 3u: return vec2(uv.y, 1.0 - uv.x);
    default: return uv;
  }
}

vec2 rotate_vec(vec2 d, uint turns) {
  switch (turns & 3u) {
    case 1u: return vec2(-d.y, d.x);
    case 2u: return -d;
    case 3u: return vec2(d.y, -d.x);
    default: return d;
  }
}

// An absent or too high layer picks the array's last one.
float clamp_layer(uint layer, int count) {
  return float(int(min(layer, uint(count - 1))));
}

vec4 overlay_sample(uint code, vec2 uv, vec2 ddx, vec2 ddy) {
  if (code == NO_LAYER) return vec4(0.0);
  uint layer = code & 0xFFFu;
  uint turns = (code >> 12) & 3u;
  uint stack = code >> 14;
  vec2 ruv = rotate_uv(uv, turns);
  vec2 gx = rotate_vec(ddx, turns);
  vec2 gy = rotate_vec(ddy, turns);
  if (stack == 0u) {
    int n = textureSize(sampler2DArray(ground_tex, samp), 0).z;
    return textureGrad(sampler2DArray(ground_tex, samp), vec3(ruv, clamp_layer(layer, n)), gx, gy);
  }
  if (stack <= 2u) {
    int n = textureSize(sampler2DArray(extra_tex, samp), 0).z;
    uint l = stack == 1u ? layer + (u.anim % RIVER_FRAMES) * RIVER_PIECES : ROAD_FIRST + layer;
    return textureGrad(sampler2DArray(extra_tex, samp), vec3(ruv, clamp_layer(l, n)), gx, gy);
  }
  int n = textureSize(sampler2DArray(beach_tex, samp), 0).z;
  uint l = layer + (u.anim & 31u) * SHORE_PIECES;
  return textureGrad(sampler2DArray(beach_tex, samp), vec3(ruv, clamp_layer(l, n)), gx, gy);
}

// A face seen almost edge-on makes the texture coordinates of a quad of
// pixels step far along one direction and hardly at all across it; an
// anisotropic filter that takes its footprint from those steps then walks
// millions of texels for one pixel, and on the software device the frame
// stalls. Such a quad samples at coordinates whose steps are held to at
// most MAX_UV_PER_PIXEL tiles a pixel (from there on every filter reads the
// coarsest level alone) and to at most MAX_FOOTPRINT_RATIO times longer
// one way than across; every other quad keeps its coordinates as they are.
const float MAX_UV_PER_PIXEL = 64.0;
const float MAX_FOOTPRINT_RATIO = 256.0;

struct Footprint {
  vec2 uv;
  vec2 ddx;
  vec2 ddy;
};

Footprint footprint() {
  // Coarse steps are one per quad, so the four pixels of a quad decide
  // alike and the steps the filter sees between them are the ones chosen.
  vec2 cx = dFdxCoarse(in_uv);
  vec2 cy = dFdyCoarse(in_uv);
  vec2 ddx = dFdx(in_uv);
  vec2 ddy = dFdy(in_uv);
  // The pixel's place in its quad.
  vec2 at = mod(floor(gl_FragCoord.xy), 2.0);
  float m = max(max(abs(cx.x), abs(cx.y)), max(abs(cy.x), abs(cy.y)));
  if (isinf(m) || isnan(m) || any(isinf(in_uv)) || any(isnan(in_uv))) {
    vec2 gx = vec2(MAX_UV_PER_PIXEL, 0.0), gy = vec2(0.0, MAX_UV_PER_PIXEL);
    return Footprint(vec2(0.5) + gx * at.x + gy * at.y, gx, gy);
  }
  bool x_longer = dot(cx, cx) >= dot(cy, cy);
  vec2 a = x_longer ? cx : cy;
  vec2 b = x_longer ? cy : cx;
  float len = length(a);
  vec2 across = len > 0.0 ? vec2(-a.y, a.x) / len : vec2(0.0);
  float now = dot(b, across);
  float least = len / MAX_FOOTPRINT_RATIO;
  bool thin = abs(now) < least;
  if (m <= MAX_UV_PER_PIXEL && !thin) return Footprint(in_uv, ddx, ddy);
  if (thin) b += across * ((now < 0.0 ? -least : least) - now);
  float k = min(1.0, MAX_UV_PER_PIXEL / m);
  vec2 gx = (x_longer ? a : b) * k;
  vec2 gy = (x_longer ? b : a) * k;
  return Footprint(in_uv - cx * at.x - cy * at.y + gx * at.x + gy * at.y, gx, gy);
}

void main() {
  // Derivatives only here, before any branch: a layer a tile lacks is then
  // not sampled at all, at the same level of detail as an implicit one.
  Footprint f = footprint();
  vec2 uv = f.uv;
  vec2 ddx = f.ddx;
  vec2 ddy = f.ddy;

  vec3 rgb = DEEP_WATER;
  if (in_layers.y != NO_LAYER) {
    int n = textureSize(sampler2DArray(ocean_tex, samp), 0).z;
    rgb = textureGrad(sampler2DArray(ocean_tex, samp),
                      vec3(uv, clamp_layer(in_layers.y + u.water_frame * 4u, n)), ddx, ddy).rgb;
  }
  if (in_layers.x != NO_LAYER) {
    int n = textureSize(sampler2DArray(ground_tex, samp), 0).z;
    uint turns = in_layers.w;
    vec4 ground = textureGrad(sampler2DArray(ground_tex, samp),
                              vec3(rotate_uv(uv, turns), clamp_layer(in_layers.x, n)),
                              rotate_vec(ddx, turns), rotate_vec(ddy, turns));
    rgb = ground.rgb + (1.0 - ground.a) * rgb;
  }
  for (int k = 3; k >= 0; --k) {
    vec4 o = overlay_sample(in_overlays[k], uv, ddx, ddy);
    rgb = o.rgb + (1.0 - o.a) * rgb;
  }
  if (in_layers.z != NO_LAYER) {
    int n = textureSize(sampler2DArray(track_tex, samp), 0).z;
    vec4 track = textureGrad(sampler2DArray(track_tex, samp), vec3(uv, clamp_layer(in_layers.z, n)), ddx, ddy);
    rgb = track.rgb + (1.0 - track.a) * rgb;
  }

  float d = dot(normalize(in_normal), u.light.xyz) - u.light.y;
  float shade = clamp(1.0 + 0.9 * d, 0.55, 1.35);
  vec3 c = clamp(rgb * shade, 0.0, 1.0);
  frag = vec4(u.plain_target != 0u ? c : srgb_to_linear(c), 1.0);
}
