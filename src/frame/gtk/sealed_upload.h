// What the web process's extension (web_extension.cpp) and the GTK backend
// agree on for handing a page's bytes over as a sealed memory file.
#pragma once

#include <cstddef>

namespace qv::frame {

// The extension's folder, beside the executable that loads it.
inline constexpr const char* kWebExtensionFolder = "web-extensions";
// The function the extension gives an own page's main frame:
//   send(bytes: Uint8Array, secret: string, done: (error, id) => void[, call: string])
// With `call`, done's second argument is that call's answer instead.
// The page API takes it at document start and removes it from the window.
inline constexpr const char* kSealedUploadFunction = "__quorvaneSendSealed";
// The message to the web view: parameters (secret, length) as "(st)" and the
// file's descriptor; the reply "(bs)" carries the upload's id, or the refusal.
// With a call's name, "(sts)", the file holds that call's arguments as JSON
// text, and the reply carries the call's answer ({ok, value|error} as JSON)
// once the upload is taken, or the upload's refusal.
inline constexpr const char* kSealedUploadMessage = "quorvane-sealed-upload";

// The message to a page: the descriptor of a memory file holding one event's
// message text (UTF-8 JSON), no parameters. The extension hands the text to
// the page API's __deliverText and replies "(b)" true; a web process without
// the extension replies with an error, and the host sends the text as a script.
inline constexpr const char* kSealedEventMessage = "quorvane-sealed-event";
// A message no web process answers (builds with automation: the fallback).
inline constexpr const char* kUnansweredMessage = "quorvane-unanswered";
// From this many bytes of message text an event goes as a memory file.
inline constexpr std::size_t kSealedEventBytes = 1 << 20;

}  // namespace qv::frame
