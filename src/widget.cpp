/*
 * Draws the menu bar and square tray pictures pixel by pixel from embedded PNGs. parts() and
 * faces() decode the shared masks and the face sheet once, on first use, and abort the program if
 * that fails. draw and square_mark build a single coverage value per pixel and write it as alpha
 * alone, while draw_hunter and square_hunter paint colours in layers on a Canvas, whose image()
 * gives the final bytes. Shapes come from rounded_rect and its helpers. The wide pictures copy
 * glyph and face pixels one to one; the square ones resample them by area through under.
 */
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

// Ends the program when a built-in image can't be decoded. Being noreturn, it lets callers use
// their result right after the check.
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
  // qx and qy measure how far the pixel's centre lies beyond the inner rectangle that joins the
  // corner centres; negative means inside it on that axis.
  float qx = std::fabs(static_cast<float>(x) + 0.5f - cx) - (hx - r);
  float qy = std::fabs(static_cast<float>(y) + 0.5f - cy) - (hy - r);
  float inner = std::max(qx, qy);
  // Inside the straight parts the distance needs no root.
  float mx = std::max(qx, 0.0f);
  float my = std::max(qy, 0.0f);
  float d = inner <= 0 ? inner - r : std::sqrt(mx * mx + my * my) - r;
  // d is the signed distance to the outline, negative inside. A centre on the outline gives 0.5,
  // one 0.25 inside gives 0.75, and half a pixel outside gives 0.
  return std::clamp(0.5f - d, 0.0f, 1.0f);
}

// With the corner radius equal to both half sides, the inner rectangle shrinks to the centre point
// and the outline becomes a circle.
float disc(uint32_t x, uint32_t y, float cx, float cy, float r) { return rounded_rect(x, y, cx, cy, r, r, r); }

// v × 255 rounded, halves away from zero, clamped to a byte. Truncation is
// the floor for the non-negative values left after clamping, and stays
// inline where a call to round would not.
uint8_t to_byte(float v) {
  // std::clamp passes NaN through because both its comparisons are false, and casting NaN to an
  // integer is undefined, so the check must come before the cast. For 0.5 the product is 127.5,
  // which gives 128.
  float x = std::clamp(v * 255.0f, 0.0f, 255.0f);
  if (!(x == x)) return 0;  // NaN
  auto i = static_cast<uint32_t>(x);
  return static_cast<uint8_t>(x - static_cast<float>(i) >= 0.5f ? i + 1 : i);
}

// The hunter's ring and the face's tint for a state.
struct Look {
  Colour ring;
  float opacity, saturation, brightness;
  // Takes the colour by value, so the caller's copy stays as it was. Luma is worked out before the
  // loop, as the loop overwrites the channels. Saturation 0 leaves a grey: pure red becomes 0.2126
  // in each channel, then is scaled by the brightness.
  Colour tint(Colour c) const {
    const float luma = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
    for (float& v : c) v = std::clamp(((v - luma) * saturation + luma) * brightness, 0.0f, 1.0f);
    return c;
  }
};

// The over flag matters only while running; the other states ignore it.
Look look_of(State state, bool over) {
  if (state == State::Running) return Look{over ? kRingOver : kRingRunning, 1, 1, 1};
  if (state == State::Paused) return Look{kRingPaused, 1, 0.4f, 0.7f};
  return Look{kRingIdle, 0.35f, 0, 0.8f};
}

// Visits the source pixels under the rectangle [x0, x1) × [y0, y1) with the
// share of each that it covers; returns the covered area. Shrinking by area
// keeps thin strokes as partial coverage instead of dropping them.
template <class F>
float under(float x0, float y0, float x1, float y1, F&& visit) {
  float total = 0;
  // Starts at the pixel holding the top edge, which may be negative, so visitors must check their
  // own bounds. From 0.25 to 1.5, row 0 counts for 0.75 and row 1 for 0.5.
  for (int sy = static_cast<int>(std::floor(y0)); static_cast<float>(sy) < y1; ++sy) {
    const float h = std::min(y1, sy + 1.0f) - std::max(y0, static_cast<float>(sy));
    if (h <= 0) continue;
    for (int sx = static_cast<int>(std::floor(x0)); static_cast<float>(sx) < x1; ++sx) {
      const float w = (std::min(x1, sx + 1.0f) - std::max(x0, static_cast<float>(sx))) * h;
      if (w <= 0) continue;
      visit(sx, sy, w);
      // Pixels that the visitor turns down still count here, so a caller dividing by the area
      // treats them as zero.
      total += w;
    }
  }
  return total;
}

// Walks the glyph runs of `text` from column `pen`, handing each column of
// the strip to `column(x, source)`; returns the pen after the last run.
template <class F>
uint32_t lay_text(const Parts& p, std::string_view text, uint32_t pen, F&& column) {
  for (const Glyph& g : glyphs(text, p)) {
    // The padding goes on both sides of a glyph, so the pen moves by exactly text_width in total.
    // The pictures' widths rely on that.
    pen += g.pad;
    for (uint32_t i = 0; i < g.width; ++i) column(pen + i, g.source + i);
    pen += g.width + g.pad;
  }
  return pen;
}

}  // namespace

Result<Image> decode_png(std::span<const unsigned char> png) {
  // The smart pointer frees the decoder on each of the early returns below.
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), &spng_ctx_free);
  if (!ctx) return fail("no memory for a PNG decoder");
  // Caps each side at 16384 pixels before the header is read, so a broken header can't ask for a
  // huge buffer.
  spng_set_image_limits(ctx.get(), 1 << 14, 1 << 14);
  if (int e = spng_set_png_buffer(ctx.get(), png.data(), png.size()); e) return fail(spng_strerror(e));
  spng_ihdr ihdr{};
  if (int e = spng_get_ihdr(ctx.get(), &ihdr); e) return fail(spng_strerror(e));
  size_t size = 0;
  if (int e = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size); e) return fail(spng_strerror(e));
  Image image;
  image.rgba.resize(size);
  // The output is four bytes per pixel whatever the PNG's own colour type. The TRNS flag applies a
  // transparency chunk to the alpha byte, which is the one Mask::from reads.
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
  // Only the alpha byte, the fourth of each pixel, is kept, as 0 to 1; the image's colours play no
  // part in a mask.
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
  // The strip holds eleven cells of equal width, the digits 0 to 9 and then the colon at index 10.
  p.cell = p.digits.width / 11;
  std::optional<uint32_t> first, last;
  for (uint32_t i = 0; i < p.cell; ++i) {
    for (uint32_t y = 0; y < kHeight; ++y) {
      // Looks for the first and last column of the colon's cell that has ink; one inked pixel
      // settles a column. Ink in columns 5 to 7 gives a start of 5 and a width of 3.
      if (p.digits.at(10 * p.cell + i, y) > 0) {
        if (!first) first = i;
        last = i;
        break;
      }
    }
  }
  p.colon_start = first.value_or(0);
  // A cell without ink falls back to its full width from column 0.
  p.colon_width = first ? *last - *first + 1 : p.cell;
  return p;
}

Faces make_faces(Image sheet, std::string_view names_text) {
  Faces f;
  f.sheet = std::move(sheet.rgba);
  f.sheet_width = sheet.width;
  // The tiles are square and stand side by side in one row, so the sheet's height is also a tile's
  // width.
  f.tile_size = sheet.height;
  while (!names_text.empty()) {
    size_t end = names_text.find('\n');
    std::string_view line = names_text.substr(0, end);
    const bool ended = end != std::string_view::npos;
    names_text.remove_prefix(ended ? end + 1 : names_text.size());
    // Only a carriage return that ends a line belongs to the line break.
    if (ended && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A name's index is its tile's number, so the names must be in the sheet's order. Blank lines
    // are dropped without using up a number, and a last line with no line break still counts.
    if (!line.empty()) f.names.emplace_back(line);
  }
  return f;
}

const Parts& parts() {
  // A function-local static is built on the first call, once even with several threads, and the
  // reference stays valid until the program exits.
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

// Turns text into runs of strip columns. Characters other than digits and the colon are left out
// and take up no width. The colon is cut down to its inked columns, with 2 columns of padding on
// each side.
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

// Zero in all four channels makes the canvas start fully transparent.
Canvas::Canvas(uint32_t w, uint32_t h) : pixels(static_cast<size_t>(w) * h * 4, 0.0f), width(w), height(h) {}

void Canvas::paint(uint32_t x, uint32_t y, const Colour& c, float a) {
  // Points outside the canvas are ignored, so shapes may overhang its edges.
  if (x >= width || y >= height || a <= 0) return;
  float* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
  // Source-over blending with colours stored already multiplied by alpha. Later calls land on top,
  // so the order of painting matters: half coverage over an empty pixel stores half the colour and
  // alpha 0.5.
  p[0] = a * c[0] + (1 - a) * p[0];
  p[1] = a * c[1] + (1 - a) * p[1];
  p[2] = a * c[2] + (1 - a) * p[2];
  p[3] = a + (1 - a) * p[3];
}

Picture Canvas::image() const {
  Picture out{std::vector<uint8_t>(static_cast<size_t>(width) * height * 4, 0), width, height};
  for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
    const float* p = &pixels[i * 4];
    uint8_t* o = &out.rgba[i * 4];
    // The stored colours are divided by alpha again to give straight RGBA. Pixels with zero alpha
    // are left at 0, which avoids dividing by zero.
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
  // The 23 fixed columns are 14 before the text (a gap of 5 and the pill's left padding of 9) and
  // 9 after it. The pause bars add 15: 9 for the bars and 6 of space.
  const uint32_t w = icon + k + text_width(text, p) + 23;
  std::vector<float> cover(static_cast<size_t>(w) * kHeight, 0.0f);
  auto layer = [&](uint32_t x, uint32_t y, float s) {
    if (x >= w) return;
    float& c = cover[static_cast<size_t>(y) * w + x];
    // Adds coverage as one layer over another, so it never passes 1: 0.5 on 0.5 gives 0.75. Only x
    // is checked, so callers must keep y below kHeight.
    c = c + (1 - c) * s;
  };

  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < icon; ++x) layer(x, y, p.icon.at(x, y));
  }
  // The pill runs from column icon + 5 to the right edge, so half is half its width and cx its
  // middle.
  const float half = static_cast<float>(w - icon - 5) / 2;
  const float cx = static_cast<float>(icon + 5) + half;
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < w; ++x) layer(x, y, rounded_rect(x, y, cx, 18, half, 17, 8) * 0.16f);
  }
  if (paused) {
    for (uint32_t y = 12; y <= 24; ++y) {
      // Two bars of three columns, with three empty columns between them.
      for (uint32_t x : {0u, 1u, 2u, 6u, 7u, 8u}) layer(icon + 14 + x, y, 1.0f);
    }
  }
  const float strength = state == State::Running ? 1.0f : 0.5f;
  lay_text(p, text, icon + 14 + k, [&](uint32_t x, uint32_t source) {
    for (uint32_t y = 0; y < kHeight; ++y) layer(x, y, p.digits.at(source, y) * strength);
  });

  Picture out{std::vector<uint8_t>(cover.size() * 4, 0), w, kHeight};
  // Only alpha is written; red, green and blue stay 0.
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
  // Dropped outside the running state, so the extra width below and the dot further down always go
  // together.
  over = over && state == State::Running;

  // Idle leaves 5 columns on each side of the face. Text starts at face + 15 and the paused word
  // at face + 30, each with 12 columns after it. A face of 26 and text of 40 give 93, or 109 with
  // the dot.
  uint32_t w = face + 10;
  if (state == State::Running) w = face + text_width(text, p) + 27 + (over ? 16 : 0);
  if (state == State::Paused) w = face + p.paused_word.width + 42;
  Canvas canvas(w);

  const float fw = static_cast<float>(w);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      // The edge colour fills the whole pill and the fill then covers all but a one-pixel rim, so
      // these two calls can't be swapped.
      canvas.paint(x, y, kPillEdge, rounded_rect(x, y, fw / 2, 18, fw / 2, 18, 10));
      canvas.paint(x, y, kPillFill, rounded_rect(x, y, fw / 2, 18, (fw - 2) / 2, 17, 9));
    }
  }

  const Look look = look_of(state, over);
  const float centre = static_cast<float>(face) / 2 + 5;
  // Centres the tile in height. The min keeps the unsigned subtraction from wrapping when a tile
  // is taller than the bar.
  const uint32_t top = (kHeight - std::min(face, kHeight)) / 2;
  for (uint32_t y = 0; y < kHeight; ++y) {
    // The ring reaches 2 pixels beyond the face, from column 3 to the end of column face + 6, so
    // the loop stops there.
    for (uint32_t x = 0; x <= face + 6; ++x) {
      canvas.paint(x, y, look.ring, disc(x, y, centre, 18, static_cast<float>(face) / 2 + 2) * look.opacity);
      float a = disc(x, y, centre, 18, static_cast<float>(face) / 2);
      // Must come before the index below: it keeps x - 5 and y - top from wrapping and stops reads
      // from a neighbouring tile.
      if (a <= 0 || x < 5 || x >= face + 5 || y < top || y >= top + face) continue;
      // Skips whole sheet rows, then the tiles to the left. With a face of 26, tile 2 starts at
      // pixel 52 of its row.
      size_t at = (static_cast<size_t>(y - top) * f.sheet_width + tile * face + (x - 5)) * 4;
      if (at + 2 >= f.sheet.size()) continue;
      Colour c;
      for (int i = 0; i < 3; ++i) c[i] = f.sheet[at + i] / 255.0f;
      canvas.paint(x, y, look.tint(c), a);
    }
  }

  if (state == State::Running) {
    uint32_t end = lay_text(p, text, face + 15, [&](uint32_t x, uint32_t source) {
      for (uint32_t y = 0; y < kHeight; ++y) canvas.paint(x, y, kDigits, p.digits.at(source, y));
    });
    if (over) {
      for (uint32_t y = 0; y < kHeight; ++y) {
        // The dot spans end + 7 to end + 16: its centre is at 11.5 and its radius is 4.5.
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
  // Decoded afresh on each call, since the mask in parts() has no colours, and this picture keeps
  // the PNG's own pixels.
  auto image = decode_png(embed::menubar_mark());
  if (!image) stop("the tray icons are PNGs");
  return Picture{std::move(image->rgba), image->width, image->height};
}

}  // namespace morva::widget

namespace morva::widget {

namespace {

// The badge's box: the bottom right corner, a little over half the side.
uint32_t badge_side(uint32_t size) { return static_cast<uint32_t>(std::lround(size * 0.56)); }

// Two upright bars filling the box's height, as wide as a quarter of it.
float pause_bars(uint32_t x, uint32_t y, float left, float top, float side) {
  // A box side of 9 gives bars 2 wide. The floor starts the first at offset 1 and the second
  // follows at 5, so with a whole-numbered left edge both fall on whole pixels and stay sharp.
  const float bar = std::max(2.0f, std::round(side / 4.5f));
  const float first = left + std::floor((side - 3 * bar) / 2);
  const float cy = top + side / 2;
  return std::max(rounded_rect(x, y, first + bar / 2, cy, bar / 2, side / 2, 0),
                  rounded_rect(x, y, first + 2.5f * bar, cy, bar / 2, side / 2, 0));
}

}  // namespace

Picture square_mark(const Parts& p, uint32_t n, std::optional<State> badge) {
  const float size = static_cast<float>(n);
  const float scale = size / static_cast<float>(kHeight);
  const float mark_width = static_cast<float>(p.icon.width) * scale;
  // Alone the mark stands in the middle; with a badge it moves left to make room.
  const float left = badge ? 0.0f : std::round((size - mark_width) / 2);
  // For n = 32 the badge's side is 18, so its box starts at 14; the gap around it is 2 and the
  // idle ring 3.2 thick. The minimums keep gap and ring visible at small sizes.
  const float side = static_cast<float>(badge_side(n));
  const float corner = size - side;
  const float gap = std::max(1.0f, size / 16);
  const float ring = std::max(1.5f, size / 10);

  Picture out{std::vector<uint8_t>(static_cast<size_t>(n) * n * 4, 0), n, n};
  for (uint32_t y = 0; y < n; ++y) {
    for (uint32_t x = 0; x < n; ++x) {
      float sum = 0;
      // Maps the output pixel back to a square of 1 / scale source pixels. At half the mark's
      // height, each output pixel averages a 2 by 2 block.
      const float sx = (static_cast<float>(x) - left) / scale, sy = static_cast<float>(y) / scale;
      const float area = under(sx, sy, sx + 1 / scale, sy + 1 / scale, [&](int ix, int iy, float w) {
        // Left of the mark ix is negative, and the cast to uint32_t would turn it into a huge
        // column.
        if (ix >= 0 && iy >= 0) sum += p.icon.at(static_cast<uint32_t>(ix), static_cast<uint32_t>(iy)) * w;
      });
      float c = area > 0 ? sum / area : 0;
      if (badge) {
        // The badge lies on the picture's diagonal, so one number serves as its centre on both
        // axes.
        const float cx = corner + side / 2;
        float shape = 0, cut = 0;
        if (*badge == State::Running) {
          shape = disc(x, y, cx, cx, side / 2);
          cut = disc(x, y, cx, cx, side / 2 + gap);
        } else if (*badge == State::Paused) {
          shape = pause_bars(x, y, corner, corner, side);
          cut = rounded_rect(x, y, cx, cx, side / 2 + gap, side / 2 + gap, 0);
        } else {
          // A ring is the outer disc less the inner one.
          shape = std::max(0.0f, disc(x, y, cx, cx, side / 2) - disc(x, y, cx, cx, side / 2 - ring));
          cut = disc(x, y, cx, cx, side / 2 + gap);
        }
        // Clears the mark around the badge before laying the badge on. With only one coverage
        // value per pixel, the two would otherwise run together.
        c = c * (1 - cut);
        c = c + (1 - c) * shape;
      }
      out.rgba[(static_cast<size_t>(y) * n + x) * 4 + 3] = to_byte(c);
    }
  }
  return out;
}

std::vector<Picture> square_marks(std::optional<State> badge) {
  std::vector<Picture> out;
  out.reserve(kSquareSizes.size());
  for (uint32_t n : kSquareSizes) out.push_back(square_mark(parts(), n, badge));
  return out;
}

std::optional<Picture> square_hunter(const Faces& f, std::string_view art, uint32_t n, State state, bool over) {
  auto found = std::find(f.names.begin(), f.names.end(), art);
  // A size of 0 is refused along with an unknown name, before the size is used in any division.
  if (found == f.names.end() || n == 0) return std::nullopt;
  const uint32_t tile = static_cast<uint32_t>(found - f.names.begin());
  over = over && state == State::Running;
  const Look look = look_of(state, over);

  const float size = static_cast<float>(n);
  const float c = size / 2;
  // The radii step inwards: for n = 32 the edge is about 1.33, the ring's outer radius 14.67 and
  // the face's radius 11.76.
  const float edge = std::max(1.0f, size / 24);
  const float ring_outer = c - edge;
  const float face_radius = ring_outer - std::max(1.5f, size / 11);
  // The tile fills the face's square, as it fills the ring's in the wide picture.
  const float per_pixel = static_cast<float>(f.tile_size) / (2 * face_radius);
  const float face_left = c - face_radius;
  const float side = std::round(size * 0.46f);
  const float corner = size - side;
  const float dot = size * 0.16f;

  Canvas canvas(n, n);
  for (uint32_t y = 0; y < n; ++y) {
    for (uint32_t x = 0; x < n; ++x) {
      canvas.paint(x, y, kPillEdge, disc(x, y, c, c, c));
      canvas.paint(x, y, kPillFill, disc(x, y, c, c, c - edge));
      canvas.paint(x, y, look.ring, disc(x, y, c, c, ring_outer) * look.opacity);
      const float a = disc(x, y, c, c, face_radius);
      if (a > 0) {
        const float sx = (static_cast<float>(x) - face_left) * per_pixel;
        const float sy = (static_cast<float>(y) - face_left) * per_pixel;
        Colour sum{0, 0, 0};
        const float area = under(sx, sy, sx + per_pixel, sy + per_pixel, [&](int ix, int iy, float w) {
          // Limits the samples to this tile; otherwise the next face on the sheet would bleed in
          // at the sides.
          if (ix < 0 || iy < 0 || ix >= static_cast<int>(f.tile_size) || iy >= static_cast<int>(f.tile_size)) return;
          const size_t at = (static_cast<size_t>(iy) * f.sheet_width + tile * f.tile_size + ix) * 4;
          if (at + 2 >= f.sheet.size()) return;
          for (int i = 0; i < 3; ++i) sum[i] += f.sheet[at + i] / 255.0f * w;
        });
        if (area > 0) {
          // Turns the weighted sum into an average before tinting, because tint expects channels
          // from 0 to 1.
          for (float& v : sum) v /= area;
          canvas.paint(x, y, look.tint(sum), a);
        }
      }
      // Painted after the face so that the badge covers its bottom right corner.
      if (state == State::Paused) {
        const float bc = corner + side / 2;
        canvas.paint(x, y, kPillEdge, disc(x, y, bc, bc, side / 2));
        canvas.paint(x, y, kPillFill, disc(x, y, bc, bc, side / 2 - edge));
        const float inset = std::round(side * 0.25f);
        canvas.paint(x, y, kSand, pause_bars(x, y, corner + inset, corner + inset, side - 2 * inset));
      }
      if (over) {
        // size - dc is dot + edge, which puts the dot in the top right corner, its dark rim just
        // touching both sides of the picture.
        const float dc = size - dot - edge;
        canvas.paint(x, y, kPillFill, disc(x, y, dc, size - dc, dot + edge));
        canvas.paint(x, y, kOverDot, disc(x, y, dc, size - dc, dot));
      }
    }
  }
  return canvas.image();
}

std::optional<std::vector<Picture>> square_hunters(std::string_view art, State state, bool over) {
  std::vector<Picture> out;
  out.reserve(kSquareSizes.size());
  for (uint32_t n : kSquareSizes) {
    auto picture = square_hunter(faces(), art, n, state, over);
    // One failed size drops the whole set, so callers get a picture for each size or none at all.
    if (!picture) return std::nullopt;
    out.push_back(std::move(*picture));
  }
  return out;
}

}  // namespace morva::widget
