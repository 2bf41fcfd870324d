// The table of this build's embedded files, generated from the built pages.
#pragma once

#include "config/asset_table.h"

namespace qv {
AssetTable embeddedAssetTable();
}
