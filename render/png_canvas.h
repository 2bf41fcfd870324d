// The surface the PNG routine draws on in this build: the page's 2D canvas in
// WebAssembly (the page encodes it afterwards, asynchronously); natively there
// is no canvas, and creating the raster fails as in any environment without one.
#pragma once

#include <memory>

#include "render/surface.h"

namespace qv {

std::unique_ptr<Surface> makeCanvasSurface();

}  // namespace qv
