// The session's time zone (sim/model/time_zone.h), in force while the plug-in runs and
// no longer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/zema_platform.h"
#include "tests/support/test_support.h"

// The session's time zone holds while a run is on; before and after, the process keeps
// the TZ it had, or none.
TEST(time_zone, the_sessions_time_zone_is_put_back_when_the_run_ends) {
  const char* before = std::getenv("TZ");
  const std::string saved = before ? before : "";
  for (const char* outside : {"UTC0", "EST5EDT", static_cast<const char*>(nullptr)}) {
    if (outside)
      setenv("TZ", outside, 1);
    else
      unsetenv("TZ");
    {
      test::HostedRun run(test::session_json({{"clock", {{"start", "2005-03-07T22:30:00Z"}, {"tz", "MSK-3"}}}}));
      ASSERT_NE(std::getenv("TZ"), nullptr);
      EXPECT_STREQ(std::getenv("TZ"), "MSK-3");
      time_t now = zema_time(nullptr);
      EXPECT_EQ(zema_localtime(&now)->tm_hour, 1);
      run.finish();
      if (outside)
        EXPECT_STREQ(std::getenv("TZ"), outside);
      else
        EXPECT_EQ(std::getenv("TZ"), nullptr);
    }
    if (outside)
      EXPECT_STREQ(std::getenv("TZ"), outside);
    else
      EXPECT_EQ(std::getenv("TZ"), nullptr);
  }
  if (before)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}
