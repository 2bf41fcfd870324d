#include "frame/gtk/automation.h"

bool qv::frame::automation_enabled() { return true; }
