// Kept apart from the control tests: the process recorder's header and the window
// headers both define the show-window constants.
#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "platform/testkit/ProcessRecorder.h"
#include "project/GlobalServices.h"

TEST(GlobalServices, OpenURLOnlyOpensWebAndMailAddresses) {
  testkit::ProcessRecorder recorder;
  EXPECT_TRUE(OpenURL(u"https://example.org/a b"));
  EXPECT_TRUE(OpenURL(u"mailto:someone@example.org"));
  EXPECT_FALSE(OpenURL(u"file:///etc/passwd"));
  EXPECT_FALSE(OpenURL(u"/usr/bin/xterm"));
  EXPECT_FALSE(OpenURL(u"javascript:alert(1)"));
  const auto launches = recorder.Launches();
  ASSERT_EQ(launches.size(), 2u);
  EXPECT_EQ(launches[0].args.back(), u"https://example.org/a b");  // one argument, no shell
}
