#pragma once

#include "assets/asset_table.h"

namespace velk {

// Starts the program: configuration, windows, commands, and the event loop.
int run_app(int argc, char** argv, assets::AssetTableDescriptor assets);

}  // namespace velk
