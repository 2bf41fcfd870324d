// What the web process's extension (web_extension.cpp) and the GTK backend
// agree on for handing a page's bytes over as a sealed memory file.
#pragma once

namespace qv::frame {

// The extension's folder, beside the executable that loads it.
inline constexpr const char* kWebExtensionFolder = "web-extensions";
// The function the extension gives an own page's main frame:
//   send(bytes: Uint8Array, secret: string, done: (error, id) => void)
// The page API takes it at document start and removes it from the window.
inline constexpr const char* kSealedUploadFunction = "__quorvaneSendSealed";
// The message to the web view: parameters (secret, length) as "(st)" and the
// file's descriptor; the reply "(bs)" carries the upload's id, or the refusal.
inline constexpr const char* kSealedUploadMessage = "quorvane-sealed-upload";

}  // namespace qv::frame
