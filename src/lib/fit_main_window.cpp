#include "lib/fit_main_window.h"

#include <algorithm>

namespace qv {

std::pair<double, double> fittedMainSize(double physical_width, double physical_height, double scale_factor) {
  // Each dimension on its own: first the lower bound, then the upper bound.
  double w = physical_width / scale_factor - 80.0;
  double h = physical_height / scale_factor - 100.0;
  w = std::min(std::max(w, 320.0), 980.0);
  h = std::min(std::max(h, 280.0), 680.0);
  return {w, h};
}

void fit_main_window(frame::App& app) {
  frame::Window* main = app.window("main");
  if (!main) return;
  bool failed = false;
  std::optional<frame::Monitor> monitor = main->currentMonitor(&failed);
  if (failed || !monitor) return;
  auto [w, h] = fittedMainSize(monitor->width, monitor->height, monitor->scale_factor);
  (void)main->setInnerSize(w, h);
  (void)main->center();
}

}  // namespace qv
