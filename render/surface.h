// The 2D drawing surface the PNG image is drawn on. The layout and every draw
// call are made in the core; each build supplies the surface: the page's 2D
// canvas in WebAssembly, a recording surface with fixed metrics in the native
// tests. All coordinates are layout pixels once scale() has been applied.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "foundation/text.h"

namespace qv {

enum class TextAlign { Left, Center };

class Surface {
 public:
  virtual ~Surface() = default;

  // A transparent raster of width × height image pixels; false when
  // the environment cannot make one.
  virtual bool createRaster(int width, int height) = 0;
  // Uniform scale applied to everything drawn afterwards.
  virtual void scale(double factor) = 0;
  virtual void fillRect(double x, double y, double width, double height, TextView color) = 0;
  // The line is centred on the outline.
  virtual void strokeRect(double x, double y, double width, double height, TextView color, double lineWidth) = 0;
  // Weight 400 or 700, size in layout pixels (fractional allowed), families
  // tried in order; the last one is a generic family name.
  virtual void setFont(int weight, double size, std::span<const TextView> families) = 0;
  // Advance width at the selected font, in layout pixels (unscaled).
  virtual double measureText(TextView text) = 0;
  // Vertically centred on y (the middle of the em box); with a maximum width,
  // a wider text is narrowed horizontally to exactly that width.
  virtual void fillText(TextView text, double x, double y, TextView color, TextAlign align,
                        std::optional<double> maxWidth) = 0;
};

// A surface that also encodes its raster at once. The page's canvas encodes
// asynchronously, so it is a plain Surface and the page finishes the file.
class EncodingSurface : public Surface {
 public:
  // The PNG file of the whole raster; empty when the encoder yields nothing.
  virtual std::vector<std::uint8_t> encodePng() = 0;
};

}  // namespace qv
