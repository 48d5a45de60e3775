// The pictures of the status-bar item, 36 pixels tall: the plain picture (the
// app mark and a faint pill with the time, black with the shape in alpha, a
// template) and the hunter picture (the hunter's face in a coloured ring on a
// dark pill, then the running time, or the word Paused, in colour).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.h"
#include "result.h"

namespace morva::widget {

using Picture = platform::Picture;

inline constexpr uint32_t kHeight = 36;

// Running when a timer runs, else paused when one is paused, else idle.
enum class State : uint8_t { Running = 0, Paused = 1, Idle = 2 };

// A decoded PNG as 8-bit RGBA.
struct Image {
  std::vector<uint8_t> rgba;
  uint32_t width = 0;
  uint32_t height = 0;
};

Result<Image> decode_png(std::span<const unsigned char> png);

// Coverage: each pixel's alpha / 255, row-major.
struct Mask {
  std::vector<float> values;
  uint32_t width = 0;

  static Mask from(const Image& image);
  // Decodes a compiled-in picture; one that does not decode is a build
  // defect and stops the program.
  static Mask of(std::span<const unsigned char> png);
  // Zero outside the picture.
  float at(uint32_t x, uint32_t y) const {
    size_t i = static_cast<size_t>(y) * width + x;
    return x < width && i < values.size() ? values[i] : 0.0f;
  }
};

// What the plain picture needs.
struct Parts {
  Mask icon;
  Mask digits;
  Mask paused_word;
  // One digit cell of the strip "0123456789:".
  uint32_t cell = 0;
  // The inked columns of the colon cell.
  uint32_t colon_start = 0;
  uint32_t colon_width = 0;
};

Parts make_parts(Mask icon, Mask digits, Mask paused_word);

// The hunters' faces: square tiles side by side, one per name.
struct Faces {
  std::vector<uint8_t> sheet;
  std::vector<std::string> names;
  uint32_t sheet_width = 0;
  uint32_t tile_size = 0;
};

Faces make_faces(Image sheet, std::string_view names_text);

// The compiled-in records, built on first use.
const Parts& parts();
const Faces& faces();

// One character of the text in the digit strip: source column, width, and
// empty columns on either side.
struct Glyph {
  uint32_t source = 0;
  uint32_t width = 0;
  uint32_t pad = 0;
  bool operator==(const Glyph&) const = default;
};

// Digits and colons give runs; every other character takes no room.
std::vector<Glyph> glyphs(std::string_view text, const Parts& parts);
std::vector<Glyph> glyphs(std::string_view text);
// The sum of the runs' advances.
uint32_t text_width(std::string_view text, const Parts& parts);

// Red, green, blue as fractions of 1.
using Colour = std::array<float, 3>;

// The working picture: premultiplied RGBA floats, 36 rows unless told.
struct Canvas {
  std::vector<float> pixels;
  uint32_t width = 0;
  uint32_t height = kHeight;

  explicit Canvas(uint32_t width, uint32_t height = kHeight);
  // Source-over of the colour with coverage `a`; outside the picture nothing.
  void paint(uint32_t x, uint32_t y, const Colour& colour, float a);
  Picture image() const;
};

Picture draw(std::string_view text, State state);
Picture draw(const Parts& parts, std::string_view text, State state);

// None when `art` is not one of the faces' names.
std::optional<Picture> draw_hunter(std::string_view art, std::string_view text, State state, bool over);
std::optional<Picture> draw_hunter(const Parts& parts, const Faces& faces, std::string_view art, std::string_view text,
                                   State state, bool over);

// The status-bar item's plain icon: the app mark, decoded on each call.
Picture plain_icon();

// ---- Square pictures -----------------------------------------------------------
// Linux status-bar hosts draw an item in a square cell: swaybar drops a
// pixmap that is not square, waybar squeezes one into a square, Plasma and
// the AppIndicator extension shrink it. So the item offers square pictures,
// each drawn for its size rather than scaled, and the time goes beside it as
// text where the host shows text.

// The sizes hosts ask for: panel cells of 16 to 24 pixels, and 32 and 48
// for doubled scales.
inline constexpr std::array<uint32_t, 5> kSquareSizes{16, 22, 24, 32, 48};

// The app mark, alone when no time is shown (`badge` none), else beside a
// badge that tells the state: a solid dot running, two bars paused, a ring
// idle. Black with the shape in alpha: a template.
Picture square_mark(const Parts& parts, uint32_t size, std::optional<State> badge);
std::vector<Picture> square_marks(std::optional<State> badge);

// The hunter's face in its state's ring on a dark disc, with two bars when
// paused and a dot when running over budget. In its own colours; none when
// `art` names no face.
std::optional<Picture> square_hunter(const Faces& faces, std::string_view art, uint32_t size, State state, bool over);
std::optional<std::vector<Picture>> square_hunters(std::string_view art, State state, bool over);

}  // namespace morva::widget
