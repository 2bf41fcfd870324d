// Natively the core serves tests and tools, which draw on surfaces of their
// own; the routine table's PNG entry reports the missing canvas.
#include "render/png_canvas.h"

namespace qv {
namespace {

class NoCanvas final : public Surface {
 public:
  bool createRaster(int, int) override { return false; }
  void scale(double) override {}
  void fillRect(double, double, double, double, TextView) override {}
  void strokeRect(double, double, double, double, TextView, double) override {}
  void setFont(int, double, std::span<const TextView>) override {}
  double measureText(TextView) override { return 0; }
  void fillText(TextView, double, double, TextView, TextAlign, std::optional<double>) override {}
};

}  // namespace

std::unique_ptr<Surface> makeCanvasSurface() { return std::make_unique<NoCanvas>(); }

}  // namespace qv
