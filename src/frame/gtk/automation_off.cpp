#include "frame/gtk/automation.h"

bool qv::frame::automationEnabled() { return false; }
