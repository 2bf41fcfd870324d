// The page's 2D canvas as the PNG routine's surface. Each call goes out to the
// canvas object that pages/core/png.ts installs on the module for the length
// of one call (Module.qvCanvasSurface); texts cross as UTF-16 code units in
// the module's memory, which that object reads, so lone surrogates reach the
// canvas as they are. The page encodes the raster once the call has returned.
#include <emscripten/emscripten.h>

#include "foundation/number_text.h"
#include "render/png_canvas.h"

namespace {

// clang-format off
EM_JS(int, qv_canvas_create, (int width, int height), {
  var s = Module['qvCanvasSurface'];
  return s && s.create(width, height) ? 1 : 0;
});

EM_JS(void, qv_canvas_scale, (double factor), {
  Module['qvCanvasSurface'].scale(factor);
});

EM_JS(void, qv_canvas_fill_rect, (double x, double y, double w, double h, const char16_t* color, int colorLength), {
  var s = Module['qvCanvasSurface'];
  s.fillRect(x, y, w, h, s.text(color, colorLength));
});

EM_JS(void, qv_canvas_stroke_rect,
      (double x, double y, double w, double h, const char16_t* color, int colorLength, double lineWidth), {
  var s = Module['qvCanvasSurface'];
  s.strokeRect(x, y, w, h, s.text(color, colorLength), lineWidth);
});

EM_JS(void, qv_canvas_set_font, (const char16_t* font, int fontLength), {
  var s = Module['qvCanvasSurface'];
  s.setFont(s.text(font, fontLength));
});

EM_JS(double, qv_canvas_measure, (const char16_t* text, int textLength), {
  var s = Module['qvCanvasSurface'];
  return s.measure(s.text(text, textLength));
});

EM_JS(void, qv_canvas_fill_text,
      (const char16_t* text, int textLength, double x, double y, const char16_t* color, int colorLength,
       int centred, int limited, double maxWidth), {
  var s = Module['qvCanvasSurface'];
  s.fillText(s.text(text, textLength), x, y, s.text(color, colorLength), centred !== 0,
             limited !== 0 ? maxWidth : null);
});
// clang-format on

int length(qv::TextView t) { return static_cast<int>(t.size()); }

// A CSS font shorthand: weight, size in px, the named families quoted and
// the last (generic) one bare.
qv::Text cssFont(int weight, double size, std::span<const qv::TextView> families) {
  qv::Text css = qv::numberToText(weight);
  css += u' ';
  css += qv::numberToText(size);
  css += u"px ";
  for (std::size_t i = 0; i < families.size(); ++i) {
    if (i > 0) css += u", ";
    if (i + 1 == families.size()) {
      css += families[i];
      break;
    }
    css += u'"';
    for (char16_t c : families[i]) {
      if (c == u'"' || c == u'\\') css += u'\\';
      css += c;
    }
    css += u'"';
  }
  return css;
}

class CanvasSurface final : public qv::Surface {
 public:
  bool createRaster(int width, int height) override { return qv_canvas_create(width, height) != 0; }
  void scale(double factor) override { qv_canvas_scale(factor); }
  void fillRect(double x, double y, double w, double h, qv::TextView color) override {
    qv_canvas_fill_rect(x, y, w, h, color.data(), length(color));
  }
  void strokeRect(double x, double y, double w, double h, qv::TextView color, double lineWidth) override {
    qv_canvas_stroke_rect(x, y, w, h, color.data(), length(color), lineWidth);
  }
  void setFont(int weight, double size, std::span<const qv::TextView> families) override {
    qv::Text css = cssFont(weight, size, families);
    qv_canvas_set_font(css.data(), length(css));
  }
  double measureText(qv::TextView text) override { return qv_canvas_measure(text.data(), length(text)); }
  void fillText(qv::TextView text, double x, double y, qv::TextView color, qv::TextAlign align,
                std::optional<double> maxWidth) override {
    qv_canvas_fill_text(text.data(), length(text), x, y, color.data(), length(color),
                        align == qv::TextAlign::Center ? 1 : 0, maxWidth ? 1 : 0, maxWidth.value_or(0));
  }
};

}  // namespace

namespace qv {

std::unique_ptr<Surface> makeCanvasSurface() { return std::make_unique<CanvasSurface>(); }

}  // namespace qv
