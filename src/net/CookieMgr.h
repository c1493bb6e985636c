// The process-wide cookie store of the HTTP clients: keeps what servers set with
// "Set-Cookie" (in memory only) and builds the "Cookie" header of each request, from any
// thread. Domains and paths are matched as browsers do, so a host can neither set cookies
// for a foreign domain nor read another host's cookies.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "net/C32Func.h"
#include "platform/rtl/UString.h"
#include "vcl/System.h"

class TCookie : public TObject {
 public:
  TCookie() = default;
  void AssignTo(TCookie& Other) const;

  WideString Name;
  WideString Value;
  WideString Domain;
  WideString Path;
  TDateTime Expires = -1;  // -1: a session cookie
  bool Secure = false;
  // Set without a domain attribute: sent back only to the very host that set it.
  bool HostOnly = true;
};

// The cookies of one domain, in the order they were added.
class TCookieCollection : public TObject {
 public:
  TCookie* FindCookie(const WideString& Name) const;
  TCookie* AddCookie(const WideString& Domain, const WideString& Name);
  void Delete(size_t Index) { items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(Index)); }
  size_t Count() const { return items_.size(); }
  TCookie* operator[](size_t Index) const { return items_[Index].get(); }

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::vector<std::unique_ptr<TCookie>> items_;
};

class TCookieManager : public TObject {
 public:
  TCookieManager() = default;
  ~TCookieManager() override;

  TCookieCollection* FindDomain(const WideString& Domain);
  TCookie* FindOrAddCookie(const WideString& Domain, const WideString& Name);
  // Host is the request's Host header value (a port after ":" is ignored). False when
  // the cookie is refused: no name, too long a value, or a domain the host may not set.
  bool SetCookie(const WideString& Host, const WideString& SetCookieText);
  // "name=value; name2=value2" for a request to Host and Path; Secure cookies only when
  // the request goes over https.
  void GetCookieHeader(const WideString& Host, const WideString& Path, WideString& Header,
                       bool Https = false);
  void DeleteExpired();
  void Clear();

  static constexpr size_t kMaxValueLength = 4096;

 private:
  // Domains in lower case, sorted; the lock lets SetCookie call FindOrAddCookie.
  std::map<WideString, std::unique_ptr<TCookieCollection>> domains_;
  std::recursive_mutex lock_;
};

TCookieManager* GetCookieManager();
