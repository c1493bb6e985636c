/*
 * Checks that ShellExecuteW opens only http, https and mailto targets, recording launches instead
 * of running them. It also checks that a process started while the recorder is active reports the
 * exit code set on it.
 */
#include <gtest/gtest.h>

#include "platform/kernel/Process.h"
#include "platform/testkit/ProcessRecorder.h"

TEST(ShellExecute, OpensOnlyWebAndMailAddresses) {
  testkit::ProcessRecorder recorder;
  struct Case {
    const char16_t* target;
    bool opens;
  } cases[] = {
      {u"https://example.org/a?b=c", true},  {u"http://example.org", true},
      {u"mailto:someone@example.org", true}, {u"file:///etc/passwd", false},
      {u"javascript:alert(1)", false},       {u"smb://host/share", false},
  };
  for (const auto& c : cases) {
    const auto r =
        reinterpret_cast<std::uintptr_t>(ShellExecuteW(nullptr, u"open", c.target, nullptr, nullptr, 1));
    // ShellExecuteW reports success with a value above 32 and smaller values are error codes.
    EXPECT_EQ(r > 32, c.opens) << WideToUTF8(c.target);
  }
  const auto launches = recorder.Launches();
  // Only the three web and mail targets are launched; the refused schemes leave no launch behind.
  ASSERT_EQ(launches.size(), 3u);
  EXPECT_EQ(launches[0].args, (std::vector<WideString>{u"xdg-open", u"https://example.org/a?b=c"}));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(
                ShellExecuteW(nullptr, u"open", u"/no/such/file", nullptr, nullptr, 1)),
            SE_ERR_FNF);
  recorder.SetExitCode(5);
  HANDLE h = StartProcess(u"/bin/prog", {u"prog", u"x"}, u"/tmp", nullptr);
  DWORD code = 0;
  // Under the recorder the process handle is already signalled, so a zero timeout returns at once
  // with exit code 5.
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
  GetExitCodeProcess(h, &code);
  EXPECT_EQ(code, 5u);
  CloseHandle(h);
}
