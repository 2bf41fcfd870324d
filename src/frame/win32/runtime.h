// Finding the installed WebView2 runtime without the SDK's loader.
#pragma once

#include <optional>
#include <string>

#include "frame/win32/webview2.h"

namespace qv::frame::win32 {

// The environment-creation export of the Evergreen runtime's
// EmbeddedBrowserWebView.dll, or nothing and the reason.
wv2::CreateEnvironmentInternal findRuntime(std::string* error);

}  // namespace qv::frame::win32
