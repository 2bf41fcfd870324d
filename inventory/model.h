// The validated inventory that every renderer draws.
#pragma once

#include <stdexcept>
#include <vector>

#include "foundation/text.h"

namespace qv {

struct DeviceRecord {
  Text type;
  Text name;
  Text rack;
  int start = 0;
  int end = 0;
  Text description;
  Text model;
  Text serial;
  int sourceRow = 0;
};

struct RackRecord {
  Text name;
  // Indexes into InventoryData::devices, topmost device (highest end) first.
  std::vector<std::size_t> devices;
};

struct InventoryData {
  std::vector<DeviceRecord> devices;
  std::vector<RackRecord> racks;
  std::vector<Text> types;
};

// A problem in user data or settings: ready-to-show texts in the user's
// language, never empty. Every other exception is an unexpected failure.
class InputError : public std::exception {
 public:
  explicit InputError(std::vector<Text> issues) : issues_(std::move(issues)) {
    if (issues_.empty()) issues_.push_back(u"InputError");
  }
  const std::vector<Text>& issues() const { return issues_; }
  const char* what() const noexcept override { return "InputError"; }

 private:
  std::vector<Text> issues_;
};

}  // namespace qv

namespace qv {

// Canonical keys of the columns an inventory sheet must have, then those it may have.
inline constexpr const char16_t* REQUIRED_COLUMNS[] = {u"设备类型", u"设备名称", u"机柜名称", u"开始U位", u"结束U位"};
inline constexpr const char16_t* OPTIONAL_COLUMNS[] = {u"型号", u"序列号", u"设备说明"};
inline constexpr int MAX_DEVICE_ROWS = 10000;

}  // namespace qv
