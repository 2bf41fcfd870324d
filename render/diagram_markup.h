// The diagram as page markup: toolbar, grid of rack cards and legend, as one
// self-contained HTML text (no scripts, identifiers or handlers), so it can be
// inserted into any page with the application's style sheet or sent to
// another window as text.
#pragma once

#include "foundation/json.h"
#include "foundation/text.h"
#include "inventory/model.h"

namespace qv {

// The empty text when there is no inventory, whatever the settings; else
// the settings are checked (InputError with validateSettings' messages).
Text renderDiagram(const InventoryData* data, const Json& settings);
inline Text renderDiagram(const InventoryData& data, const Json& settings) { return renderDiagram(&data, settings); }

}  // namespace qv
