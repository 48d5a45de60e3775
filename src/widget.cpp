#include "widget.h"

#include <spng.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "embed/menubar_digits.h"
#include "embed/menubar_faces.h"
#include "embed/menubar_faces_names.h"
#include "embed/menubar_mark.h"
#include "embed/menubar_paused.h"

namespace morva::widget {

namespace {

[[noreturn]] void stop(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::abort();
}

constexpr Colour rgb(int r, int g, int b) { return Colour{r / 255.0f, g / 255.0f, b / 255.0f}; }

constexpr Colour kPillEdge = rgb(58, 44, 44);
constexpr Colour kPillFill = rgb(35, 26, 30);
constexpr Colour kRingRunning = rgb(232, 163, 61);
constexpr Colour kRingOver = rgb(224, 101, 74);
constexpr Colour kRingPaused = rgb(149, 134, 121);
constexpr Colour kRingIdle = rgb(243, 233, 218);
constexpr Colour kDigits = rgb(243, 233, 218);
constexpr Colour kSand = rgb(205, 191, 176);
constexpr Colour kOverDot = rgb(240, 149, 126);

// Coverage of the pixel (x, y), sampled at its centre, by a rounded
// rectangle: a one-pixel linear ramp across the outline.
float rounded_rect(uint32_t x, uint32_t y, float cx, float cy, float hx, float hy, float r) {
  float qx = std::fabs(static_cast<float>(x) + 0.5f - cx) - (hx - r);
  float qy = std::fabs(static_cast<float>(y) + 0.5f - cy) - (hy - r);
  float inner = std::max(qx, qy);
  // Inside the straight parts the distance needs no root.
  float mx = std::max(qx, 0.0f);
  float my = std::max(qy, 0.0f);
  float d = inner <= 0 ? inner - r : std::sqrt(mx * mx + my * my) - r;
  return std::clamp(0.5f - d, 0.0f, 1.0f);
}

float disc(uint32_t x, uint32_t y, float cx, float cy, float r) { return rounded_rect(x, y, cx, cy, r, r, r); }

// v × 255 rounded, halves away from zero, clamped to a byte. Truncation is
// the floor for the non-negative values left after clamping, and stays
// inline where a call to round would not.
uint8_t to_byte(float v) {
  float x = std::clamp(v * 255.0f, 0.0f, 255.0f);
  if (!(x == x)) return 0;  // NaN
  auto i = static_cast<uint32_t>(x);
  return static_cast<uint8_t>(x - static_cast<float>(i) >= 0.5f ? i + 1 : i);
}

// Walks the glyph runs of `text` from column `pen`, handing each column of
// the strip to `column(x, source)`; returns the pen after the last run.
template <class F>
uint32_t lay_text(const Parts& p, std::string_view text, uint32_t pen, F&& column) {
  for (const Glyph& g : glyphs(text, p)) {
    pen += g.pad;
    for (uint32_t i = 0; i < g.width; ++i) column(pen + i, g.source + i);
    pen += g.width + g.pad;
  }
  return pen;
}

}  // namespace

Result<Image> decode_png(std::span<const unsigned char> png) {
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), &spng_ctx_free);
  if (!ctx) return fail("no memory for a PNG decoder");
  spng_set_image_limits(ctx.get(), 1 << 14, 1 << 14);
  if (int e = spng_set_png_buffer(ctx.get(), png.data(), png.size()); e) return fail(spng_strerror(e));
  spng_ihdr ihdr{};
  if (int e = spng_get_ihdr(ctx.get(), &ihdr); e) return fail(spng_strerror(e));
  size_t size = 0;
  if (int e = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size); e) return fail(spng_strerror(e));
  Image image;
  image.rgba.resize(size);
  if (int e = spng_decode_image(ctx.get(), image.rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS); e) {
    return fail(spng_strerror(e));
  }
  image.width = ihdr.width;
  image.height = ihdr.height;
  return image;
}

Mask Mask::from(const Image& image) {
  Mask m;
  m.width = image.width;
  m.values.resize(image.rgba.size() / 4);
  for (size_t i = 0; i < m.values.size(); ++i) m.values[i] = image.rgba[i * 4 + 3] / 255.0f;
  return m;
}

Mask Mask::of(std::span<const unsigned char> png) {
  auto image = decode_png(png);
  if (!image) stop("the menu bar's images are PNGs");
  return from(*image);
}

Parts make_parts(Mask icon, Mask digits, Mask paused_word) {
  Parts p{std::move(icon), std::move(digits), std::move(paused_word), 0, 0, 0};
  p.cell = p.digits.width / 11;
  std::optional<uint32_t> first, last;
  for (uint32_t i = 0; i < p.cell; ++i) {
    for (uint32_t y = 0; y < kHeight; ++y) {
      if (p.digits.at(10 * p.cell + i, y) > 0) {
        if (!first) first = i;
        last = i;
        break;
      }
    }
  }
  p.colon_start = first.value_or(0);
  p.colon_width = first ? *last - *first + 1 : p.cell;
  return p;
}

Faces make_faces(Image sheet, std::string_view names_text) {
  Faces f;
  f.sheet = std::move(sheet.rgba);
  f.sheet_width = sheet.width;
  f.tile_size = sheet.height;
  while (!names_text.empty()) {
    size_t end = names_text.find('\n');
    std::string_view line = names_text.substr(0, end);
    const bool ended = end != std::string_view::npos;
    names_text.remove_prefix(ended ? end + 1 : names_text.size());
    // Only a carriage return that ends a line belongs to the line break.
    if (ended && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) f.names.emplace_back(line);
  }
  return f;
}

const Parts& parts() {
  static const Parts p = make_parts(Mask::of(embed::menubar_mark()), Mask::of(embed::menubar_digits()), Mask::of(embed::menubar_paused()));
  return p;
}

const Faces& faces() {
  static const Faces f = [] {
    auto sheet = decode_png(embed::menubar_faces());
    if (!sheet) stop("the hunters' faces are a PNG");
    auto names = embed::menubar_faces_names();
    return make_faces(std::move(sheet).value(),
                      std::string_view(reinterpret_cast<const char*>(names.data()), names.size()));
  }();
  return f;
}

std::vector<Glyph> glyphs(std::string_view text, const Parts& p) {
  std::vector<Glyph> runs;
  runs.reserve(text.size());
  for (char ch : text) {
    if (ch >= '0' && ch <= '9') {
      runs.push_back(Glyph{static_cast<uint32_t>(ch - '0') * p.cell, p.cell, 0});
    } else if (ch == ':') {
      runs.push_back(Glyph{10 * p.cell + p.colon_start, p.colon_width, 2});
    }
  }
  return runs;
}

std::vector<Glyph> glyphs(std::string_view text) { return glyphs(text, parts()); }

uint32_t text_width(std::string_view text, const Parts& p) {
  uint32_t w = 0;
  for (const Glyph& g : glyphs(text, p)) w += g.width + 2 * g.pad;
  return w;
}

Canvas::Canvas(uint32_t w) : pixels(static_cast<size_t>(w) * kHeight * 4, 0.0f), width(w) {}

void Canvas::paint(uint32_t x, uint32_t y, const Colour& c, float a) {
  if (x >= width || y >= kHeight || a <= 0) return;
  float* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
  p[0] = a * c[0] + (1 - a) * p[0];
  p[1] = a * c[1] + (1 - a) * p[1];
  p[2] = a * c[2] + (1 - a) * p[2];
  p[3] = a + (1 - a) * p[3];
}

Picture Canvas::image() const {
  Picture out{std::vector<uint8_t>(static_cast<size_t>(width) * kHeight * 4, 0), width, kHeight};
  for (size_t i = 0; i < static_cast<size_t>(width) * kHeight; ++i) {
    const float* p = &pixels[i * 4];
    uint8_t* o = &out.rgba[i * 4];
    if (p[3] > 0) {
      for (int c = 0; c < 3; ++c) o[c] = to_byte(p[c] / p[3]);
    }
    o[3] = to_byte(p[3]);
  }
  return out;
}

Picture draw(std::string_view text, State state) { return draw(parts(), text, state); }

Picture draw(const Parts& p, std::string_view text, State state) {
  const uint32_t icon = p.icon.width;
  const bool paused = state == State::Paused;
  const uint32_t k = paused ? 15 : 0;
  const uint32_t w = icon + k + text_width(text, p) + 23;
  std::vector<float> cover(static_cast<size_t>(w) * kHeight, 0.0f);
  auto layer = [&](uint32_t x, uint32_t y, float s) {
    if (x >= w) return;
    float& c = cover[static_cast<size_t>(y) * w + x];
    c = c + (1 - c) * s;
  };

  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < icon; ++x) layer(x, y, p.icon.at(x, y));
  }
  const float half = static_cast<float>(w - icon - 5) / 2;
  const float cx = static_cast<float>(icon + 5) + half;
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < w; ++x) layer(x, y, rounded_rect(x, y, cx, 18, half, 17, 8) * 0.16f);
  }
  if (paused) {
    for (uint32_t y = 12; y <= 24; ++y) {
      for (uint32_t x : {0u, 1u, 2u, 6u, 7u, 8u}) layer(icon + 14 + x, y, 1.0f);
    }
  }
  const float strength = state == State::Running ? 1.0f : 0.5f;
  lay_text(p, text, icon + 14 + k, [&](uint32_t x, uint32_t source) {
    for (uint32_t y = 0; y < kHeight; ++y) layer(x, y, p.digits.at(source, y) * strength);
  });

  Picture out{std::vector<uint8_t>(cover.size() * 4, 0), w, kHeight};
  for (size_t i = 0; i < cover.size(); ++i) out.rgba[i * 4 + 3] = to_byte(cover[i]);
  return out;
}

std::optional<Picture> draw_hunter(std::string_view art, std::string_view text, State state, bool over) {
  return draw_hunter(parts(), faces(), art, text, state, over);
}

std::optional<Picture> draw_hunter(const Parts& p, const Faces& f, std::string_view art, std::string_view text,
                                   State state, bool over) {
  auto found = std::find(f.names.begin(), f.names.end(), art);
  if (found == f.names.end()) return std::nullopt;
  const uint32_t tile = static_cast<uint32_t>(found - f.names.begin());
  const uint32_t face = f.tile_size;
  over = over && state == State::Running;

  uint32_t w = face + 10;
  if (state == State::Running) w = face + text_width(text, p) + 27 + (over ? 16 : 0);
  if (state == State::Paused) w = face + p.paused_word.width + 42;
  Canvas canvas(w);

  const float fw = static_cast<float>(w);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      canvas.paint(x, y, kPillEdge, rounded_rect(x, y, fw / 2, 18, fw / 2, 18, 10));
      canvas.paint(x, y, kPillFill, rounded_rect(x, y, fw / 2, 18, (fw - 2) / 2, 17, 9));
    }
  }

  Colour ring = kRingIdle;
  float opacity = 0.35f, saturation = 0, brightness = 0.8f;
  if (state == State::Running) {
    ring = over ? kRingOver : kRingRunning;
    opacity = 1, saturation = 1, brightness = 1;
  } else if (state == State::Paused) {
    ring = kRingPaused;
    opacity = 1, saturation = 0.4f, brightness = 0.7f;
  }
  const float centre = static_cast<float>(face) / 2 + 5;
  const uint32_t top = (kHeight - std::min(face, kHeight)) / 2;
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x <= face + 6; ++x) {
      canvas.paint(x, y, ring, disc(x, y, centre, 18, static_cast<float>(face) / 2 + 2) * opacity);
      float a = disc(x, y, centre, 18, static_cast<float>(face) / 2);
      if (a <= 0 || x < 5 || x >= face + 5 || y < top || y >= top + face) continue;
      size_t at = (static_cast<size_t>(y - top) * f.sheet_width + tile * face + (x - 5)) * 4;
      if (at + 2 >= f.sheet.size()) continue;
      Colour c;
      for (int i = 0; i < 3; ++i) c[i] = f.sheet[at + i] / 255.0f;
      float luma = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
      for (float& v : c) v = std::clamp(((v - luma) * saturation + luma) * brightness, 0.0f, 1.0f);
      canvas.paint(x, y, c, a);
    }
  }

  if (state == State::Running) {
    uint32_t end = lay_text(p, text, face + 15, [&](uint32_t x, uint32_t source) {
      for (uint32_t y = 0; y < kHeight; ++y) canvas.paint(x, y, kDigits, p.digits.at(source, y));
    });
    if (over) {
      for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = end; x <= end + 15; ++x) {
          canvas.paint(x, y, kOverDot, disc(x, y, static_cast<float>(end) + 11.5f, 18, 4.5f));
        }
      }
    }
  } else if (state == State::Paused) {
    for (uint32_t y = 12; y <= 24; ++y) {
      for (uint32_t x : {0u, 1u, 2u, 6u, 7u, 8u}) canvas.paint(face + 15 + x, y, kSand, 1.0f);
    }
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < p.paused_word.width; ++x) canvas.paint(face + 30 + x, y, kSand, p.paused_word.at(x, y));
    }
  }
  return canvas.image();
}

Picture plain_icon() {
  auto image = decode_png(embed::menubar_mark());
  if (!image) stop("the tray icons are PNGs");
  return Picture{std::move(image->rgba), image->width, image->height};
}

}  // namespace morva::widget
