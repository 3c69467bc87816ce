/*
 * Checks that, without a GPU, each of the two software rendering settings is planned on its own: a
 * value the user already set holds back that setting and leaves the other in place, and with a GPU
 * neither is planned.
 */
#include <gtest/gtest.h>

#include "framework/software_rendering.h"

namespace velk::framework {
namespace {

TEST(SoftwareRendering, OnlyWithoutAGpuAndNeverOverAUsersChoice) {
  struct Case {
    const char* name;
    bool gpu, gdk_gl_set, dmabuf_set;
    bool want_gdk_gl, want_dmabuf;
  };
  const Case cases[] = {
      {"GPU render node", true, false, false, false, false},
      {"no GPU", false, false, false, true, true},
      {"no GPU, GDK_GL chosen", false, true, false, false, true},
      {"no GPU, renderer chosen", false, false, true, true, false},
  };
  for (const auto& c : cases) {
    auto plan = plan_software_rendering(c.gpu, c.gdk_gl_set, c.dmabuf_set);
    EXPECT_EQ(plan.set_gdk_gl_disable, c.want_gdk_gl) << c.name;
    EXPECT_EQ(plan.set_dmabuf_renderer_off, c.want_dmabuf) << c.name;
  }
}

}  // namespace
}  // namespace velk::framework
