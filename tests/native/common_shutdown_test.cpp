// The shutdown hooks run once, later subsystems first; a hook registered afterwards runs at once.
#include <gtest/gtest.h>

#include <string>

#include "common/shutdown.h"

TEST(ShutdownHooks, RunOnceInReverseOrder) {
  std::string ran;
  velk::common::on_shutdown("pools", [&] { ran += "pools;"; });
  velk::common::on_shutdown("requests", [&] { ran += "requests;"; });
  velk::common::on_shutdown("scans", [&] { ran += "scans;"; });
  EXPECT_FALSE(velk::common::shutting_down());
  velk::common::run_shutdown_hooks();
  EXPECT_EQ(ran, "scans;requests;pools;");
  EXPECT_TRUE(velk::common::shutting_down());
  velk::common::run_shutdown_hooks();
  EXPECT_EQ(ran, "scans;requests;pools;");
  velk::common::on_shutdown("late", [&] { ran += "late;"; });
  EXPECT_EQ(ran, "scans;requests;pools;late;");
}
