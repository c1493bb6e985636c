// The cookie store: which hosts and paths get a cookie back, and which cookies a host
// may not set.
#include <gtest/gtest.h>

#include "net/CookieMgr.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Returns the Cookie header the store builds for this host, path and scheme; an empty string means
// no stored cookie matched the request.
WideString header(const WideString& host, const WideString& path, bool https = false) {
  WideString h;
  GetCookieManager()->GetCookieHeader(host, path, h, https);
  return h;
}

}  // namespace

// Each case empties the store, lets setBy set one cookie, checks whether it was stored, then asks
// for the header another request would carry. A cookie can be stored and still be withheld: the
// Secure cookie is stored but comes back only when https is true, and the cookie that expired in
// 2004 is accepted but dropped on lookup.
TEST(CookieMgrTest, MatchingTable) {
  struct Case {
    const char* name;
    const char16_t* setBy;
    const char16_t* setCookie;
    bool stored;
    const char16_t* host;
    const char16_t* path;
    bool https;
    const char16_t* expected;
  } cases[] = {
      {"host-only to the same host", u"example.com", u"a=1; path=/; expires=Fri, 01 Jan 2100 00:00:00 GMT",
       true, u"example.com", u"/any/where", false, u"a=1"},
      {"host-only not to a sub-host", u"example.com", u"a=1", true, u"www.example.com", u"/", false, u""},
      {"not to the parent domain", u"www.example.com", u"a=1", true, u"example.com", u"/", false, u""},
      {"port ignored", u"example.com:8080", u"a=1", true, u"example.com", u"/", false, u"a=1"},
      {"domain attribute covers sub-hosts", u"www.example.com", u"a=1; domain=.example.com; path=/app", true,
       u"img.example.com", u"/app/x", false, u"a=1"},
      {"path boundary", u"www.example.com", u"a=1; domain=example.com; path=/app", true, u"www.example.com",
       u"/application", false, u""},
      {"other path", u"www.example.com", u"a=1; domain=example.com; path=/app", true, u"www.example.com",
       u"/other", false, u""},
      {"foreign domain refused", u"evil.com", u"a=1; domain=example.com", false, u"example.com", u"/", false,
       u""},
      {"suffix is not a domain", u"badexample.com", u"a=1; domain=badexample.com", true, u"example.com", u"/",
       false, u""},
      {"substring host gets nothing", u"example.com", u"a=1", true, u"example.com.evil.org", u"/", false,
       u""},
      {"top-level domain refused", u"a.com", u"a=1; domain=com", false, u"b.com", u"/", false, u""},
      {"secure only over https", u"example.com", u"a=1; Secure", true, u"example.com", u"/", false, u""},
      {"secure over https", u"example.com", u"a=1; Secure", true, u"example.com", u"/", true, u"a=1"},
      {"encoding", u"example.com", u"my name=x y=z", true, u"example.com", u"/", false, u"my+name=x+y%3dz"},
      {"expired is dropped", u"example.com", u"a=1; expires=Thu, 01 Jan 2004 00:00:00 GMT", true,
       u"example.com", u"/", false, u""},
      {"no name refused", u"example.com", u"=1", false, u"example.com", u"/", false, u""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Clearing first keeps a cookie stored by one case from showing up in the next case's header.
    GetCookieManager()->Clear();
    EXPECT_EQ(GetCookieManager()->SetCookie(tc.setBy, tc.setCookie), tc.stored);
    // In the encoding case, spaces become + and the = inside the value becomes %3d, so my name=x
    // y=z comes back as my+name=x+y%3dz.
    EXPECT_EQ(header(tc.host, tc.path, tc.https), tc.expected);
  }
}

// Names match regardless of case: B=3 replaces b=1 in b's place, so the header keeps the order in
// which names were first set, b then a, with b's new value.
TEST(CookieMgrTest, SameNameReplacesAndOrderIsKept) {
  auto* m = GetCookieManager();
  m->Clear();
  m->SetCookie(u"example.com", u"b=1");
  m->SetCookie(u"example.com", u"a=2");
  m->SetCookie(u"example.com", u"B=3");
  EXPECT_EQ(header(u"example.com", u"/"), u"b=3; a=2");
  // A value one character longer than kMaxValueLength is refused outright, and SetCookie reports
  // it.
  EXPECT_FALSE(m->SetCookie(u"example.com", u"big=" + WideString(TCookieManager::kMaxValueLength + 1, u'x')));
}
