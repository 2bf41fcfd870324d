// Column, sheet and device-type names: one canonical key each (the Simplified
// Chinese name), a display name per language, and matching of outside texts
// through an alias key that ignores white space, "_", "-" and letter case.
#pragma once

#include <optional>

#include "foundation/text.h"
#include "inventory/languages.h"

namespace qv {

enum class SheetRole { Equipment, Diagram, Details };

// White space, "_" and "-" removed, then full Unicode lower case.
Text aliasKey(TextView value);

// The canonical column key, or the text with every white-space character removed.
Text canonicalHeader(TextView value);
// The display name of a known column; nullopt when the value names none, in
// which case callers show the value exactly as given.
std::optional<Text> knownHeaderName(TextView value, Language lang);
Text displayHeader(TextView value, Language lang);

Text sheetName(SheetRole role, Language lang);
// Whether a worksheet name is one of the accepted inventory sheet names.
bool isEquipmentSheetName(TextView name);

// The canonical key of a built-in type, nullopt when the value names none.
std::optional<Text> builtinType(TextView value);
Text canonicalType(TextView value);
std::optional<Text> knownTypeName(TextView value, Language lang);
Text displayType(TextView value, Language lang);

}  // namespace qv
