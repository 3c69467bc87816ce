/*
 * Looks for a render node, plans which environment variables to set, and sets them.
 * gdk_gl_set_here carries from follow_rendering_device to the later after_toolkit_started whether
 * GDK_GL was set here and may be removed.
 */
#include "framework/software_rendering.h"

#include <cstdlib>
#include <filesystem>

namespace velk::framework {

namespace {
bool gdk_gl_set_here = false;
}

SoftwareRenderingPlan plan_software_rendering(bool gpu_render_node, bool gdk_gl_set, bool dmabuf_renderer_set) {
  if (gpu_render_node) return {};
  // With no render node and GDK_GL already set, only the DMA-BUF variable is planned.
  return {.set_gdk_gl_disable = !gdk_gl_set, .set_dmabuf_renderer_off = !dmabuf_renderer_set};
}

bool gpu_render_node_present() {
  static const bool present = [] {
    std::error_code error;
    // With the error code, a missing /dev/dri gives an empty loop instead of an exception, and so
    // the answer false.
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error))
      if (entry.path().filename().string().starts_with("renderD")) return true;
    return false;
  }();
  return present;
}

void follow_rendering_device() {
  auto plan = plan_software_rendering(gpu_render_node_present(), std::getenv("GDK_GL") != nullptr,
                                      std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER") != nullptr);
  if (plan.set_gdk_gl_disable) {
    setenv("GDK_GL", "disable", 1);
    gdk_gl_set_here = true;
  }
  if (plan.set_dmabuf_renderer_off) setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
}

void after_toolkit_started() {
  if (gdk_gl_set_here) unsetenv("GDK_GL");
  gdk_gl_set_here = false;
}

}  // namespace velk::framework
