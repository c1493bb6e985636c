#include "net/SSLInterface.h"

#include <dlfcn.h>
#include <unistd.h>

#include <csignal>
#include <mutex>

namespace {

std::mutex& loadLock() {
  static std::mutex lock;
  return lock;
}

std::string& libraryName() {
  static std::string name = "libLockweave.so";
  return name;
}

// The folder of the running program, where the suite's libraries sit.
std::string programFolder() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return {};
  std::string path(buf, static_cast<size_t>(n));
  auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void* openLibrary(const std::string& name) {
  if (name.find('/') == std::string::npos) {
    // Beside the program first, so an installed copy elsewhere never shadows ours.
    if (void* h = dlopen((programFolder() + name).c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
  }
  return dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
}

struct Unloader {
  ~Unloader() { UnloadSSLInterface(SSLInterface()); }
};

}  // namespace

TSSLInterface& SSLInterface() {
  static TSSLInterface intf;
  static Unloader unloader;
  return intf;
}

void SetSSLLibraryName(const std::string& name) {
  std::lock_guard<std::mutex> guard(loadLock());
  libraryName() = name;
}

const TLockweaveTable* LoadSSLInterface(TSSLInterface& Intf) {
  std::lock_guard<std::mutex> guard(loadLock());
  if (Intf.Module != nullptr) return Intf.Filled ? &Intf.Table : nullptr;
  Intf.Module = openLibrary(libraryName());
  if (Intf.Module == nullptr) return nullptr;
  Intf.CreateEntry = reinterpret_cast<TCreateSSLInterface>(dlsym(Intf.Module, "CreateSSLInterface"));
  if (Intf.CreateEntry == nullptr) return nullptr;
  Intf.Filled = Intf.CreateEntry(&Intf.Table) != nullptr;
  if (Intf.Filled) {
    // A TLS write to a peer that has gone must fail, not kill the program with SIGPIPE;
    // the engine writes through the plain socket calls, which cannot be told so per call.
    struct sigaction old {};
    if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) signal(SIGPIPE, SIG_IGN);
  }
  return Intf.Filled ? &Intf.Table : nullptr;
}

int InitSSLInterface(TSSLInterface& Intf) {
  const TLockweaveTable* table = LoadSSLInterface(Intf);
  if (table == nullptr || table->Init == nullptr) return 0;
  return table->Init();
}

void UnloadSSLInterface(TSSLInterface& Intf) {
  std::lock_guard<std::mutex> guard(loadLock());
  if (Intf.Module != nullptr) dlclose(Intf.Module);
  Intf.Module = nullptr;
  Intf.CreateEntry = nullptr;
  Intf.Table = TLockweaveTable{};
  Intf.Filled = false;
}
