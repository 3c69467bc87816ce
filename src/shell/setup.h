// Start-up of the shell: the set-up step that runs once the main window exists, and the
// hand-over of a later launch's arguments.
#pragma once

#include "framework/framework.h"

namespace velk::shell {

void setup(const framework::LaunchRequest& launch);
void on_second_instance(const framework::LaunchRequest& launch);

// Unminimizes, shows and focuses the main window and closes the splash.
void activate_main_window();

}  // namespace velk::shell
