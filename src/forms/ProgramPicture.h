#pragma once
// The program's picture: a reader with its display (a dark body, a green
// screen, a barcode under it) on a grid of 16 units. Described once here;
// the windows draw it for their icon and page "關於", and the Windows icon
// file is drawn from it at build time (packaging/windows/program_icon.py
// reads the values below by name, so each stays on one line).

#include <array>
#include <cstddef>

namespace zqx::picture {

struct Colour {
  int red;
  int green;
  int blue;
};

// A rectangle in grid units: from left to right, from top to bottom.
struct Box {
  double left;
  double top;
  double right;
  double bottom;
};

inline constexpr double kGrid = 16;

inline constexpr Colour kBodyColour = {40, 60, 90};
inline constexpr Box kBody = {1, 1, 15, 15};
inline constexpr double kBodyRadius = 2;

inline constexpr Colour kScreenColour = {120, 220, 140};
inline constexpr Box kScreen = {3, 3, 13, 8};

// The barcode: bars and the gaps between them in turn, each one its number
// of units wide, with kBarSpace after each.
inline constexpr Colour kBarColour = {255, 255, 255};
inline constexpr double kBarsLeft = 3;
inline constexpr double kBarsTop = 10;
inline constexpr double kBarsBottom = 13;
inline constexpr double kBarUnit = 0.6;
inline constexpr double kBarSpace = 0.3;
inline constexpr std::array<int, 8> kBarWidths = {1, 2, 1, 1, 3, 1, 2, 1};

// The bars, from left to right.
constexpr std::array<Box, kBarWidths.size() / 2> Bars() {
  std::array<Box, kBarWidths.size() / 2> bars{};
  double left = kBarsLeft;
  for (std::size_t i = 0; i < kBarWidths.size(); ++i) {
    const double width = kBarWidths[i] * kBarUnit;
    if (i % 2 == 0) bars[i / 2] = {left, kBarsTop, left + width, kBarsBottom};
    left += width + kBarSpace;
  }
  return bars;
}

}  // namespace zqx::picture
