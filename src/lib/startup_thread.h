// The start-up thread: runs one job on a thread of its own with the given
// stack and waits for it. One implementation per system.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace qv {
// Nothing when the job ran; the system's text when the thread could not start.
std::optional<std::string> runOnOwnThread(const char* name, std::size_t stack_bytes, const std::function<void()>& job);
}
