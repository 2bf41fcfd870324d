#include "frame/frame.h"

namespace qv::frame {

CommandCall::CommandCall(std::string name, Json args, std::map<std::string, std::vector<std::uint8_t>> binary,
                         Answer answer, const DialogPaths* chosen)
    : name_(std::move(name)), args_(std::move(args)), binary_(std::move(binary)), answer_(std::move(answer)),
      chosen_(chosen) {}

const DialogPaths CommandCall::no_paths_;

CommandCall::~CommandCall() = default;

void CommandCall::resolve(const Json& value) {
  if (answered_) return;
  answered_ = true;
  answer_(true, value);
}

void CommandCall::reject(const Json& value) {
  if (answered_) return;
  answered_ = true;
  answer_(false, value);
}

void CommandCall::rejectArgument(std::string_view key, std::string_view problem) {
  reject("invalid argument `" + std::string(key) + "` for command `" + name_ + "`: " + std::string(problem));
}

std::optional<std::string> CommandCall::stringArg(std::string_view key) {
  const Json* v = nullptr;
  if (args_.is_object()) {
    auto it = args_.find(key);
    if (it != args_.end()) v = &*it;
  }
  if (!v || v->is_null()) {
    rejectArgument(key, "missing required key");
    return std::nullopt;
  }
  if (!v->is_string()) {
    rejectArgument(key, std::string("expected a string, found ") + v->type_name());
    return std::nullopt;
  }
  return v->get<std::string>();
}

std::optional<std::optional<std::string>> CommandCall::optionalStringArg(std::string_view key) {
  if (!args_.is_object()) return std::optional<std::string>();
  auto it = args_.find(key);
  if (it == args_.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) {
    rejectArgument(key, std::string("expected a string or null, found ") + it->type_name());
    return std::nullopt;
  }
  return std::optional<std::string>(it->get<std::string>());
}

std::optional<std::vector<std::uint8_t>> CommandCall::bytesArg(std::string_view key, bool* over_limit) {
  if (over_limit) *over_limit = false;
  if (over_limit_.erase(std::string(key))) {
    binary_.erase(std::string(key));
    if (over_limit) {
      *over_limit = true;
      return std::vector<std::uint8_t>();
    }
    rejectArgument(key, "more bytes than the frame accepts");
    return std::nullopt;
  }
  if (auto file = sealedArg(key)) {
    std::vector<std::uint8_t> out(file->size());
    if (!file->readAt(0, out)) {
      rejectArgument(key, "the bytes could not be read");
      return std::nullopt;
    }
    return out;
  }
  auto bin = binary_.find(std::string(key));
  if (bin != binary_.end()) {
    std::vector<std::uint8_t> out = std::move(bin->second);
    binary_.erase(bin);
    return out;
  }
  const Json* v = nullptr;
  if (args_.is_object()) {
    auto it = args_.find(key);
    if (it != args_.end()) v = &*it;
  }
  if (!v || v->is_null()) {
    rejectArgument(key, "missing required key");
    return std::nullopt;
  }
  if (!v->is_array()) {
    rejectArgument(key, std::string("expected an array of integers 0 to 255, found ") + v->type_name());
    return std::nullopt;
  }
  std::vector<std::uint8_t> out;
  out.reserve(v->size());
  std::size_t index = 0;
  for (const Json& e : *v) {
    bool ok = false;
    if (e.is_number_unsigned()) ok = e.get<std::uint64_t>() <= 255;
    else if (e.is_number_integer()) ok = e.get<std::int64_t>() >= 0 && e.get<std::int64_t>() <= 255;
    if (!ok) {
      rejectArgument(key, "element " + std::to_string(index) + " is not an integer from 0 to 255");
      return std::nullopt;
    }
    out.push_back(static_cast<std::uint8_t>(e.get<std::uint64_t>()));
    ++index;
  }
  return out;
}

std::shared_ptr<const SealedFile> CommandCall::sealedArg(std::string_view key) {
  auto it = sealed_.find(std::string(key));
  if (it == sealed_.end()) return nullptr;
  std::shared_ptr<const SealedFile> file = std::move(it->second);
  sealed_.erase(it);
  return file;
}

Builder& Builder::addService(Service service) {
  services.push_back(service);
  return *this;
}

Builder& Builder::commandHandler(CommandHandler h) {
  handler = std::move(h);
  return *this;
}

Builder& Builder::startup(StartupStep s) {
  step = std::move(s);
  return *this;
}

}  // namespace qv::frame
