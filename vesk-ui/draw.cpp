/*
 * Turns each shown node into vertices and text requests, appended to one DrawLayer in the order of
 * the calls. draw_node reads the kind of the node and hands its physical rect to the matching draw
 * function, along with the DrawContext that draw_context builds once from the scale, skin and
 * pointer. Flat shapes sample the white point of the skin, so they go through push_textured just
 * as pictures do and need no separate path. Quads and texts go to separate vectors, so only the
 * order within each vector is kept here.
 */
#include "vesk-ui/draw.hpp"

#include "vesk-core/exact.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace kelvo::ui {
namespace {

using Floats = std::array<float, 4>;
constexpr Floats WHITE{1, 1, 1, 1};
constexpr std::uint8_t PANEL_INNER_ALPHA = 0x50;

// Six vertices of an axis-aligned quad from (x0, y0) to (x1, y1) with texture corners.
void push_textured(DrawLayer& layer, float x0, float y0, float x1, float y1, float u0, float v0, float u1,
                   float v1, const Floats& colour) {
  // The two triangles share the diagonal from top right to bottom left and wind the same way. Size
  // is not tested here, so callers reject empty rects first.
  const VertexIn tl{{x0, y0}, {u0, v0}, colour}, tr{{x1, y0}, {u1, v0}, colour};
  const VertexIn bl{{x0, y1}, {u0, v1}, colour}, br{{x1, y1}, {u1, v1}, colour};
  auto& q = layer.quads;
  q.push_back(tl);
  q.push_back(tr);
  q.push_back(bl);
  q.push_back(tr);
  q.push_back(br);
  q.push_back(bl);
}

// Gives null for no picture, an index past the slots, or a slot not yet placed. On null, images
// and frames draw nothing, while a picture button falls back to a plain button. The pointer leads
// into the skin's own vector, so it must not be kept past a change to the slots.
const PictureSlot* placed_slot(const Skin& skin, std::optional<std::uint32_t> picture) {
  if (!picture || *picture >= skin.slots.size() || !skin.slots[*picture].placed) return nullptr;
  return &skin.slots[*picture];
}

// Rounds to whole pixels: size 15 at a factor of 1.25 is 18.75 and becomes 19.
TextStyle scaled(TextStyle style, float s) {
  style.size = round_half_away(style.size * s);
  return style;
}

std::string styled_text(const std::string& text, const TextStyle& style) {
  return style.uppercase ? to_upper(text) : text;
}

// Rects that do not meet give a zero width or height instead of a negative one: spans 0 to 10 and
// 20 to 30 would give -10, which is raised to 0.
Rect intersect(const Rect& a, const Rect& b) {
  const float left = std::max(a.x, b.x), top = std::max(a.y, b.y);
  return {left, top, std::max(std::min(a.x + a.w, b.x + b.w) - left, 0.0f),
          std::max(std::min(a.y + a.h, b.y + b.h) - top, 0.0f)};
}

Rgba8 with_alpha(Rgba8 c, std::uint8_t a) {
  c.a = a;
  return c;
}

// n must be a valid index into the skin's colours. Here 0 is ordinary text, 5 list borders and
// scroll thumbs, and 8 the focus and selection outlines.
Rgba8 colour(const DrawContext& ctx, std::size_t n) {
  return ctx.skin->colours[n];
}

void draw_panel(DrawLayer& layer, const DrawContext& ctx, const NodeKind::Panel& p, const Rect& r) {
  switch (p.style) {
    case PanelStyle::Frame:
      if (ctx.skin->panel_frame) {
        nine_slice(layer, ctx, r, *ctx.skin->panel_frame, ctx.s, WHITE);
        return;
      }
      fill_with_border(layer, ctx, r, colour(ctx, 4), colour(ctx, 5), 1.0f, ctx.s);
      inner_outline(layer, ctx, r, 3 * ctx.s, with_alpha(colour(ctx, 5), PANEL_INNER_ALPHA));
      return;
    case PanelStyle::Fill:
    // Both styles look the same; whatever sets them apart is not a matter of drawing.
    case PanelStyle::FillThrough:
      push_quad(layer, ctx, r, p.colour);
      return;
    case PanelStyle::Outline:
      outline(layer, ctx, r, ctx.lw, p.colour);
      return;
    default:
      return;
  }
}

// Fits 1 and 2 fill the rect and crop the picture by narrowing its texture range, fit 3 shows the
// whole picture centred with its proportions kept, and other values stretch it to the rect.
void draw_image(DrawLayer& layer, const DrawContext& ctx, const NodeKind::Image& img, const Rect& r) {
  const PictureSlot* slot = placed_slot(*ctx.skin, img.picture);
  // Written as negated comparisons so that not-a-number sizes are rejected too.
  if (!slot || !(r.w > 0) || !(r.h > 0)) return;
  const float pw = slot->logical_w, ph = slot->logical_h;
  float u0 = slot->u_min, v0 = slot->v_min, u1 = slot->u_max, v1 = slot->v_max;
  if (img.fit == 1 || img.fit == 2) {
    // The larger ratio covers the rect on both axes. A 200x100 picture in a 100x100 rect gives k =
    // 1, fx = 0.5 and fy = 1, so a quarter of the u range is cut from each side and the middle
    // half remains.
    const float k = std::max(r.w / pw, r.h / ph);
    const float fx = r.w / (k * pw), fy = r.h / (k * ph);
    const float du = (1 - fx) * 0.5f * (u1 - u0), dv = (1 - fy) * 0.5f * (v1 - v0);
    u0 += du;
    u1 -= du;
    if (img.fit == 1) {
      v0 += dv;
      v1 -= dv;
    } else {
      // Fit 2 takes the whole vertical cut from the bottom, so the top edge of the picture stays
      // in view.
      v1 -= 2 * dv;
    }
  } else if (img.fit == 3) {
    // The smaller ratio keeps the whole picture inside; the spare space is split evenly on both
    // sides.
    const float k = std::min(r.w / pw, r.h / ph);
    const float dw = k * pw, dh = k * ph;
    if (!(dw > 0) || !(dh > 0)) return;
    const float x = r.x + (r.w - dw) * 0.5f, y = r.y + (r.h - dh) * 0.5f;
    push_textured(layer, x, y, x + dw, y + dh, u0, v0, u1, v1, WHITE);
    return;
  }
  push_textured(layer, r.x, r.y, r.x + r.w, r.y + r.h, u0, v0, u1, v1, WHITE);
}

void draw_label(DrawLayer& layer, const DrawContext& ctx, std::size_t node, const NodeKind::Label& l,
                const Rect& r) {
  layer.texts.push_back({styled_text(l.text, l.style), node, NO_ROW, r.x, r.y, r.w, r.h, r,
                         scaled(l.style, ctx.s), l.colour, l.wrap, l.style.shadow, l.align});
}

// The scroll bar of a list or text view: a track and a thumb placed by the first shown row.
void draw_scrollbar(DrawLayer& layer, const DrawContext& ctx, const Rect& track, std::uint64_t first,
                    std::uint64_t shown, std::uint64_t count) {
  push_quad(layer, ctx, track, SCROLL_TRACK);
  // The thumb takes the shown share of the track, but at least 12 logical units. With a track of
  // 200 pixels, 10 of 40 rows shown and first = 15, it is 50 high and starts 15 / 30 * 150 = 75
  // below the top.
  const float th = std::max(track.h * static_cast<float>(shown) / static_cast<float>(count), 12 * ctx.s);
  // Counts the possible scroll steps. The floor of 1 avoids dividing by zero, and the test before
  // subtracting keeps the unsigned count from wrapping.
  const float span = static_cast<float>(std::max<std::uint64_t>(count > shown ? count - shown : 0, 1));
  const float top = track.y + static_cast<float>(first) / span * (track.h - th);
  push_quad(layer, ctx, {track.x, top, track.w, th}, colour(ctx, 5));
}

void draw_list(DrawLayer& layer, const DrawContext& ctx, std::size_t node, const NodeKind::List& l,
               const Rect& r, NodeState state) {
  const float s = ctx.s;
  fill_with_border(layer, ctx, r, LIST_BACKGROUND, colour(ctx, 5), 1.0f, s);
  if (state.focused) inner_outline(layer, ctx, r, 2 * s, colour(ctx, 8));
  const float p = l.row_height * s;
  const std::uint64_t v = visible_rows(r.h, p);
  const std::uint64_t n = l.rows.size();
  // The bar takes its 8 units from the row width only when some rows do not fit.
  const float sb = n > v ? 8 * s : 0;
  const float x0 = r.x + s, rw = r.w - 2 * s - sb;
  const TextStyle style = scaled(l.style, s);
  // first_row is compared with n before the subtraction, which would wrap if the list had been
  // scrolled past its end; in that case no row is drawn.
  for (std::uint64_t i = 0; i < v && l.first_row < n && i < n - l.first_row; ++i) {
    const std::uint64_t k = l.first_row + i;
    const float yi = r.y + s + static_cast<float>(i) * p;
    const Rect row{x0, yi, rw, p};
    // Selection wins over hover. The hover test leaves out the right and bottom edges, so a
    // pointer on the border between two rows lights just the lower one.
    if (l.selected == k) {
      push_quad(layer, ctx, row, colour(ctx, 9));
    } else if (state.hovered && x0 <= ctx.pointer_x && ctx.pointer_x < x0 + rw && yi <= ctx.pointer_y &&
               ctx.pointer_y < yi + p) {
      push_quad(layer, ctx, row, colour(ctx, 10));
    }
    // The stored row is the index into the full list, not the position on screen. The clip is cut
    // to the list's rect because visible_rows gives at least 1 even where a whole row does not
    // fit.
    layer.texts.push_back({styled_text(l.rows[k], l.style), node, static_cast<std::uint32_t>(k), x0 + 6 * s,
                           yi, rw - 12 * s, p, intersect(row, r), style, colour(ctx, 0), false, false,
                           ALIGN_LEFT});
  }
  if (sb > 0) draw_scrollbar(layer, ctx, {r.x + r.w - sb - s, r.y + s, sb, r.h - 2 * s}, l.first_row, v, n);
}

// Works as draw_list does, but without border, selection or hover, and with a 6 unit bar.
void draw_text_view(DrawLayer& layer, const DrawContext& ctx, std::size_t node, const NodeKind::TextView& t,
                    const Rect& r) {
  const float s = ctx.s;
  const float p = t.line_height * s;
  const std::uint64_t v = visible_rows(r.h, p);
  const std::uint64_t n = t.lines.size();
  const float sb = n > v ? 6 * s : 0;
  const TextStyle style = scaled(t.style, s);
  for (std::uint64_t i = 0; i < v && t.first_line < n && i < n - t.first_line; ++i) {
    const std::uint64_t k = t.first_line + i;
    const float yi = r.y + static_cast<float>(i) * p;
    layer.texts.push_back({styled_text(t.lines[k], t.style), node, static_cast<std::uint32_t>(k), r.x, yi,
                           r.w - sb, p, intersect({r.x, yi, r.w - sb, p}, r), style, t.colour, false,
                           t.style.shadow, ALIGN_LEFT});
  }
  if (sb > 0) draw_scrollbar(layer, ctx, {r.x + r.w - sb, r.y, sb, r.h}, t.first_line, v, n);
}

void draw_picture_button(DrawLayer& layer, const DrawContext& ctx, std::size_t node,
                         const NodeKind::PictureButton& b, const Rect& r, NodeState state) {
  // A highlighted button keeps its pressed picture even when nobody presses it.
  const auto shown = state.pressed || b.highlighted ? b.pressed_picture : b.picture;
  const PictureSlot* slot = placed_slot(*ctx.skin, shown);
  if (!slot) {
    draw_button(layer, ctx, node, r, state, {&b.text, b.style, true, b.highlighted});
    return;
  }
  // Hover and focus brighten the picture through the vertex colour, so no extra picture is needed;
  // alpha stays at 1.
  const float k = state.hovered || state.focused ? 1.18f : 1.0f;
  if (r.w > 0 && r.h > 0) {
    push_textured(layer, r.x, r.y, r.x + r.w, r.y + r.h, slot->u_min, slot->v_min, slot->u_max, slot->v_max,
                  {k, k, k, 1});
  }
  if (state.focused) inner_outline(layer, ctx, r, ctx.s, colour(ctx, 8));
}

void draw_hotspot(DrawLayer& layer, const DrawContext& ctx, const NodeKind::Hotspot& h, const Rect& r,
                  NodeState state) {
  // A hotspot adds nothing while idle. The focus line lies one unit inside the selection line, so
  // that both can show at once.
  if (h.enabled && state.hovered) push_quad(layer, ctx, r, HOTSPOT_HOVER);
  if (h.selected) outline(layer, ctx, r, ctx.lw, colour(ctx, 8));
  if (state.focused) inner_outline(layer, ctx, r, ctx.s, colour(ctx, 8));
}

// Pixel grids are drawn as flat quads, one per run of equal pixels in a row.
void draw_picture(DrawLayer& layer, const DrawContext& ctx, const NodeKind::Picture& pic, const Rect& r) {
  const std::uint64_t W = pic.pixel_w, H = pic.pixel_h;
  if (W == 0 || H == 0 || !pic.pixels) return;
  // Makes sure W * H * 4 fits in 64 bits, as the size test and the row offsets below multiply
  // these numbers.
  if (W > std::numeric_limits<std::uint64_t>::max() / 4 / H) return;
  const std::vector<std::uint8_t>& px = *pic.pixels;
  if (px.size() / 4 < W * H) return;
  const double fw = static_cast<double>(W), fh = static_cast<double>(H);
  // Column edges are the same in every row.
  std::vector<float> edge(W + 1);
  // Neighbours share one rounded edge, so they meet without gaps or overlap. Four columns over 10
  // pixels from 0 give edges 0, 3, 5, 8 and 10.
  for (std::uint64_t i = 0; i <= W; ++i) {
    edge[i] = round_half_away(r.x + static_cast<float>(static_cast<double>(i) * r.w / fw));
  }
  // Copies the four bytes into one integer, so a single comparison covers colour and alpha and the
  // data needs no alignment.
  auto pixel = [&](const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  };
  for (std::uint64_t j = 0; j < H; ++j) {
    const float top = round_half_away(r.y + static_cast<float>(static_cast<double>(j) * r.h / fh));
    const float bottom = round_half_away(r.y + static_cast<float>(static_cast<double>(j + 1) * r.h / fh));
    // When the grid is shrunk, some rows round to no height and are skipped; push_quad does the
    // same for runs without width.
    if (!(bottom - top > 0)) continue;
    const std::uint8_t* row = px.data() + j * W * 4;
    for (std::uint64_t i = 0; i < W;) {
      const std::uint32_t v = pixel(row + i * 4);
      std::uint64_t k = i + 1;
      while (k < W && pixel(row + k * 4) == v) ++k;
      push_quad(layer, ctx, {edge[i], top, edge[k] - edge[i], bottom - top},
                {row[i * 4], row[i * 4 + 1], row[i * 4 + 2], row[i * 4 + 3]});
      i = k;
    }
  }
}

}  // namespace

DrawContext draw_context(const Ui& ui, const Skin& skin, bool srgb) {
  const float s = static_cast<float>(ui.scale) / 100.0f;
  return {&skin, srgb, s, std::max(round_half_away(s), 1.0f), ui.pointer_x * s, ui.pointer_y * s};
}

std::uint64_t visible_rows(float h, float pitch) {
  // Only whole rows count: a height of 100 with a pitch of 30 gives 3.
  const double v = std::floor(static_cast<double>(h) / static_cast<double>(pitch));
  const std::int64_t t = trunc_sat(v);
  // A pitch of zero under a positive height gives infinity, which ends here as the largest count;
  // the drawing loops still stop at the number of rows.
  if (v >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return std::max<std::uint64_t>(t > 0 ? static_cast<std::uint64_t>(t) : 0, 1);
}

// Empty, negative and not-a-number sizes are dropped here, so callers such as outline may pass
// strips that have shrunk away. Both texture corners are the same point, which gives a flat
// colour.
void push_quad(DrawLayer& layer, const DrawContext& ctx, const Rect& r, Rgba8 c) {
  if (!(r.w > 0) || !(r.h > 0)) return;
  const auto [u, v] = ctx.skin->white_uv;
  push_textured(layer, r.x, r.y, r.x + r.w, r.y + r.h, u, v, u, v, colour_floats(c, ctx.srgb));
}

void outline(DrawLayer& layer, const DrawContext& ctx, const Rect& rect, float t, Rgba8 c) {
  const float x = round_half_away(rect.x), y = round_half_away(rect.y);
  const float w = round_half_away(rect.w), h = round_half_away(rect.h);
  push_quad(layer, ctx, {x, y, w, t}, c);
  push_quad(layer, ctx, {x, y + h - t, w, t}, c);
  // The side strips run between the top and bottom ones, so a translucent colour is not laid twice
  // at the corners. For a height of 20 and t = 2 they are 16 high.
  push_quad(layer, ctx, {x, y + t, t, h - 2 * t}, c);
  push_quad(layer, ctx, {x + w - t, y + t, t, h - 2 * t}, c);
}

void inner_outline(DrawLayer& layer, const DrawContext& ctx, const Rect& r, float d, Rgba8 c) {
  outline(layer, ctx, {r.x + d, r.y + d, std::max(r.w - 2 * d, 0.0f), std::max(r.h - 2 * d, 0.0f)}, ctx.lw,
          c);
}

void fill_with_border(DrawLayer& layer, const DrawContext& ctx, const Rect& r, Rgba8 fill, Rgba8 border,
                      float brightness, float border_width) {
  if (r.w > 0 && r.h > 0) {
    Floats f = colour_floats(fill, ctx.srgb);
    // Brightness scales red, green and blue but not alpha, and leaves the border as it is.
    for (int i = 0; i < 3; ++i) f[i] *= brightness;
    const auto [u, v] = ctx.skin->white_uv;
    push_textured(layer, r.x, r.y, r.x + r.w, r.y + r.h, u, v, u, v, f);
  }
  // The border lies over the edge of the fill and is never thinner than one pixel.
  outline(layer, ctx, r, std::max(round_half_away(border_width), 1.0f), border);
}

// Corners keep their size, edges stretch along one axis and the centre along both.
void nine_slice(DrawLayer& layer, const DrawContext& ctx, const Rect& r, const SkinFrame& f, float scale,
                const Floats& tint) {
  const Skin& skin = *ctx.skin;
  const PictureSlot* slot = placed_slot(skin, f.picture);
  if (!slot) return;
  const float g = scale * skin.frame_scale;
  // If both borders do not fit, they shrink together. Borders of 10 and 10 at g = 2 need 40
  // pixels; a width of 30 gives kx = 0.75, so each takes 15 and the middle column is empty.
  const float kx = r.w < (f.left + f.right) * g ? r.w / ((f.left + f.right) * g) : 1.0f;
  const float ky = r.h < (f.top + f.bottom) * g ? r.h / ((f.top + f.bottom) * g) : 1.0f;
  const std::array<float, 4> xs{r.x, r.x + f.left * g * kx, r.x + r.w - f.right * g * kx, r.x + r.w};
  const std::array<float, 4> ys{r.y, r.y + f.top * g * ky, r.y + r.h - f.bottom * g * ky, r.y + r.h};
  const float su = slot->scale / static_cast<float>(skin.atlas_w);
  const float sv = slot->scale / static_cast<float>(skin.atlas_h);
  // The texture borders shrink by the same factor, so a tight frame shows cropped corners instead
  // of squashed ones.
  const float mx = std::min(kx, 1.0f), my = std::min(ky, 1.0f);
  const std::array<float, 4> us{slot->u_min, slot->u_min + f.left * mx * su, slot->u_max - f.right * mx * su,
                                slot->u_max};
  const std::array<float, 4> vs{slot->v_min, slot->v_min + f.top * my * sv, slot->v_max - f.bottom * my * sv,
                                slot->v_max};
  for (std::size_t row = 0; row < 3; ++row) {
    if (!(ys[row + 1] - ys[row] > 0)) continue;
    for (std::size_t col = 0; col < 3; ++col) {
      if (!(xs[col + 1] - xs[col] > 0)) continue;
      push_textured(layer, xs[col], ys[row], xs[col + 1], ys[row + 1], us[col], vs[row], us[col + 1],
                    vs[row + 1], tint);
    }
  }
}

// look.text must not be null. It is read only during the call, since the text item holds its own
// string.
void draw_button(DrawLayer& layer, const DrawContext& ctx, std::size_t node, const Rect& r, NodeState state,
                 const ButtonLook& look) {
  const float s = ctx.s;
  bool down = look.selected;
  // A disabled button stays at 0.5 whatever the pointer does. An enabled one is brighter under
  // hover or focus, and pressing overrides that with 0.8.
  float brightness = !look.enabled ? 0.5f : (state.hovered || state.focused) ? 1.2f : 1.0f;
  if (state.pressed) {
    down = true;
    brightness = look.enabled ? 0.8f : 0.5f;
  }
  const auto& frames = ctx.skin->button_frames;
  if (frames) {
    nine_slice(layer, ctx, r, down ? frames->second : frames->first, s,
               {brightness, brightness, brightness, 1});
  } else {
    fill_with_border(layer, ctx, r, down ? PRESSED_BUTTON_FILL : colour(ctx, 6), colour(ctx, 7), brightness,
                     s);
  }
  if (look.selected || state.focused) inner_outline(layer, ctx, r, 2 * s, colour(ctx, 8));
  // Disabled text has its own colour with or without frames; otherwise the colour depends on
  // whether the skin draws framed buttons. Frames also turn the text shadow off.
  const Rgba8 text_colour = !look.enabled ? colour(ctx, 2) : frames ? colour(ctx, 3) : colour(ctx, 0);
  layer.texts.push_back({styled_text(*look.text, look.style), node, NO_ROW, r.x + 6 * s, r.y,
                         std::max(r.w - 12 * s, 0.0f), std::max(r.h, 0.0f), r, scaled(look.style, s),
                         text_colour, false, frames ? false : look.style.shadow, ALIGN_CENTRE});
}

// A press counts only while the pointer is still over the node, so dragging off the button shows
// it released.
NodeState node_state(const Ui& ui, std::size_t node) {
  const bool hovered = ui.hover == node;
  return {hovered, hovered && ui.pressed == node, ui.focus == node};
}

// The first matching kind draws and returns; a kind matched by none of the tests adds nothing.
void draw_node(DrawLayer& layer, const DrawContext& ctx, const Ui& ui, std::size_t node, const Rect& r) {
  const NodeKind& kind = ui.node(node).kind;
  const NodeState st = node_state(ui, node);
  if (const auto* p = kind.get<NodeKind::Panel>()) return draw_panel(layer, ctx, *p, r);
  if (const auto* i = kind.get<NodeKind::Image>()) return draw_image(layer, ctx, *i, r);
  if (const auto* l = kind.get<NodeKind::Label>()) return draw_label(layer, ctx, node, *l, r);
  if (const auto* b = kind.get<NodeKind::Button>()) {
    return draw_button(layer, ctx, node, r, st, {&b->text, b->style, b->enabled, false});
  }
  if (const auto* l = kind.get<NodeKind::List>()) return draw_list(layer, ctx, node, *l, r, st);
  if (const auto* t = kind.get<NodeKind::Toggle>()) {
    return draw_button(layer, ctx, node, r, st, {&t->text, t->style, t->enabled, t->selected});
  }
  if (const auto* b = kind.get<NodeKind::PictureButton>())
    return draw_picture_button(layer, ctx, node, *b, r, st);
  if (const auto* h = kind.get<NodeKind::Hotspot>()) return draw_hotspot(layer, ctx, *h, r, st);
  if (const auto* p = kind.get<NodeKind::Picture>()) return draw_picture(layer, ctx, *p, r);
  if (const auto* t = kind.get<NodeKind::TextView>()) return draw_text_view(layer, ctx, node, *t, r);
}

}  // namespace kelvo::ui
