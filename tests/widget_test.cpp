/*
 * Checks the pictures of the timer widget pixel by pixel. Synthetic masks and a three-tile face
 * sheet with known ink are built once, before the tests run, and shared unchanged by the drawing
 * tests, so that expected columns and colours can be worked out by hand. Later tests turn to the
 * pictures compiled into the program, check their files against the expected sizes and margins,
 * and repeat the worked widths. The last group covers the square pictures, drawn for each size and
 * state.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "fakes/fixtures.h"
#include "widget.h"

using namespace morva::widget;

namespace {

// A mask of `width` × 36 with value `v` where `ink(x, y)` holds.
template <class F>
Mask mask(uint32_t width, F&& ink, float v = 1.0f) {
  Mask m;
  m.width = width;
  m.values.assign(static_cast<size_t>(width) * kHeight, 0.0f);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      if (ink(x, y)) m.values[static_cast<size_t>(y) * width + x] = v;
    }
  }
  return m;
}

// Digits solid on columns 1..16 and rows 8..28 of their cells; the colon's
// dots on columns 6..10 of the last cell.
Parts synthetic_parts() {
  Mask icon = mask(23, [](uint32_t x, uint32_t y) { return x >= 4 && x <= 18 && y >= 6 && y <= 29; });
  Mask digits = mask(198, [](uint32_t x, uint32_t y) {
    // The strip is eleven cells of 18: the digits 0 to 9, then the colon. Column 186 is cell 10 at
    // i = 6, the colon's first ink. Its dots leave rows 16 to 20 empty, and the coverage test
    // samples row 18 there to tell colon from pill.
    uint32_t cell = x / 18, i = x % 18;
    if (y < 8 || y > 28) return false;
    if (cell < 10) return i >= 1 && i <= 16;
    return i >= 6 && i <= 10 && ((y >= 12 && y <= 15) || (y >= 21 && y <= 24));
  });
  Mask word = mask(93, [](uint32_t x, uint32_t y) { return x >= 2 && x <= 90 && y >= 9 && y <= 28; });
  return make_parts(std::move(icon), std::move(digits), std::move(word));
}

// Three tiles of 26: the middle one (200, 100, 50), the others grey.
Faces synthetic_faces() {
  Image sheet;
  sheet.width = 78;
  sheet.height = 26;
  for (uint32_t y = 0; y < 26; ++y) {
    for (uint32_t x = 0; x < 78; ++x) {
      bool middle = x >= 26 && x < 52;
      uint8_t px[4] = {static_cast<uint8_t>(middle ? 200 : 90), static_cast<uint8_t>(middle ? 100 : 90),
                       static_cast<uint8_t>(middle ? 50 : 90), 255};
      sheet.rgba.insert(sheet.rgba.end(), px, px + 4);
    }
  }
  // A name's place in the list picks its tile. The blank line and the \r must not count, or
  // flame-female-hunter would lose the middle tile, the only coloured one.
  return make_faces(std::move(sheet), "tide-male-master\r\n\nflame-female-hunter\nstone-male-initiate\n");
}

// Channels are ints because a stream writes uint8_t as a character; failures then show readable
// numbers.
struct Px {
  int r, g, b, a;
  bool operator==(const Px&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Px& p) {
  return o << "(" << p.r << ", " << p.g << ", " << p.b << ", " << p.a << ")";
}

Px at(const Picture& p, uint32_t x, uint32_t y) {
  const uint8_t* q = &p.rgba[(static_cast<size_t>(y) * p.width + x) * 4];
  return Px{q[0], q[1], q[2], q[3]};
}

const Parts kParts = synthetic_parts();
const Faces kFaces = synthetic_faces();

}  // namespace

TEST(WidgetParts, CellAndColonFromTheStrip) {
  EXPECT_EQ(kParts.cell, 18u);
  EXPECT_EQ(kParts.colon_start, 6u);
  EXPECT_EQ(kParts.colon_width, 5u);
  // A strip without ink gives no colon to measure, and the whole cell is used: start 0, width 18.
  Parts blank = make_parts(Mask{}, mask(198, [](uint32_t, uint32_t) { return false; }), Mask{});
  EXPECT_EQ(blank.colon_start, 0u);
  EXPECT_EQ(blank.colon_width, 18u);
}

TEST(WidgetFaces, NamesSkipEmptyLinesAndCarriageReturns) {
  EXPECT_EQ(kFaces.names, (std::vector<std::string>{"tide-male-master", "flame-female-hunter", "stone-male-initiate"}));
  EXPECT_EQ(kFaces.tile_size, 26u);
  EXPECT_EQ(kFaces.sheet_width, 78u);
  // A carriage return counts as part of the line break only before a line feed.
  EXPECT_EQ(make_faces(Image{}, "a\r\n\r\nb\r").names, (std::vector<std::string>{"a", "b\r"}));
}

TEST(WidgetGlyphs, RunsAndWidths) {
  // A glyph is its first column in the strip, its width and the gap before it. The colon starts at
  // 10 × 18 + 6 = 186, is 5 wide and has 2 clear columns on both sides, so it takes 9; seven
  // characters with two colons come to 5 × 18 + 2 × 9 = 108. Characters without a glyph are passed
  // over and take no room.
  EXPECT_EQ(glyphs("1:2", kParts), (std::vector<Glyph>{{18, 18, 0}, {186, 5, 2}, {36, 18, 0}}));
  EXPECT_EQ(glyphs("a 9-", kParts), (std::vector<Glyph>{{162, 18, 0}}));
  EXPECT_EQ(text_width("1:23:45", kParts), 108u);
  EXPECT_EQ(text_width("12:23:45", kParts), 126u);
  EXPECT_EQ(text_width("", kParts), 0u);
  EXPECT_EQ(text_width("h:m", kParts), 9u);
}

TEST(WidgetDraw, WorkedWidths) {
  struct Case {
    const char* text;
    State state;
    uint32_t width;
  };
  // Width is the 23 of the mark, 14 before the text, the text and 9 after it: 23 + 14 + 108 + 9 =
  // 154. The paused state adds 15 for its bars. x has no glyph, so it measures like an empty text.
  const Case cases[] = {
      {"1:23:45", State::Running, 154}, {"1:23:45", State::Idle, 154}, {"1:23:45", State::Paused, 169},
      {"", State::Running, 46},         {"", State::Paused, 61},       {"x", State::Idle, 46},
      {"12:23:45", State::Running, 172},
  };
  for (const auto& c : cases) {
    Picture p = draw(kParts, c.text, c.state);
    EXPECT_EQ(p.width, c.width) << c.text;
    EXPECT_EQ(p.height, 36u);
    EXPECT_EQ(p.rgba.size(), static_cast<size_t>(c.width) * 36 * 4);
  }
}

TEST(WidgetDraw, CoverageOfMarkPillDigitsAndBars) {
  Picture run = draw(kParts, "1:23:45", State::Running);
  Picture idle = draw(kParts, "1:23:45", State::Idle);
  Picture paused = draw(kParts, "1:23:45", State::Paused);
  // The mark as its mask, the pill alone at 0.16.
  EXPECT_EQ(at(run, 10, 18), (Px{0, 0, 0, 255}));
  EXPECT_EQ(at(run, 1, 18), (Px{0, 0, 0, 0}));
  // The pill's 0.16 is 40.8 of 255 and rounds to 41; a dimmed digit is 0.58, or 147.9, and rounds
  // to 148.
  EXPECT_EQ(at(run, 23 + 10, 18), (Px{0, 0, 0, 41}));
  EXPECT_EQ(at(run, 23 + 14, 18), (Px{0, 0, 0, 41}));  // the pen's start: a digit's empty first column
  // A digit's ink: full in the running state, 0.16 + 0.84 × 0.5 otherwise.
  EXPECT_EQ(at(run, 23 + 14 + 5, 18), (Px{0, 0, 0, 255}));
  EXPECT_EQ(at(idle, 23 + 14 + 5, 18), (Px{0, 0, 0, 148}));
  EXPECT_EQ(at(paused, 23 + 15 + 14 + 5, 18), (Px{0, 0, 0, 148}));
  // The colon's dots sit 2 + (0..4) columns after the first digit.
  EXPECT_EQ(at(run, 23 + 14 + 18 + 2, 13), (Px{0, 0, 0, 255}));
  EXPECT_EQ(at(run, 23 + 14 + 18 + 2, 18), (Px{0, 0, 0, 41}));
  // Outside the pill's rows nothing.
  EXPECT_EQ(at(run, 80, 0), (Px{0, 0, 0, 0}));
  // Pause bars are opaque: columns I+14..16 and I+20..22, rows 12..24.
  for (uint32_t x : {37u, 39u, 43u, 45u}) {
    EXPECT_EQ(at(paused, x, 12).a, 255) << x;
    EXPECT_EQ(at(paused, x, 24).a, 255) << x;
    EXPECT_EQ(at(paused, x, 11).a, 41) << x;
  }
  EXPECT_EQ(at(paused, 40, 18).a, 41);
  EXPECT_EQ(at(run, 37, 12).a, 41);
  // The pen ends 9 columns before the right edge: the last digit's last inked column.
  EXPECT_EQ(at(run, 154 - 9 - 2, 18).a, 255);
  EXPECT_EQ(at(run, 154 - 9, 18).a, 41);
}

TEST(WidgetHunter, WorkedWidths) {
  struct Case {
    const char* text;
    State state;
    bool over;
    uint32_t width;
  };
  // Running takes 26 up to F, 15 more before the text, the text and 12 after it, so 26 + 15 + 108
  // + 12 = 161, and the over-budget dot adds 16. Paused shows the word instead of the time, 26 +
  // 30 + 93 + 12, which makes 161 as well. Idle is the bare face at 36.
  const Case cases[] = {
      {"1:23:45", State::Running, false, 161}, {"1:23:45", State::Running, true, 177},
      {"1:23:45", State::Paused, false, 161},  {"1:23:45", State::Paused, true, 161},
      {"1:23:45", State::Idle, false, 36},     {"1:23:45", State::Idle, true, 36},
      {"", State::Running, false, 53},         {"", State::Running, true, 69},
  };
  for (const auto& c : cases) {
    auto p = draw_hunter(kParts, kFaces, "flame-female-hunter", c.text, c.state, c.over);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->width, c.width) << c.text << " " << static_cast<int>(c.state) << " " << c.over;
    EXPECT_EQ(p->height, 36u);
  }
}

TEST(WidgetHunter, OnlyExactNames) {
  // Case, a trailing space and a mere prefix each make a name unknown, and then there is no
  // picture at all rather than some other face.
  for (const char* art : {"Flame-female-hunter", "flame-female-hunter ", "", "flame"}) {
    EXPECT_FALSE(draw_hunter(kParts, kFaces, art, "1:00:00", State::Running, false)) << art;
  }
}

TEST(WidgetHunter, PillRingAndFaceColours) {
  auto run = *draw_hunter(kParts, kFaces, "flame-female-hunter", "1:23:45", State::Running, false);
  auto over = *draw_hunter(kParts, kFaces, "flame-female-hunter", "1:23:45", State::Running, true);
  auto paused = *draw_hunter(kParts, kFaces, "flame-female-hunter", "1:23:45", State::Paused, false);
  // over is true here, yet the ring below is the idle one: the flag has no effect in this state.
  // Its colour is bone (243, 233, 218) at 0.35 over the fill (35, 26, 30); for red, 35 + 0.35 ×
  // 208 = 107.8, rounded to 108.
  auto idle = *draw_hunter(kParts, kFaces, "flame-female-hunter", "", State::Idle, true);

  // The pill: a one-pixel edge, then the fill; the corners stay clear.
  EXPECT_EQ(at(run, 80, 0), (Px{58, 44, 44, 255}));
  EXPECT_EQ(at(run, 80, 35), (Px{58, 44, 44, 255}));
  EXPECT_EQ(at(run, 155, 18), (Px{35, 26, 30, 255}));
  EXPECT_EQ(at(run, 0, 0).a, 0);
  // The ring, where the face's disc does not reach.
  EXPECT_EQ(at(run, 18, 4), (Px{232, 163, 61, 255}));
  EXPECT_EQ(at(over, 18, 4), (Px{224, 101, 74, 255}));
  EXPECT_EQ(at(paused, 18, 4), (Px{149, 134, 121, 255}));
  // Idle: the bone ring at 0.35 over the fill.
  EXPECT_EQ(at(idle, 18, 4), (Px{108, 98, 96, 255}));
  // The face, tinted by state.
  EXPECT_EQ(at(run, 18, 18), (Px{200, 100, 50, 255}));
  EXPECT_EQ(at(paused, 18, 18), (Px{105, 77, 63, 255}));
  EXPECT_EQ(at(idle, 18, 18), (Px{94, 94, 94, 255}));
}

TEST(WidgetHunter, TextDotBarsAndWord) {
  // F is 26 and G is the text width, 108, which puts E at 26 + 15 + 108 = 149.
  auto run = *draw_hunter(kParts, kFaces, "stone-male-initiate", "1:23:45", State::Running, false);
  auto over = *draw_hunter(kParts, kFaces, "stone-male-initiate", "1:23:45", State::Running, true);
  auto paused = *draw_hunter(kParts, kFaces, "stone-male-initiate", "1:23:45", State::Paused, true);
  // Digits in bone from column F + 15, at full strength.
  EXPECT_EQ(at(run, 26 + 15 + 5, 18), (Px{243, 233, 218, 255}));
  EXPECT_EQ(at(run, 26 + 15, 18), (Px{35, 26, 30, 255}));
  // The dot: centre E + 11.5 with E = F + 15 + G = 149.
  EXPECT_EQ(at(over, 149 + 11, 18), (Px{240, 149, 126, 255}));
  EXPECT_EQ(at(over, 149 + 11, 10), (Px{35, 26, 30, 255}));
  EXPECT_EQ(at(run, 149 + 5, 18), (Px{35, 26, 30, 255}));
  // Paused: sand bars replace the fill, then the word; no digits.
  EXPECT_EQ(at(paused, 26 + 15, 12), (Px{205, 191, 176, 255}));
  EXPECT_EQ(at(paused, 26 + 23, 24), (Px{205, 191, 176, 255}));
  // Column 44 is offset 3 of the first digit cell, inked at this row in the running picture.
  // Finding the plain fill here shows that no digits are drawn between the bars.
  EXPECT_EQ(at(paused, 26 + 18, 18), (Px{35, 26, 30, 255}));
  EXPECT_EQ(at(paused, 26 + 30 + 2, 9), (Px{205, 191, 176, 255}));
  EXPECT_EQ(at(paused, 26 + 30 + 1, 9), (Px{35, 26, 30, 255}));
  // Over budget while paused changes nothing.
  EXPECT_EQ(paused, *draw_hunter(kParts, kFaces, "stone-male-initiate", "1:23:45", State::Paused, false));
}

TEST(WidgetCanvas, UnpremultipliesAndClears) {
  Canvas c(2);
  // image() gives the colour undiminished by its alpha: green 0.5 painted at 0.5 reads 128, not
  // 64. Pixel (1, 0) is never painted, so there is no alpha to divide by and its four channels are
  // 0.
  c.paint(0, 0, Colour{1.0f, 0.5f, 0.0f}, 0.5f);
  c.paint(5, 0, Colour{1, 1, 1}, 1);  // outside: nothing
  Picture p = c.image();
  EXPECT_EQ(at(p, 0, 0), (Px{255, 128, 0, 128}));
  EXPECT_EQ(at(p, 1, 0), (Px{0, 0, 0, 0}));
  EXPECT_EQ(p.height, 36u);
}

TEST(WidgetPng, RefusesWhatIsNotAPng) {
  const unsigned char junk[] = {1, 2, 3, 4};
  EXPECT_FALSE(decode_png(junk));
  EXPECT_FALSE(decode_png({}));
}

namespace {

struct Header {
  uint32_t width, height;
  int depth, colour, interlace;
};

uint32_t be32(const unsigned char* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

Header header_of(const std::string& file) {
  auto bytes = morva::testing::read_file(morva::testing::source_dir() + "/assets/menubar/" + file).value();
  auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  // A PNG starts with 8 signature bytes, then the IHDR chunk with 4 bytes of length and 4 of type,
  // so its data begins at 16: width, then height at 20, bit depth at 24, colour type at 25 and
  // interlace at 28. The file has to hold at least 29 bytes.
  return Header{be32(p + 16), be32(p + 20), p[24], p[25], p[28]};
}

// Rows and columns that hold any alpha in [x0, x1).
std::pair<std::pair<int, int>, std::pair<int, int>> ink_box(const Mask& m, uint32_t x0, uint32_t x1) {
  // The limits start beyond any possible hit, so the first inked pixel sets all four. A range with
  // no ink gives top 99 and bottom -1. Columns count from x0, so that digit cells can be compared
  // with the same margins.
  int top = 99, bottom = -1, left = 9999, right = -1;
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = x0; x < x1; ++x) {
      if (m.at(x, y) > 0) {
        top = std::min(top, int(y)), bottom = std::max(bottom, int(y));
        left = std::min(left, int(x - x0)), right = std::max(right, int(x - x0));
      }
    }
  }
  return {{top, bottom}, {left, right}};
}

}  // namespace

TEST(CompiledInPictures, SizesChannelsAndInk) {
  const std::pair<const char*, std::pair<uint32_t, uint32_t>> files[] = {
      {"mark.png", {23, 36}}, {"digits.png", {198, 36}}, {"paused.png", {93, 36}}, {"faces.png", {1014, 26}}};
  for (const auto& [file, size] : files) {
    Header h = header_of(file);
    EXPECT_EQ(h.width, size.first) << file;
    EXPECT_EQ(h.height, size.second) << file;
    EXPECT_EQ(h.depth, 8) << file;
    EXPECT_EQ(h.colour, 6) << file << " is RGBA";
    EXPECT_EQ(h.interlace, 0) << file;
  }

  const Parts& p = parts();
  EXPECT_EQ(p.icon.width, 23u);
  EXPECT_EQ(p.cell, 18u);
  EXPECT_EQ(p.colon_start, 6u);
  EXPECT_EQ(p.colon_width, 5u);
  for (const Mask* m : {&p.icon, &p.digits, &p.paused_word}) EXPECT_EQ(m->values.size(), size_t(m->width) * 36);
  // Ink must stay within columns 1 to 16 of its 18, which keeps a clear column on both sides, so
  // digits drawn side by side do not touch.
  for (uint32_t d = 0; d < 10; ++d) {
    auto [rows, cols] = ink_box(p.digits, d * 18, d * 18 + 18);
    EXPECT_GE(rows.first, 8) << d;
    EXPECT_LE(rows.second, 28) << d;
    EXPECT_GE(cols.first, 1) << d;
    EXPECT_LE(cols.second, 16) << d;
  }
  auto [word_rows, word_cols] = ink_box(p.paused_word, 0, 93);
  EXPECT_EQ(word_rows, std::make_pair(9, 28));
  EXPECT_EQ(word_cols, std::make_pair(2, 90));
  auto [colon_rows, colon_cols] = ink_box(p.digits, 180, 198);
  EXPECT_GE(colon_rows.first, 8);
  EXPECT_LE(colon_rows.second, 28);

  // The three black pictures carry their shape in alpha only.
  Picture mark = plain_icon();
  for (size_t i = 0; i < mark.rgba.size(); i += 4) {
    ASSERT_EQ(mark.rgba[i] | mark.rgba[i + 1] | mark.rgba[i + 2], 0) << "mark pixel " << i / 4;
  }
  for (const char* file : {"digits.png", "paused.png"}) {
    auto bytes = morva::testing::read_file(morva::testing::source_dir() + "/assets/menubar/" + file).value();
    auto img = decode_png({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()}).value();
    // The counter in the lambda follows the bytes in order: each fourth one is alpha and may hold
    // anything, the others must be 0.
    EXPECT_TRUE(std::all_of(img.rgba.begin(), img.rgba.end(), [i = 0](uint8_t v) mutable { return i++ % 4 == 3 || v == 0; }))
        << file;
  }
}

TEST(CompiledInPictures, FacesAndTheirNames) {
  const Faces& f = faces();
  EXPECT_EQ(f.sheet_width, 1014u);
  EXPECT_EQ(f.tile_size, 26u);
  EXPECT_EQ(f.sheet.size(), size_t(1014) * 26 * 4);
  for (size_t i = 3; i < f.sheet.size(); i += 4) ASSERT_EQ(f.sheet[i], 255) << "the sheet is opaque";
  const char* elements[] = {"bloom-female", "bloom-male",   "feast-female",   "flame-female", "flame-male",
                            "shadow-female", "shadow-male", "stone-female",   "stone-male",   "thunder-female",
                            "thunder-male", "tide-female",  "tide-male"};
  // The order is part of the check, since a name's place picks its tile: 13 beginnings times 3
  // ranks make 39 names, and 1014 / 26 is 39 tiles.
  std::vector<std::string> expected;
  for (const char* e : elements) {
    for (const char* rank : {"hunter", "initiate", "master"}) expected.push_back(std::string(e) + "-" + rank);
  }
  EXPECT_EQ(f.names, expected);
  EXPECT_EQ(f.names.size() * f.tile_size, f.sheet_width);
  auto list = morva::testing::read_file(morva::testing::source_dir() + "/assets/menubar/faces.txt").value();
  // The 39 names have 743 characters, and a line feed for each makes 782, so there is no room for
  // blank lines or carriage returns.
  EXPECT_EQ(list.size(), 782u);
  EXPECT_EQ(list.back(), '\n');
}

TEST(CompiledInPictures, WorkedWidths) {
  // These overloads use the built-in pictures. The widths match the synthetic ones because mark,
  // digit cell, colon and paused word have the same sizes in both.
  EXPECT_EQ(draw("1:23:45", State::Running).width, 154u);
  EXPECT_EQ(draw("1:23:45", State::Paused).width, 169u);
  EXPECT_EQ(draw("", State::Running).width, 46u);
  EXPECT_EQ(draw("", State::Paused).width, 61u);
  EXPECT_EQ(draw_hunter("bloom-female-hunter", "1:23:45", State::Running, false)->width, 161u);
  EXPECT_EQ(draw_hunter("bloom-female-hunter", "1:23:45", State::Running, true)->width, 177u);
  EXPECT_EQ(draw_hunter("bloom-female-hunter", "1:23:45", State::Paused, false)->width, 161u);
  EXPECT_EQ(draw_hunter("bloom-female-hunter", "1:23:45", State::Idle, false)->width, 36u);
  EXPECT_EQ(draw_hunter("bloom-female-hunter", "", State::Running, false)->width, 53u);
  EXPECT_EQ(draw_hunter("bloom-female-hunter", "", State::Running, true)->width, 69u);
}


namespace {

// The alpha of pixel (x, y).
uint8_t alpha(const Picture& p, uint32_t x, uint32_t y) { return p.rgba[(size_t(y) * p.width + x) * 4 + 3]; }

}  // namespace

TEST(WidgetSquares, EverySizeSquareAndEveryStateItsOwnShape) {
  // nullopt asks for the mark without a badge. Each picture is compared with those drawn before it
  // at the same size, so no two of the four may coincide.
  const std::optional<State> badges[] = {std::nullopt, State::Running, State::Paused, State::Idle};
  for (uint32_t size : kSquareSizes) {
    std::vector<Picture> drawn;
    for (auto badge : badges) {
      Picture p = square_mark(parts(), size, badge);
      ASSERT_EQ(p.width, size);
      ASSERT_EQ(p.height, size);
      ASSERT_EQ(p.rgba.size(), size_t(size) * size * 4);
      // A template: black, the shape in alpha.
      for (size_t i = 0; i < p.rgba.size(); i += 4) ASSERT_EQ(p.rgba[i] | p.rgba[i + 1] | p.rgba[i + 2], 0);
      // Drawn for the size, so strokes keep solid pixels even at 16.
      EXPECT_TRUE(std::any_of(p.rgba.begin(), p.rgba.end(), [i = 0](uint8_t v) mutable { return i++ % 4 == 3 && v == 255; }))
          << size;
      for (const Picture& other : drawn) EXPECT_NE(p, other) << size;
      drawn.push_back(std::move(p));
    }
  }
  // The middle of the badge: solid running, clear idle (a ring), clear
  // between the two bars paused.
  const uint32_t n = 32, side = 18, mid = n - side / 2;
  // The badge is 18 wide in the lower right corner of the 32, so its middle is 32 - 9 = 23 both
  // ways.
  EXPECT_EQ(alpha(square_mark(parts(), n, State::Running), mid, mid), 255);
  EXPECT_EQ(alpha(square_mark(parts(), n, State::Idle), mid, mid), 0);
  EXPECT_EQ(alpha(square_mark(parts(), n, State::Paused), mid, mid), 0);
  EXPECT_EQ(square_marks(std::nullopt).size(), kSquareSizes.size());
}

TEST(WidgetSquares, TheHunterInItsStatesRingAtEverySize) {
  EXPECT_FALSE(square_hunter(faces(), "Flame-female-hunter", 22, State::Running, false));
  EXPECT_FALSE(square_hunters("nobody", State::Running, false));
  for (uint32_t size : kSquareSizes) {
    std::vector<Picture> drawn;
    for (auto [state, over] : {std::pair{State::Running, false}, std::pair{State::Running, true},
                               std::pair{State::Paused, false}, std::pair{State::Idle, false}}) {
      Picture p = *square_hunter(faces(), "flame-female-hunter", size, state, over);
      ASSERT_EQ(p.width, size);
      ASSERT_EQ(p.height, size);
      // Opaque in the middle, clear in the corners: a disc.
      EXPECT_EQ(alpha(p, size / 2, size / 2), 255);
      EXPECT_EQ(alpha(p, 0, 0), 0);
      for (const Picture& other : drawn) EXPECT_NE(p, other) << size;
      drawn.push_back(std::move(p));
    }
    // Over budget counts only while running.
    EXPECT_EQ(*square_hunter(faces(), "flame-female-hunter", size, State::Paused, true),
              *square_hunter(faces(), "flame-female-hunter", size, State::Paused, false));
  }
  // The running ring is the amber of the wide picture.
  Picture running = *square_hunter(faces(), "flame-female-hunter", 48, State::Running, false);
  // Row 24 of the 48 is the middle, and column 3 lies on the ring at the left; four bytes make a
  // pixel.
  const uint8_t* ring = &running.rgba[(size_t(24) * 48 + 3) * 4];
  EXPECT_EQ((std::vector<uint8_t>{ring[0], ring[1], ring[2], ring[3]}), (std::vector<uint8_t>{232, 163, 61, 255}));
}
