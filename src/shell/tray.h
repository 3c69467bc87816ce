// The tray icon, a StatusNotifierItem on the session bus, and its menu, exported through the
// dbusmenu libraries loaded at run time: no tray, and no failure, where the libraries or the
// session bus are missing.
#pragma once

namespace velk::shell {

// Builds the menu ("显示 Velk", "快速捕获", "退出") and the icon. False when the menu could
// not be made (start-up then fails); a missing session bus or menu library only means no tray icon.
bool build_tray();

}  // namespace velk::shell
