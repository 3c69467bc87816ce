// The asset table compiled into the program (generated at build time; linked into the
// program only, never into the unit tests, which build their own tables).
#pragma once

#include "assets/asset_table.h"

namespace velk::assets {
AssetTableDescriptor embedded_asset_table();
}
