/*
 * Keeps cookies per lower-cased domain in a sorted map of TCookieCollection, each owning its
 * TCookie objects. SetCookie parses a Set-Cookie text, checks the name, the value's length and any
 * Domain attribute against the request host, and stores the result through FindOrAddCookie.
 * GetCookieHeader first drops expired cookies, then walks each domain the host matches and joins
 * the URL-encoded name=value pairs of the cookies that pass the host-only, secure and path checks.
 * Every touch of the map happens under one recursive mutex, so locked methods can call one
 * another; GetCookieManager hands out the single shared manager.
 */
#include "net/CookieMgr.h"

#include <cstdio>

#include "platform/rtl/SysUtils.h"

namespace {

// Only A-Z change.
WideString lower(WideString s) {
  for (auto& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return s;
}

WideString trimmed(const WideString& s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] <= u' ') ++b;
  while (e > b && s[e - 1] <= u' ') --e;
  return s.substr(b, e - b);
}

bool endsWith(const WideString& s, const WideString& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The host name of a Host header value, without port (and without brackets of an IPv6
// address), in lower case.
WideString hostName(const WideString& Host) {
  // "[::1]:8080" gives "::1" and "Example.COM:80" gives "example.com"; a bracket never closed
  // leaves the text whole.
  WideString h = lower(trimmed(Host));
  if (!h.empty() && h[0] == u'[') {
    auto close = h.find(u']');
    return close == WideString::npos ? h : h.substr(1, close - 1);
  }
  auto colon = h.find(u':');
  return colon == WideString::npos ? h : h.substr(0, colon);
}

bool isIpAddress(const WideString& h) {
  if (h.find(u':') != WideString::npos) return true;
  for (char16_t c : h)
    if (!(c == u'.' || (c >= u'0' && c <= u'9'))) return false;
  return !h.empty();
}

// Domain matching: the host itself, or a name inside the domain ("a.example.com" in
// "example.com"); never for an address, and never a bare suffix ("badexample.com").
bool domainMatch(const WideString& Host, const WideString& Domain) {
  if (Host == Domain) return true;
  return !isIpAddress(Host) && endsWith(Host, u"." + Domain);
}

// A cookie path covers the request path when it is a prefix ending at a "/" boundary.
bool pathMatch(const WideString& RequestPath, const WideString& CookiePath) {
  // "/docs" covers "/docs", "/docs/a" and "/docs?x", but not "/docsx".
  if (CookiePath.empty() || CookiePath == u"/") return true;
  if (RequestPath.compare(0, CookiePath.size(), CookiePath) != 0) return false;
  return RequestPath.size() == CookiePath.size() || CookiePath.back() == u'/' ||
         RequestPath[CookiePath.size()] == u'/' || RequestPath[CookiePath.size()] == u'?';
}

AnsiString urlEncode(const WideString& Text) {
  static const char kHex[] = "0123456789abcdef";
  AnsiString out;
  // Works on UTF-8 bytes: letters, digits and "!$'()*-.@_" stay, a blank becomes "+", and any
  // other byte becomes lower-case %xx, so "é" gives "%c3%a9".
  for (unsigned char c : WideToUTF8(Text)) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        std::string_view("!$'()*-.@_").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Empty pieces are kept: "a;;b" gives "a", "", "b", and an empty text gives one empty item, so
// SetCookie's items[0] always exists.
std::vector<WideString> splitAt(const WideString& Text, char16_t Sep) {
  std::vector<WideString> items;
  size_t start = 0;
  for (;;) {
    auto at = Text.find(Sep, start);
    items.push_back(Text.substr(start, at == WideString::npos ? WideString::npos : at - start));
    if (at == WideString::npos) return items;
    start = at + 1;
  }
}

}  // namespace

void TCookie::AssignTo(TCookie& Other) const {
  Other.Name = Name;
  Other.Value = Value;
  Other.Domain = Domain;
  Other.Path = Path;
  Other.Expires = Expires;
  Other.Secure = Secure;
  Other.HostOnly = HostOnly;
}

TCookie* TCookieCollection::FindCookie(const WideString& Name) const {
  // The first name equal when both are lower-cased wins.
  WideString want = lower(Name);
  for (const auto& c : items_)
    if (lower(c->Name) == want) return c.get();
  return nullptr;
}

TCookie* TCookieCollection::AddCookie(const WideString& Domain, const WideString& Name) {
  items_.push_back(std::make_unique<TCookie>());
  items_.back()->Domain = Domain;
  items_.back()->Name = Name;
  return items_.back().get();
}

TCookieManager::~TCookieManager() { Clear(); }

TCookieCollection* TCookieManager::FindDomain(const WideString& Domain) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto it = domains_.find(lower(Domain));
  return it == domains_.end() ? nullptr : it->second.get();
}

TCookie* TCookieManager::FindOrAddCookie(const WideString& Domain, const WideString& Name) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // operator[] makes an empty slot for a new key; the key is lower-cased, while the cookie keeps
  // the caller's spelling of Domain.
  auto& slot = domains_[lower(Domain)];
  if (!slot) slot = std::make_unique<TCookieCollection>();
  if (TCookie* c = slot->FindCookie(Name)) return c;
  return slot->AddCookie(Domain, Name);
}

bool TCookieManager::SetCookie(const WideString& Host, const WideString& SetCookieText) {
  if (SetCookieText.empty()) return false;
  std::vector<WideString> items = splitAt(SetCookieText, u';');
  // "id=7; Path=/" gives name "id" and value "7"; with no "=", the whole item is the name and the
  // value is empty.
  auto eq = items[0].find(u'=');
  WideString name = trimmed(items[0].substr(0, eq));
  WideString value = eq == WideString::npos ? WideString() : trimmed(items[0].substr(eq + 1));
  if (name.empty() || value.size() > kMaxValueLength) return false;
  const WideString host = hostName(Host);
  // An empty path covers every request path, and the host itself is the default domain.
  WideString domain = host, path, expires;
  bool secure = false, hostOnly = true;
  for (size_t i = 1; i < items.size(); ++i) {
    auto at = items[i].find(u'=');
    WideString attr = lower(trimmed(items[i].substr(0, at)));
    WideString v = at == WideString::npos ? WideString() : trimmed(items[i].substr(at + 1));
    if (attr == u"domain") {
      WideString d = lower(v);
      // ".example.com" becomes "example.com"; host "a.example.com" may set it, but a name without
      // a dot, such as "com", passes only when it is the host itself.
      if (!d.empty() && d[0] == u'.') d.erase(0, 1);
      if (d.empty()) continue;
      // A host may set cookies for itself or a domain it lies in, never for a foreign
      // domain or a bare top-level name.
      if (!domainMatch(host, d) || (d != host && d.find(u'.') == WideString::npos)) return false;
      domain = d;
      hostOnly = false;
    } else if (attr == u"path") {
      path = v;
    } else if (attr == u"expires") {
      expires = v;
    } else if (attr == u"secure") {
      secure = true;
    }
  }
  // FindOrAddCookie locks again, which the recursive mutex allows. An existing cookie of that name
  // is overwritten, and its Expires changes only when the text has an Expires attribute.
  std::lock_guard<std::recursive_mutex> guard(lock_);
  TCookie* c = FindOrAddCookie(domain, name);
  c->Value = value;
  c->Path = path;
  c->Secure = secure;
  c->HostOnly = hostOnly;
  // An unreadable date gives 0, which lies before Now, so DeleteExpired removes the cookie.
  if (!expires.empty()) c->Expires = InternetDateToLocalTime(expires);
  return true;
}

void TCookieManager::GetCookieHeader(const WideString& Host, const WideString& Path, WideString& Header,
                                     bool Https) {
  Header.clear();
  // Called before taking the lock; it takes the lock itself.
  DeleteExpired();
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const WideString host = hostName(Host);
  // Both paths are lower-cased, so path matching ignores ASCII case.
  const WideString path = lower(Path);
  AnsiString out;
  for (const auto& [domain, cookies] : domains_) {
    if (!domainMatch(host, domain)) continue;
    for (const auto& c : *cookies) {
      // A host-only cookie goes only to the exact host; one set with a domain also goes to names
      // inside that domain.
      if (c->HostOnly && host != domain) continue;
      if (c->Secure && !Https) continue;
      if (!pathMatch(path, lower(c->Path))) continue;
      out += urlEncode(c->Name) + "=" + urlEncode(c->Value) + "; ";
    }
  }
  while (!out.empty() && static_cast<unsigned char>(out.back()) < 33) out.pop_back();
  if (!out.empty() && out.back() == ';') out.pop_back();
  Header = UTF8ToWide(out);
}

void TCookieManager::DeleteExpired() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  TDateTime now = Now();
  for (auto& [domain, cookies] : domains_) {
    // Walking backwards keeps Delete from shifting the entries not yet visited; -1 marks a session
    // cookie, which is never removed here.
    for (size_t i = cookies->Count(); i-- > 0;) {
      TCookie* c = (*cookies)[i];
      if (c->Expires != -1 && c->Expires < now) cookies->Delete(i);
    }
  }
}

void TCookieManager::Clear() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  domains_.clear();
}

TCookieManager* GetCookieManager() {
  // Made on first use and kept until the program ends.
  static TCookieManager manager;
  return &manager;
}
