#pragma once

namespace qv::frame {
// Whether this build lets WebKitWebDriver control the windows; fixed when the
// program is built, never by an argument or the environment.
bool automationEnabled();
}
