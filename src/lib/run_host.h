#pragma once

namespace qv {
// The program's main routine: calls run_host.
[[noreturn]] void host_main();
// Builds the configuration on its own thread, builds the application and runs
// the event loop; never returns (status 0 after the last window, 101 on a
// failed start-up).
[[noreturn]] void run_host();
}  // namespace qv
