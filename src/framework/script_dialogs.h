// The page's alert() and confirm() shown as the desktop's own dialogs.
#pragma once

typedef struct _WebKitWebView WebKitWebView;

namespace velk::framework {

void attach_script_dialogs(WebKitWebView* view);

}  // namespace velk::framework
