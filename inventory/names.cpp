/*
 * Maps column headers and device types, written in any of the three languages or as a listed
 * alias, to one canonical key (the Simplified Chinese wording), and maps a key back to one
 * language's wording. Both ways look a value up in an alias map built once from a name table and
 * an alias table. Values are compared in their aliasKey form, so case, white space, underscores
 * and hyphens do not matter. Sheet names use their own tables and are not looked up through a map.
 */
#include "inventory/names.h"

#include <unordered_map>

namespace qv {
namespace {

// `key` is the canonical Simplified Chinese form; nameIn picks one column for a language.
struct NameRow {
  const char16_t* key;
  const char16_t* zhTW;
  const char16_t* en;
};
// `key` must equal a NameRow key exactly, or buildAliasMap adds nothing for the alias.
struct AliasRow {
  const char16_t* alias;
  const char16_t* key;
};

const NameRow kHeaderNames[] = {
    {u"设备类型", u"設備類型", u"Device Type"},
    {u"设备名称", u"設備名稱", u"Device Name"},
    {u"机柜名称", u"機櫃名稱", u"Rack Name"},
    {u"开始U位", u"起始U位置", u"Start U"},
    {u"结束U位", u"結束U位置", u"End U"},
    {u"设备说明", u"設備說明", u"Description"},
    {u"型号", u"型號", u"Model"},
    {u"序列号", u"序號", u"Serial No."},
    {u"原表行号", u"原表列號", u"Source Row"},
};

const AliasRow kHeaderAliases[] = {
    {u"Equipment Type", u"设备类型"},   {u"Equipment Name", u"设备名称"},
    {u"Serial Number", u"序列号"},      {u"Serial No", u"序列号"},
    {u"開始U位", u"开始U位"},           {u"結束U位", u"结束U位"},
    {u"Rack", u"机柜名称"},             {u"Start U Position", u"开始U位"},
    {u"End U Position", u"结束U位"},    {u"序列號", u"序列号"},
    {u"設備描述", u"设备说明"},         {u"Device Description", u"设备说明"},
};

const NameRow kTypeNames[] = {
    {u"服务器", u"伺服器", u"Server"},
    {u"存储设备", u"儲存設備", u"Storage"},
    {u"网络设备", u"網路設備", u"Network Equipment"},
    {u"安全设备", u"安全設備", u"Security Equipment"},
    {u"小型机", u"小型機", u"Minicomputer"},
    {u"台式机", u"桌上型電腦", u"Desktop"},
    {u"其他设备", u"其他設備", u"Other Equipment"},
};

const AliasRow kTypeAliases[] = {
    {u"服務器", u"服务器"},       {u"存儲設備", u"存储设备"}, {u"網絡設備", u"网络设备"},
    {u"台式機", u"台式机"},       {u"Servers", u"服务器"},    {u"Storage Equipment", u"存储设备"},
    {u"Network", u"网络设备"},    {u"Security", u"安全设备"}, {u"Desktop PC", u"台式机"},
    {u"Other", u"其他设备"},
};

// sheetName picks a row by static_cast<int>(role), so the rows' order matters.
const NameRow kSheetNames[] = {
    {u"设备列表", u"設備清單", u"Device List"},
    {u"机柜图", u"機櫃圖", u"Rack Diagram"},
    {u"设备明细", u"設備明細", u"Equipment Details"},
};

// Matched through aliasKey, so spelling variants in case, spacing, underscores or hyphens need no
// entry of their own.
const char16_t* const kEquipmentSheetNames[] = {u"设备列表", u"設備清單", u"Device List",
                                               u"設備列表", u"Equipment List", u"Devices"};

// Alias key -> the row of the canonical name it stands for.
using AliasMap = std::unordered_map<Text, const NameRow*>;

template <std::size_t N, std::size_t M>
AliasMap* buildAliasMap(const NameRow (&names)[N], const AliasRow (&aliases)[M]) {
  // emplace keeps the first entry for a key, so if two forms fold to the same key, the earlier row
  // wins. The map is never deleted, so the references returned by headerMap and typeMap stay
  // valid.
  auto* map = new AliasMap();
  for (const auto& row : names) {
    map->emplace(aliasKey(row.key), &row);
    map->emplace(aliasKey(row.zhTW), &row);
    map->emplace(aliasKey(row.en), &row);
  }
  // Each alias scans every name row, which is fine for tables this small.
  for (const auto& a : aliases)
    for (const auto& row : names)
      if (TextView(row.key) == a.key) map->emplace(aliasKey(a.alias), &row);
  return map;
}

const AliasMap& headerMap() {
  // A function-local static is built on the first call, and C++ makes that start-up thread-safe.
  static const AliasMap* m = buildAliasMap(kHeaderNames, kHeaderAliases);
  return *m;
}
const AliasMap& typeMap() {
  static const AliasMap* m = buildAliasMap(kTypeNames, kTypeAliases);
  return *m;
}

const NameRow* lookup(const AliasMap& map, TextView value) {
  auto it = map.find(aliasKey(value));
  return it == map.end() ? nullptr : it->second;
}

// ZhCN and any other value give the key itself.
const char16_t* nameIn(const NameRow& row, Language lang) {
  switch (lang) {
    case Language::ZhTW: return row.zhTW;
    case Language::En: return row.en;
    default: return row.key;
  }
}

}  // namespace

// For example, "Serial_No." drops the underscore and becomes "serialno.", and "Start U Position"
// becomes "startuposition".
Text aliasKey(TextView value) {
  Text stripped;
  stripped.reserve(value.size());
  for (char16_t c : value)
    if (!isWhiteSpace(c) && c != u'_' && c != u'-') stripped.push_back(c);
  return toLowerFull(stripped);
}

Text canonicalHeader(TextView value) {
  if (const NameRow* row = lookup(headerMap(), value)) return row->key;
  // An unknown header goes through removeWhiteSpace rather than aliasKey, so its case, underscores
  // and hyphens are kept.
  return removeWhiteSpace(value);
}

std::optional<Text> knownHeaderName(TextView value, Language lang) {
  if (const NameRow* row = lookup(headerMap(), value)) return Text(nameIn(*row, lang));
  return std::nullopt;
}

Text displayHeader(TextView value, Language lang) {
  auto name = knownHeaderName(value, lang);
  return name ? *name : Text(value);
}

Text sheetName(SheetRole role, Language lang) { return nameIn(kSheetNames[static_cast<int>(role)], lang); }

bool isEquipmentSheetName(TextView name) {
  static const auto* keys = [] {
    auto* v = new std::vector<Text>();
    for (const char16_t* n : kEquipmentSheetNames) v->push_back(aliasKey(n));
    return v;
  }();
  Text key = aliasKey(name);
  // A name made only of spaces, underscores or hyphens folds to empty and matches no sheet.
  if (key.empty()) return false;
  for (const auto& k : *keys)
    if (k == key) return true;
  return false;
}

std::optional<Text> builtinType(TextView value) {
  if (const NameRow* row = lookup(typeMap(), value)) return Text(row->key);
  return std::nullopt;
}

Text canonicalType(TextView value) {
  auto key = builtinType(value);
  // An unknown type is kept exactly as written, unlike an unknown header.
  return key ? *key : Text(value);
}

std::optional<Text> knownTypeName(TextView value, Language lang) {
  if (const NameRow* row = lookup(typeMap(), value)) return Text(nameIn(*row, lang));
  return std::nullopt;
}

Text displayType(TextView value, Language lang) {
  auto name = knownTypeName(value, lang);
  return name ? *name : Text(value);
}

}  // namespace qv
