#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Number and text forms shared by the output formats.
namespace outtext {

constexpr double kPi = 3.141592653589793;

// Twelve colours for the plants of a picture, told apart also by readers
// with a red-green weakness.
inline constexpr std::size_t kPlantColours = 12;
inline const char* const kPlantPalette[kPlantColours] = {"#1f5fa8", "#c0392b", "#2e8b57", "#8e44ad",
                                                        "#d68910", "#17a589", "#5d4037", "#e377c2",
                                                        "#7f7f7f", "#9a9a00", "#0097a7", "#ff7f0e"};

// Numbers in CSV files: nine significant digits give every float back
// exactly; not a number or infinite gives an empty cell.
std::string num(double v);
// Coordinates in SVG files: two decimals are finer than any screen.
std::string px(double v);
std::string xmlEscape(const std::string& text);
// The opening of an SVG picture of `width` x `height` px in 12 px sans-serif
// on white, named by `title` where one is given.
std::string svgStart(double width, double height, const std::string& title = "");
// Whether a CSV field must be quoted: it holds a comma, a quote or a line
// end. A byte loop: fields are short, and the table asks it of every cell.
inline bool csvNeedsQuotes(std::string_view text) {
  for (char c : text) {
    if (c == ',' || c == '"' || c == '\n') return true;
  }
  return false;
}
// A CSV field, quoted when it must be.
std::string csvField(const std::string& text);
// 1, 2 or 5 times a power of ten, the smallest not below `raw`.
double niceStep(double raw);
// A scale bar of `lengthPx` from (x, y), its ends ticked, `label` after it.
std::string scaleBar(double x, double y, double lengthPx, const std::string& label);

}  // namespace outtext
