// A drawing surface for tests: it records every call and measures text with
// fixed metrics, so layouts can be checked to the fraction of a pixel.
// Metrics: at size s, a code unit below U+0080 advances 0.5 s and every other
// code unit (CJK, "…", each half of a surrogate pair) 1.0 s.
#pragma once

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "foundation/number_text.h"
#include "render/surface.h"

namespace qv::test {

struct SurfaceOp {
  enum Kind { Create, Scale, FillRect, StrokeRect, SetFont, Measure, FillText } kind = Create;
  double x = 0, y = 0, width = 0, height = 0;  // rects; x, y for text; width, height for Create
  Text color;                                  // fills, strokes and text
  double lineWidth = 0;
  int weight = 0;  // SetFont, and the font in force for FillText
  double size = 0;
  std::vector<Text> families;
  Text text;  // Measure and FillText
  TextAlign align = TextAlign::Left;
  std::optional<double> maxWidth;
};

class RecordingSurface : public EncodingSurface {
 public:
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  bool failCreate = false;
  // What encodePng gives: the PNG signature, or nothing to stand for a failing encoder.
  std::vector<std::uint8_t> encoded = std::vector<std::uint8_t>(std::begin(kSignature), std::end(kSignature));
  std::vector<SurfaceOp> ops;
  std::size_t measureCount = 0;
  bool recordMeasures = true;

  static double unitWidth(char16_t c) { return c < 0x80 ? 0.5 : 1.0; }
  static double widthAt(TextView text, double size) {
    double units = 0;
    for (char16_t c : text) units += unitWidth(c);
    return units * size;
  }

  bool createRaster(int width, int height) override {
    SurfaceOp& op = add(SurfaceOp::Create);
    op.width = width;
    op.height = height;
    return !failCreate;
  }
  void scale(double factor) override { add(SurfaceOp::Scale).x = factor; }
  void fillRect(double x, double y, double w, double h, TextView color) override {
    rect(add(SurfaceOp::FillRect), x, y, w, h, color);
  }
  void strokeRect(double x, double y, double w, double h, TextView color, double lineWidth) override {
    rect(add(SurfaceOp::StrokeRect), x, y, w, h, color).lineWidth = lineWidth;
  }
  void setFont(int weight, double size, std::span<const TextView> families) override {
    weight_ = weight;
    size_ = size;
    SurfaceOp& op = withFont(add(SurfaceOp::SetFont));
    for (TextView f : families) op.families.emplace_back(f);
  }
  double measureText(TextView text) override {
    ++measureCount;
    if (recordMeasures) withFont(add(SurfaceOp::Measure)).text = Text(text);
    return widthAt(text, size_);
  }
  void fillText(TextView text, double x, double y, TextView color, TextAlign align,
                std::optional<double> maxWidth) override {
    SurfaceOp& op = withFont(add(SurfaceOp::FillText));
    op.text = Text(text);
    op.x = x;
    op.y = y;
    op.color = Text(color);
    op.align = align;
    op.maxWidth = maxWidth;
  }
  std::vector<std::uint8_t> encodePng() override { return encoded; }

  std::vector<SurfaceOp> only(SurfaceOp::Kind kind) const {
    std::vector<SurfaceOp> out;
    for (const auto& op : ops)
      if (op.kind == kind) out.push_back(op);
    return out;
  }

 private:
  SurfaceOp& add(SurfaceOp::Kind kind) {
    ops.emplace_back();
    ops.back().kind = kind;
    return ops.back();
  }
  static SurfaceOp& rect(SurfaceOp& op, double x, double y, double w, double h, TextView color) {
    op.x = x;
    op.y = y;
    op.width = w;
    op.height = h;
    op.color = Text(color);
    return op;
  }
  SurfaceOp& withFont(SurfaceOp& op) const {
    op.weight = weight_;
    op.size = size_;
    return op;
  }

  int weight_ = 400;
  double size_ = 10;
};

// Compact text forms for readable expectations.
inline std::string rectText(const SurfaceOp& op) {
  return numberToAscii(op.x) + "," + numberToAscii(op.y) + " " + numberToAscii(op.width) + "x" +
         numberToAscii(op.height) + " " + toUtf8(op.color);
}

}  // namespace qv::test
