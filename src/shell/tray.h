// The tray icon and its menu, through the indicator library loaded at run time: no tray,
// and no failure, where the library or an indicator host is missing.
#pragma once

namespace velk::shell {

// Builds the menu ("显示 Velk", "快速捕获", "退出") and the icon. False when the menu could
// not be made (start-up then fails); a missing indicator only means no tray icon.
bool build_tray();

}  // namespace velk::shell
