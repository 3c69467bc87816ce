/*
 * Hands the command line and the embedded asset table to run_app.
 */
#include "assets/embedded_assets.h"
#include "shell/run_app.h"

int main(int argc, char** argv) {
  return velk::run_app(argc, argv, velk::assets::embedded_asset_table());
}
