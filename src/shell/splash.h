// The splash: a small native window with the program's mark, shown while the main window's
// page starts. It draws itself with cairo, so it costs no web process of its own.
#pragma once

namespace velk::shell {

void open_splash();
void close_splash();
bool splash_open();

}  // namespace velk::shell
