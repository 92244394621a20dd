// Draws a small textured, instanced, depth-tested and blended scene off
// screen and checks the pixels that come back.

#include "gpu_fixture.hpp"

#include <cstdint>
#include <cstring>

#include "shaders/quads_frag.h"
#include "shaders/quads_vert.h"

namespace kelvo::gpu::testing {
namespace {

// The target is 16 by 8 pixels, so a column is 0.125 clip units wide and the upper half is rows 0
// to 3.
constexpr std::uint32_t W = 16, H = 8;

// Per-instance data, uploaded byte for byte. The attribute offsets 0, 16 and 32 in make_pipeline
// follow this field order, so a change here has to be made there too.
struct Quad {
  float rect[4];       // clip-space x0, y0, x1, y1
  float sample_at[4];  // depth, layer, level, unused
  float colour[4];
};
// Three groups of four floats are 48 bytes. Padding would shift the hard-coded attribute offsets
// and the stride between instances.
static_assert(sizeof(Quad) == 48);

// A quad over columns [c0, c1) of the target, all rows or the upper half.
Quad quad(int c0, int c1, float depth, float layer, float lod, float k = 1.0f, bool top_half = false) {
  // Maps a column edge to clip space: 0 gives -1, 8 gives 0 and 10 gives 0.25. Edges fall between
  // pixels, so each pixel centre is clearly inside or outside a quad.
  auto x = [](int c) { return -1.0f + 2.0f * static_cast<float>(c) / W; };
  // Clip-space y grows upwards, so a lower edge of 0 leaves the top rows. k scales alpha along
  // with the colour, which keeps a half-strength quad premultiplied.
  return {{x(c0), top_half ? 0.0f : -1.0f, x(c1), 1.0f}, {depth, layer, lod, 0}, {k, k, k, k}};
}

// Expected channels as plain ints from 0 to 255, which leaves room for the signed differences of a
// comparison with tolerance.
struct Rgba {
  int r, g, b, a;
};

// Holds the helpers for the textured scene. They use the device and queue of the base fixture, so
// a test calls open_device() before them.
class Scene : public GpuTest {
 protected:
  // Builds a 4 by 4 texture with two layers and three mip levels, of which only three of the six
  // images are written. The rest let the scene check what unwritten texels read as.
  Texture make_texture() {
    Texture tex = device.create_texture(
        {"layers", 4, 4, 2, 3, TextureFormat::Rgba8Unorm, TextureUsage::Sampled | TextureUsage::CopyDst});
    // Opaque texels in tight rows: a side of 4 gives 64 bytes, a side of 2 gives 16.
    auto solid = [](std::uint32_t side, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
      std::vector<std::uint8_t> px;
      for (std::uint32_t i = 0; i < side * side; ++i) px.insert(px.end(), {r, g, b, 255});
      return px;
    };
    queue.write_texture({tex, 0, 0, 0, 0}, bytes_of(solid(4, 255, 0, 0)), {}, {4, 4, 1});
    queue.write_texture({tex, 0, 0, 0, 1}, bytes_of(solid(4, 0, 255, 0)), {}, {4, 4, 1});
    // Level 1 is half of 4, so 2 by 2. Its blue differs from the green of level 0 in the same
    // layer, so a wrong level or layer shows as a wrong colour.
    queue.write_texture({tex, 1, 0, 0, 1}, bytes_of(solid(2, 0, 0, 255)), {}, {2, 2, 1});
    // Layer 0 keeps levels 1 and 2 as created.
    return tex;
  }

  // Both variants share layout, shaders and instance format. They differ in topology, depth state
  // and blending, so the scene can switch between them without binding its groups again.
  RenderPipeline make_pipeline(const PipelineLayout& layout, const ShaderModule& module, bool blended) {
    RenderPipelineDesc d;
    d.label = blended ? "blended" : "opaque";
    d.layout = layout;
    d.vertex_module = module;
    d.fragment_module = module;
    d.buffers = {{sizeof(Quad),
                  VertexStepMode::Instance,
                  {{VertexFormat::Float32x4, 0, 0},
                   {VertexFormat::Float32x4, 16, 1},
                   {VertexFormat::Float32x4, 32, 2}}}};
    // The strip's four vertices form the same two triangles as the index list 0, 1, 2, 2, 1, 3, so
    // one vertex shader serves the indexed and the plain draw.
    d.topology = blended ? PrimitiveTopology::TriangleStrip : PrimitiveTopology::TriangleList;
    // Opaque quads write depth and must be strictly nearer. Blended ones only test, and pass at
    // equal depth: 0.5 over a stored 0.5 is drawn here but refused by the opaque pipeline.
    d.depth_stencil = DepthStencilState{TextureFormat::Depth32Float, !blended,
                                        blended ? CompareFunction::LessEqual : CompareFunction::Less};
    ColorTargetState target;
    // With an sRGB target, blending works on linear values and the result is encoded when stored.
    // The expected bytes below depend on this.
    target.format = TextureFormat::Rgba8UnormSrgb;
    if (blended) target.blend = PREMULTIPLIED_ALPHA_BLEND;
    d.targets = {target};
    return device.create_render_pipeline(d);
  }
};

// One pass draws eight instances with two pipelines, then a pixel from each column range is
// compared. Most quads lie over the red base, so the outcome shows which depth and blend rule
// applied.
TEST_F(Scene, DrawsTexturedInstancedDepthTestedBlendedQuads) {
  open_device();
  BindGroupLayout globals_layout = device.create_bind_group_layout(
      {"globals", {{0, ShaderStage::Vertex | ShaderStage::Fragment, BindingType::UniformBuffer}}});
  BindGroupLayout tex_layout = device.create_bind_group_layout(
      {"texture",
       {{0, ShaderStage::Fragment, BindingType::SampledTexture, ViewDimension::D2Array},
        {1, ShaderStage::Fragment, BindingType::Sampler}}});
  // The order here fixes the group numbers: globals are group 0 and the texture is group 1, as in
  // the set_bind_group calls.
  PipelineLayout layout = device.create_pipeline_layout({"quads", {globals_layout, tex_layout}});
  ShaderModule module = device.create_shader_module(shader_module_desc("quads", quads_vert, quads_frag));
  RenderPipeline opaque = make_pipeline(layout, module, false);
  RenderPipeline blended = make_pipeline(layout, module, true);

  // The tint starts at zero; only the queue write makes the quads visible.
  Buffer globals = device.create_buffer({"globals", 16, BufferUsage::Uniform | BufferUsage::CopyDst});
  queue.write_buffer(globals, 0, bytes_of(std::vector<float>{1, 1, 1, 1}));
  BindGroup globals_group = device.create_bind_group({"globals", globals_layout, {bind_buffer(0, globals)}});
  Texture tex = make_texture();
  Sampler sampler = device.create_sampler({.label = "nearest"});
  BindGroup tex_group = device.create_bind_group(
      {"texture",
       tex_layout,
       {bind_view(0, device.create_view(tex, {ViewDimension::D2Array})), bind_sampler(1, sampler)}});

  // Position matters: instances 0 to 5 go to the opaque pipeline, 6 and 7 to the blended one. The
  // red base comes first because the later quads are tested against the depth it leaves.
  std::vector<Quad> quads = {
      quad(2, 10, 0.5f, 0, 0),               // 0 red base
      quad(2, 4, 0.7f, 1, 0),                // 1 green, farther: hidden
      quad(4, 6, 0.5f, 1, 0),                // 2 green, equal depth: hidden by "less"
      quad(10, 12, 0.5f, 1, 1),              // 3 layer 1, level 1: blue
      quad(12, 14, 0.5f, 0, 2),              // 4 never written: zero
      quad(14, 16, 0.5f, 1, 0, 1.0f, true),  // 5 green, upper half only
      quad(6, 8, 0.5f, 1, 0, 0.5f),          // 6 half green over red, equal depth passes "less or equal"
      quad(8, 10, 0.6f, 1, 0, 0.5f),         // 7 behind the red: rejected
  };
  // The size is given as 0, so it comes from the contents: eight quads of 48 bytes are 384 bytes.
  Buffer instances = device.create_buffer_init({"quads", 0, BufferUsage::Vertex}, bytes_of(quads));
  // Two triangles that share the edge between vertices 1 and 2.
  Buffer indices = device.create_buffer_init({"indices", 0, BufferUsage::Index},
                                             bytes_of(std::vector<std::uint32_t>{0, 1, 2, 2, 1, 3}));

  Texture target = device.create_texture({"target", W, H, 1, 1, TextureFormat::Rgba8UnormSrgb,
                                          TextureUsage::RenderAttachment | TextureUsage::CopySrc});
  Texture depth = device.create_texture(
      {"depth", W, H, 1, 1, TextureFormat::Depth32Float, TextureUsage::RenderAttachment});

  CommandEncoder enc = device.create_command_encoder();
  {
    // Depth is cleared to 1.0, farther than any quad, so the first quad on a pixel passes. Nothing
    // reads the depth after the pass, so it isn't stored.
    RenderPass pass = enc.begin_render_pass(
        {"scene",
         {{device.create_view(target), LoadOp::Clear, StoreOp::Store, {0.5, 0.0, 0.25, 1.0}}},
         DepthAttachment{device.create_view(depth), LoadOp::Clear, StoreOp::Discard, 1.0f},
         std::nullopt});
    pass.set_bind_group(0, globals_group);
    pass.set_bind_group(1, tex_group);
    pass.set_pipeline(opaque);
    pass.set_vertex_buffer(0, instances);
    pass.set_index_buffer(indices, IndexFormat::Uint32);
    // The red base is drawn alone. The next draw takes five instances from number 1 on, which also
    // checks that a nonzero first instance picks the right quads.
    pass.draw_indexed(6, 1, 0, 0, 0);
    pass.draw_indexed(6, 5, 0, 0, 1);
    pass.set_pipeline(blended);
    // Four strip vertices, two instances, starting at instance 6. Over opaque red the alpha
    // becomes 0.5 + 0.5 x 1 = 1, hence 255 in the expected mix.
    pass.draw(4, 2, 0, 6);
    pass.end();
  }
  queue.submit(enc.finish());
  std::vector<std::uint8_t> px = read_back(target);
  ASSERT_EQ(px.size(), W * H * 4);

  // A linear 0.5 is encoded as about 188, not 128, so a target that skipped the encoding would
  // fail here.
  const Rgba clear{srgb_byte(0.5), 0, srgb_byte(0.25), 255};
  // 0 and 255 are the same before and after encoding. The zero case has alpha 0 too: the opaque
  // pipeline doesn't blend, so the empty sample replaces the clear colour.
  const Rgba red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, zero{0, 0, 0, 0};
  // Premultiplied: half green + (1 - 0.5) x red, encoded to sRGB on write.
  const Rgba mixed{srgb_byte(0.5), srgb_byte(0.5), 0, 255};
  struct Expect {
    std::uint32_t col, row;
    Rgba want;
    const char* what;
  };
  // Each column is the left edge of a quad's range, or of the untouched strip at 0. Rows 3 and 4
  // lie on either side of the middle, where the half-height quad ends.
  const Expect cases[] = {
      {0, 4, clear, "clear colour encoded to sRGB"},
      {2, 4, red, "farther quad fails the depth test"},
      {4, 4, red, "equal depth fails 'less'"},
      {6, 4, mixed, "premultiplied blend at equal depth with 'less or equal'"},
      {8, 4, red, "farther blended quad rejected"},
      {10, 4, blue, "array layer 1, mip level 1"},
      {12, 4, zero, "never-written level reads zero"},
      {14, 0, green, "upper half is drawn in the top rows"},
      {15, 3, green, "upper half is drawn in the top rows"},
      {14, 4, clear, "lower half stays clear"},
      {15, 7, clear, "lower half stays clear"},
  };
  for (const Expect& e : cases) {
    // Rows come back without padding, as the size check above requires: column 6 of row 4 starts
    // at byte (4 x 16 + 6) x 4 = 280.
    const std::uint8_t* p = &px[(e.row * W + e.col) * 4];
    // One step of tolerance allows for rounding in the sRGB encoding and the blend.
    EXPECT_NEAR(p[0], e.want.r, 1) << e.what;
    EXPECT_NEAR(p[1], e.want.g, 1) << e.what;
    EXPECT_NEAR(p[2], e.want.b, 1) << e.what;
    EXPECT_NEAR(p[3], e.want.a, 1) << e.what;
  }
}

TEST_F(Scene, BuffersStartZeroAndCarryTheirContents) {
  open_device();
  std::vector<std::uint32_t> data = {1, 2, 3, 0xdeadbeef};
  // Sixteen bytes of data go into a 32-byte buffer, so the second half must come back as zero.
  Buffer filled = device.create_buffer_init({"filled", 32, BufferUsage::CopySrc}, bytes_of(data));
  Buffer blank = device.create_buffer({"blank", 16, BufferUsage::CopySrc});
  Buffer out = device.create_buffer({"out", 48, BufferUsage::MapRead | BufferUsage::CopyDst});
  CommandEncoder enc = device.create_command_encoder();
  // The output holds the filled buffer in bytes 0 to 31 and the blank one in 32 to 47, twelve
  // words in all.
  enc.copy_buffer_to_buffer(filled, 0, out, 0, 32);
  enc.copy_buffer_to_buffer(blank, 0, out, 32, 16);
  queue.submit(enc.finish());
  auto map = device.map_read(out);
  ASSERT_TRUE(map) << map.error().text();
  std::vector<std::uint32_t> got(12);
  std::memcpy(got.data(), map->bytes().data(), 48);
  // Words 4 to 7 are the unfilled tail of the first buffer, words 8 to 11 the buffer that was
  // never written.
  EXPECT_EQ(got, (std::vector<std::uint32_t>{1, 2, 3, 0xdeadbeef, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(Scene, ManyMegabytesOfQueueWritesBetweenSubmissionsAllArrive) {
  open_device();
  // Writes that together, and one of them alone, exceed a megabyte, and an
  // odd-sized initial content followed by a texture write.
  const std::size_t words[] = {180'000, 180'000, 700'000, 3};
  std::vector<std::vector<std::uint32_t>> data;
  std::vector<Buffer> parts;
  std::uint64_t total = 0;
  for (std::size_t n : words) {
    // The reference holds only for this round, since the next emplace_back may move the vectors.
    std::vector<std::uint32_t>& d = data.emplace_back(n);
    // The size is already 1 for the first part, so its words start at 0x01000193 and the second's
    // at 0x02000326. The ranges don't overlap, so data that lands in the wrong buffer or at the
    // wrong offset is noticed.
    for (std::size_t k = 0; k < n; ++k) d[k] = static_cast<std::uint32_t>(data.size() * 0x01000193u + k);
    parts.push_back(device.create_buffer({"part", n * 4, BufferUsage::CopySrc | BufferUsage::CopyDst}));
    // No submission happens inside the loop, so all these writes are pending together until the
    // submit further down.
    queue.write_buffer(parts.back(), 0, bytes_of(d));
    total += n * 4;
  }
  const std::vector<std::uint8_t> odd = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  Buffer init = device.create_buffer_init({"odd", 0, BufferUsage::CopySrc}, bytes_of(odd));
  Texture tex = device.create_texture(
      {"written", 2, 2, 1, 1, TextureFormat::Rgba8Unorm, TextureUsage::CopySrc | TextureUsage::CopyDst});
  std::vector<std::uint8_t> texels(16);
  for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<std::uint8_t>(200 + i);
  queue.write_texture({tex}, bytes_of(texels), {}, {2, 2, 1});

  Buffer out = device.create_buffer({"out", total + 16, BufferUsage::MapRead | BufferUsage::CopyDst});
  CommandEncoder enc = device.create_command_encoder();
  std::uint64_t at = 0;
  // The parts are laid end to end, so a single mapping can check them all. The comparison below
  // walks them in the same order.
  for (const Buffer& b : parts) {
    enc.copy_buffer_to_buffer(b, 0, out, at, b.size());
    at += b.size();
  }
  // Copies 16 bytes although only 13 were supplied. The last three must be zero, which the padded
  // copy of the data checks.
  enc.copy_buffer_to_buffer(init, 0, out, at, 16);
  queue.submit(enc.finish());
  auto map = device.map_read(out);
  ASSERT_TRUE(map) << map.error().text();
  const std::byte* p = map->bytes().data();
  for (const auto& d : data) {
    EXPECT_EQ(std::memcmp(p, d.data(), d.size() * 4), 0) << d.size() << " words";
    p += d.size() * 4;
  }
  std::vector<std::uint8_t> padded = odd;
  padded.resize(16);
  EXPECT_EQ(std::memcmp(p, padded.data(), 16), 0);
  // The texture write was queued before the submission above, but the texture is first read here.
  EXPECT_EQ(read_back(tex), texels);
}

TEST_F(Scene, TextureNeverWrittenReadsZero) {
  open_device();
  Texture t = device.create_texture({"blank", 8, 4, 1, 1, TextureFormat::Rgba8UnormSrgb,
                                     TextureUsage::RenderAttachment | TextureUsage::CopySrc});
  // No pass or write touches the texture before this read, so its 128 bytes, alpha included, must
  // be zero from creation.
  std::vector<std::uint8_t> px = read_back(t);
  EXPECT_EQ(px, std::vector<std::uint8_t>(8 * 4 * 4, 0));
}

// A pass limited to an area clears only it; rectangles cleared inside a
// pass and a copy between textures touch only their own pixels.
TEST_F(Scene, AreasClearRectanglesAndTextureCopiesStayInTheirPixels) {
  open_device();
  constexpr std::uint32_t S = 4;
  auto make = [&](std::uint32_t usage) {
    // The format is linear and the colours used are 0 or 1, so the bytes can be compared exactly.
    return device.create_texture({"t", S, S, 1, 1, TextureFormat::Rgba8Unorm, usage});
  };
  const std::uint32_t both = TextureUsage::RenderAttachment | TextureUsage::CopySrc | TextureUsage::CopyDst;
  Texture a = make(both), b = make(both);
  CommandEncoder enc = device.create_command_encoder();
  // Returns a pass still open on the shared encoder. The caller ends it before recording anything
  // else.
  auto pass = [&](Texture& t, LoadOp load, Color c, std::optional<PixelRect> area) {
    RenderPassDesc d;
    d.color_attachments = {{device.create_view(t), load, StoreOp::Store, c}};
    d.area = area;
    return enc.begin_render_pass(d);
  };
  // The area is x, y, width, height: columns 1 and 2 of row 2. The other texels were never written
  // and must stay zero.
  pass(a, LoadOp::Clear, {1, 0, 0, 1}, PixelRect{1, 2, 2, 1}).end();
  {
    // The whole texture turns blue first, then two opposite corners are cleared to green inside
    // the same pass.
    RenderPass p = pass(b, LoadOp::Clear, {0, 0, 1, 1}, std::nullopt);
    const std::vector<PixelRect> rects{{0, 0, 1, 1}, {3, 3, 1, 1}};
    p.clear_rects(rects, Color{0, 1, 0, 1}, std::nullopt);
    p.end();
  }
  // Takes the two red texels from column 1, row 2 to column 2, row 0. It is recorded after both
  // passes, so it overwrites the blue there.
  enc.copy_texture_to_texture({a, 0, 1, 2}, {b, 0, 2, 0}, {2, 1, 1});
  queue.submit(enc.finish());
  using Px = std::array<std::uint8_t, 4>;
  auto at = [](const std::vector<std::uint8_t>& px, std::uint32_t col, std::uint32_t row) {
    const std::uint8_t* p = &px[(row * S + col) * 4];
    return Px{p[0], p[1], p[2], p[3]};
  };
  const std::vector<std::uint8_t> pa = read_back(a), pb = read_back(b);
  for (std::uint32_t row = 0; row < S; ++row)
    for (std::uint32_t col = 0; col < S; ++col) {
      const bool red = row == 2 && (col == 1 || col == 2);
      const Px in_a = red ? Px{255, 0, 0, 255} : Px{0, 0, 0, 0};
      EXPECT_EQ(at(pa, col, row), in_a) << col << "," << row;
      // Blue is the default, and the green corners and red copies replace it. The two sets share
      // no texel, so their order doesn't matter.
      Px want{0, 0, 255, 255};
      if ((col == 0 && row == 0) || (col == 3 && row == 3)) want = {0, 255, 0, 255};
      if (row == 0 && (col == 2 || col == 3)) want = {255, 0, 0, 255};
      EXPECT_EQ(at(pb, col, row), want) << col << "," << row;
    }
}

// Rectangles copied in one go land each at its own place, the texels
// between them untouched; an empty one is left out.
TEST_F(Scene, TextureRegionsCopyEachRectangleToItsPlace) {
  open_device();
  constexpr std::uint32_t S = 6;
  const std::uint32_t both = TextureUsage::CopySrc | TextureUsage::CopyDst;
  Texture a = device.create_texture({"a", S, S, 1, 1, TextureFormat::Rgba8Unorm, both});
  Texture b = device.create_texture({"b", S, S, 1, 1, TextureFormat::Rgba8Unorm, both});
  std::vector<std::uint8_t> texels(S * S * 4);
  // All four bytes of a texel hold its number from 1 to 36, so a 0 in the copy means nothing was
  // written there.
  for (std::size_t k = 0; k < texels.size(); ++k) texels[k] = std::uint8_t(k / 4 + 1);
  queue.write_texture({a}, std::as_bytes(std::span(texels)), {}, {S, S, 1});
  CommandEncoder enc = device.create_command_encoder();
  // Each region is source x, y, destination x, y, then width and height. The last has width 0 and
  // a target at (1, 1), where the check expects zero.
  const std::vector<TexelRegion> regions{{0, 0, 4, 4, 2, 2}, {5, 1, 0, 3, 1, 3}, {1, 1, 1, 1, 0, 3}};
  enc.copy_texture_regions(a, b, regions);
  queue.submit(enc.finish());
  const std::vector<std::uint8_t> pb = read_back(b);
  for (std::uint32_t row = 0; row < S; ++row)
    for (std::uint32_t col = 0; col < S; ++col) {
      std::uint8_t want = 0;
      // Undoes the offset of the copy: (4, 4) came from (0, 0) and holds 1. In the next case (0,
      // 3) came from (5, 1) and holds 1 x 6 + 5 + 1 = 12.
      if (col >= 4 && row >= 4) want = std::uint8_t((row - 4) * S + col - 4 + 1);
      if (col == 0 && row >= 3) want = std::uint8_t((row - 2) * S + 5 + 1);
      EXPECT_EQ(pb[(row * S + col) * 4], want) << col << "," << row;
    }
}

TEST_F(Scene, ObjectsHeldOnlyBySubmittedWorkSurviveUntilItIsDone) {
  open_device();
  Texture target = device.create_texture({"target", 4, 4, 1, 1, TextureFormat::Rgba8Unorm,
                                          TextureUsage::RenderAttachment | TextureUsage::CopySrc});
  // 64 bytes is exactly 4 x 4 texels of 4 bytes, with no room for row padding.
  Buffer out = device.create_buffer({"out", 64, BufferUsage::MapRead | BufferUsage::CopyDst});
  {
    CommandEncoder enc = device.create_command_encoder();
    RenderPassDesc clear;
    clear.color_attachments = {{device.create_view(target), LoadOp::Clear, StoreOp::Store, {1, 0, 0, 1}}};
    enc.begin_render_pass(clear).end();
    enc.copy_texture_to_buffer({target}, out, {}, {4, 4, 1});
    queue.submit(enc.finish());
  }
  target = {};  // only the submission holds the texture and its view now
  auto map = device.map_read(out);
  ASSERT_TRUE(map) << map.error().text();
  // The first byte is the red of the first texel and byte 63 the alpha of the last, so both ends
  // of the copy are checked.
  EXPECT_EQ(static_cast<std::uint8_t>(map->bytes()[0]), 255);
  EXPECT_EQ(static_cast<std::uint8_t>(map->bytes()[63]), 255);
}

}  // namespace
}  // namespace kelvo::gpu::testing
