/*
 * Turns numbers and labels into the text that CSV and SVG outputs are made of. Each function
 * builds and returns a new string and keeps no state, so calls may come in any order. The SVG
 * pieces send their coordinates through px, which gives them one form.
 */
#include "app/outputs/OutputText.h"

#include <cmath>
#include <cstdio>

#include "app/outputs/NumberFormat.h"

namespace outtext {

// Numbers in CSV files: nine significant digits give every float back exactly.
std::string num(double v) {
  if (!std::isfinite(v)) return "";
  char buf[numfmt::kMaxChars];
  // The digits carry no terminating zero; the returned end pointer bounds the string.
  return std::string(buf, numfmt::nineDigits(buf, v));
}

// Coordinates in SVG files: two decimals are finer than any screen.
std::string px(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  std::string s = buf;
  // Small negatives such as -0.004 round to -0.00, so the sign is dropped.
  if (s == "-0.00") s = "0.00";
  return s;
}

std::string svgStart(double width, double height, const std::string& title) {
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                  px(width) + "\" height=\"" + px(height) + "\" viewBox=\"0 0 " + px(width) + ' ' + px(height) +
                  "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  // The title goes in as it stands, already escaped by the caller, who also closes the svg
  // element.
  if (!title.empty()) s += "<title>" + title + "</title>\n";
  return s + "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
}

std::string xmlEscape(const std::string& text) {
  std::string out;
  // One pass over the input, so the ampersand of an entity just written is not escaped again.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string csvField(const std::string& text) {
  if (!csvNeedsQuotes(text)) return text;
  std::string out = "\"";
  for (char c : text) {
    // A quote inside is doubled: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// 1, 2 or 5 times a power of ten, the smallest not below `raw`.
double niceStep(double raw) {
  // Written as a negation so that not-a-number also gives 1, as zero and negatives do.
  if (!(raw > 0.0)) return 1.0;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    // For raw 30 the power is 10; 10 and 20 fall short, so 50 is returned, while 70 needs the
    // factor 10 and gives 100. The tolerance keeps a raw value that rounding left just above a
    // step from jumping to the next one.
    if (m * power >= raw * (1.0 - 1e-9)) return m * power;
  }
  return 10.0 * power;
}

std::string scaleBar(double x, double y, double lengthPx, const std::string& label) {
  // The group closes before the label so that its stroke does not thicken the letters. From x 10
  // with length 100 the label starts at 118.
  return "<g stroke=\"black\" stroke-width=\"2\">\n"
         "<line x1=\"" + px(x) + "\" y1=\"" + px(y) + "\" x2=\"" + px(x + lengthPx) + "\" y2=\"" + px(y) + "\"/>\n"
         "<line x1=\"" + px(x) + "\" y1=\"" + px(y - 5) + "\" x2=\"" + px(x) + "\" y2=\"" + px(y + 5) + "\"/>\n"
         "<line x1=\"" + px(x + lengthPx) + "\" y1=\"" + px(y - 5) + "\" x2=\"" + px(x + lengthPx) + "\" y2=\"" +
         px(y + 5) + "\"/>\n</g>\n<text x=\"" + px(x + lengthPx + 8) + "\" y=\"" + px(y + 4) +
         "\" font-size=\"12\">" + xmlEscape(label) + "</text>\n";
}

}  // namespace outtext
