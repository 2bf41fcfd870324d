// The rules every reader and renderer applies to the settings record, and the
// two decisions every drawing of a device shares: its colour and its label.
#pragma once

#include <vector>

#include "foundation/json.h"
#include "inventory/languages.h"
#include "inventory/model.h"

namespace qv {

inline constexpr const char16_t* DESCRIPTION_MODES[] = {u"hidden", u"inside", u"comment"};

struct TypeColor {
  const char16_t* type;
  const char16_t* color;
};
inline constexpr TypeColor TYPE_COLORS[] = {
    {u"服务器", u"#4F75DB"}, {u"存储设备", u"#8367D9"}, {u"网络设备", u"#16A6A2"},
    {u"安全设备", u"#E69B4B"}, {u"小型机", u"#D96D91"}, {u"台式机", u"#7A9A65"},
    {u"其他设备", u"#78859A"},
};
inline constexpr const char16_t* FALLBACK_PALETTE[] = {u"#6C86BF", u"#AE78AC", u"#429E91",
                                                       u"#CB876A", u"#8D8E53", u"#B07679"};

enum class DescriptionMode { Hidden, Inside, Comment, Other };

// The settings' descriptionMode as stored ("inside" when absent or null).
Json descriptionModeOf(const Json& settings);
DescriptionMode descriptionModeKind(const Json& settings);
// False only for the boolean false.
bool showsRackStats(const Json& settings);
// The number rule for maxU and perRow; nullptr stands for an absent field.
double settingNumber(const Json* field);
// "#" and six hexadecimal digits, exactly, in the value's text form.
bool isValidColor(const Json* value);

std::vector<Text> validateSettings(const Json& settings);
// validateSettings, raising InputError when it reports anything.
void requireValidSettings(const Json& settings);

// The settings as the renderers use them, once validateSettings accepted them.
struct DiagramSettings {
  int maxU = 42;
  int perRow = 5;
  Json colors;  // object, or null
  Language language = Language::ZhCN;
  DescriptionMode descriptionMode = DescriptionMode::Inside;
  bool showRackStats = true;
};
DiagramSettings readSettings(const Json& settings);

Text colorForType(TextView type, const Json* colors);

struct LabelFields {
  TextView model, serial, name, description;
};
std::vector<Text> deviceLabelLines(const LabelFields& device, DescriptionMode mode);
std::vector<Text> deviceLabelLines(const DeviceRecord& device, DescriptionMode mode);

}  // namespace qv
