// Text lines and cell frames of the PNG image.
#include <algorithm>

#include "foundation/number_text.h"
#include "render/png_diagram.h"

namespace qv {
namespace {

// "PingFang SC" stands in where "Microsoft YaHei" is missing (macOS), then
// whatever sans-serif face the platform has.
constexpr TextView kFontFamilies[] = {u"Microsoft YaHei", u"PingFang SC", u"sans-serif"};

constexpr char16_t kEllipsis = u'\u2026';

}  // namespace

Text cutText(Surface& surface, TextView text, double maxWidth) {
  const std::size_t n = text.size();
  if (n <= 1 || !(surface.measureText(text) > maxWidth)) return Text(text);

  // Cutting one code unit at a time leaves, after k passes, the first n-1-k
  // code units and "…", and stops at the first k that fits or at "…" alone
  // (k = n-1, never measured). Shorter prefixes are never wider, so the first
  // k that fits is bracketed by doubling k (a slightly long name costs one or
  // two measurements, as before) and then found by halving: a 30,000-unit
  // name takes about 30 measurements instead of 30,000.
  auto candidate = [&](std::size_t k) {
    Text t;
    t.reserve(n - k);
    t.append(text.substr(0, n - 1 - k));
    t.push_back(kEllipsis);
    return t;
  };
  auto fits = [&](std::size_t k) { return !(surface.measureText(candidate(k)) > maxWidth); };
  std::size_t lo = 1, hi = 1;  // first k not known to be too wide; first k known to fit
  while (hi < n - 1 && !fits(hi)) {
    lo = hi + 1;
    hi = std::min(2 * hi, n - 1);
  }
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    if (fits(mid))
      hi = mid;
    else
      lo = mid + 1;
  }
  return candidate(hi);
}

void drawText(Surface& surface, TextView text, double x, double y, double maxWidth, const TextOptions& o) {
  const int weight = o.bold ? 700 : 400;
  surface.setFont(weight, o.size, kFontFamilies);
  if (o.fit) {
    double width = surface.measureText(text);
    if (width > maxWidth) surface.setFont(weight, o.size * maxWidth / width, kFontFamilies);
    surface.fillText(text, x, y, o.color, o.align, maxWidth);
    return;
  }
  surface.fillText(cutText(surface, text, maxWidth), x, y, o.color, o.align, std::nullopt);
}

void drawText(Surface& surface, double number, double x, double y, double maxWidth, const TextOptions& o) {
  drawText(surface, numberToText(number), x, y, maxWidth, o);
}

void strokeCell(Surface& surface, double x, double y, double width, double height, TextView color) {
  // Centred on the half pixel, a 1-wide line covers exactly the cell's
  // outermost band: two whole image pixels at scale 2, nothing blurred.
  surface.strokeRect(x + 0.5, y + 0.5, width - 1, height - 1, color, 1);
}

}  // namespace qv
