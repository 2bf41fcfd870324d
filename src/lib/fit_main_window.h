// The start-up step: shrink window "main" to leave a margin on its monitor,
// within its configured minimum and size, and centre it.
#pragma once

#include <utility>

#include "frame/frame.h"

namespace qv {

// Logical content size for a monitor of the given physical size and scale.
std::pair<double, double> fittedMainSize(double physical_width, double physical_height, double scale_factor);

// Always succeeds; every failure of the frame is dropped.
void fit_main_window(frame::App& app);

}  // namespace qv
