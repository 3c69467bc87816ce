// Without a GPU render node the program paints in software: WebKit without compositing, and
// neither GTK nor WebKit's UI process loads the software GL at start (GTK's GLX visual probe
// and WebKit's check of the DMA-BUF renderer each cost tens of milliseconds before the page
// can start). Variables the user or the session set stay as they are.
#pragma once

namespace velk::framework {

struct SoftwareRenderingPlan {
  bool set_gdk_gl_disable = false;       // GDK_GL=disable, taken back once GTK has started
  bool set_dmabuf_renderer_off = false;  // WEBKIT_DISABLE_DMABUF_RENDERER=1
};

SoftwareRenderingPlan plan_software_rendering(bool gpu_render_node, bool gdk_gl_set, bool dmabuf_renderer_set);

// Whether /dev/dri holds a render node (answered once).
bool gpu_render_node_present();

// Carries out the plan. Call before GTK starts and before any thread.
void follow_rendering_device();

// GTK read GDK_GL when it started: the programs the user opens from here do not inherit it.
void after_toolkit_started();

}  // namespace velk::framework
