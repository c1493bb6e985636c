/*
 * Answers desktop questions for this system: the profiles folder from the home folder, the login
 * name from the password database, local versus network file systems from statfs, version values
 * from the program's own embedded text resource, and file associations as a shared-mime-info XML
 * package plus a hidden desktop entry under the XDG data folder. FileAssociationExists looks for
 * the same glob form that RegisterFileAssociation writes.
 */
#include "platform/shell/ShellFolders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/kernel/Paths.h"
#include "platform/kernel/Resources.h"
#include "platform/rtl/SysUtils.h"

namespace fs = std::filesystem;

WideString UserProfilesFolder() {
  WideString home = HomeFolder();
  while (home.size() > 1 && home.back() == u'/') home.pop_back();
  const auto cut = home.find_last_of(u'/');
  return cut == WideString::npos || cut == 0 ? WideString(u"/") : home.substr(0, cut + 1);
}

WideString LogonUserName() {
  struct passwd pw;
  struct passwd* found = nullptr;
  // The password database is asked first; USER is the fallback when that fails or has no entry,
  // and the name is empty when neither gives one.
  char buffer[4096];
  if (::getpwuid_r(::getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found)
    return UTF8ToWide(pw.pw_name);
  if (const char* user = std::getenv("USER")) return UTF8ToWide(user);
  return {};
}

bool IsLocalFileSystemPath(const WideString& path) {
  struct statfs st;
  if (path.empty() || ::statfs(ToNativePath(path).c_str(), &st) != 0) return false;
  // Magic numbers of the network file systems (statfs(2)).
  switch (static_cast<unsigned long>(st.f_type)) {
    case 0x6969:      // NFS
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x517B:      // SMB
    case 0x564C:      // NCP
    case 0x6B414653:  // AFS
    case 0x00C36400:  // CEPH
    case 0x65735546:  // FUSE (sshfs and friends)
      return false;
    default:
      return true;
  }
}

bool QueryFileVersionValue(const WideString& fileName, const WideString& query, WideString& value) {
  // Only the running program's record can be read, so any other file answers false before
  // resources are touched.
  if (!SamePath(ExpandPath(fileName), ProgramFileName())) return false;
  HRSRC res = FindResourceW(nullptr, MAKEINTRESOURCEW(1), RT_VERSION);
  if (!res) return false;
  HGLOBAL data = LoadResource(nullptr, res);
  const char* bytes = static_cast<const char*>(LockResource(data));
  if (!bytes) return false;
  std::istringstream in(std::string(bytes, SizeofResource(nullptr, res)));
  std::string line;
  const std::string want = WideToUTF8(query);
  while (std::getline(in, line)) {
    // Drops the CR of CRLF lines; the first line whose text before '=' matches the query,
    // case-insensitively or byte for byte, gives the text after that first '='.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (AnsiSameText(UTF8ToWide(line.substr(0, eq)), query) || line.substr(0, eq) == want) {
      value = UTF8ToWide(line.substr(eq + 1));
      return true;
    }
  }
  return false;
}

namespace {

fs::path xdgDataHome() {
  if (const char* v = std::getenv("XDG_DATA_HOME"); v && *v) return v;
  return fs::path(WideToUTF8(HomeFolder())) / ".local/share";
}

// A desktop entry's Exec argument in double quotes, with the characters the format
// reserves inside quotes escaped.
std::string execQuote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    // Two backslash characters, because the file's string escaping turns them into the one
    // backslash the Exec quoting rule needs; '%' is doubled instead, since a single one would
    // start a field code.
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += "\\\\";
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

}  // namespace

bool FileAssociationExists(const WideString& ext) {
  const fs::path packages = xdgDataHome() / "mime/packages";
  const std::string glob = "pattern=\"*" + WideToUTF8(LowerCase(ext)) + "\"";
  std::error_code ec;
  // A missing folder sets ec and the loop never runs, so the answer is false; both sides are
  // lowercased, so ".RWP" and ".rwp" find the same glob.
  for (const auto& entry : fs::directory_iterator(packages, ec)) {
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    if (LowerCase(text.str()).find(glob) != std::string::npos) return true;
  }
  return false;
}

bool RegisterFileAssociation(const WideString& ext, const WideString& progId, const WideString& program) {
  const fs::path data = xdgDataHome();
  std::error_code ec;
  fs::create_directories(data / "mime/packages", ec);
  fs::create_directories(data / "applications", ec);
  const std::string id = WideToUTF8(progId);
  // With progId "RLW.ProjectFile" and ext ".RWP" this gives "application/x-rlw.projectfile" and
  // the glob "*.rwp"; the file names keep progId's case.
  const std::string mime = "application/x-" + WideToUTF8(LowerCase(progId));
  const std::string pattern = "*" + WideToUTF8(LowerCase(ext));
  const std::string types =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
      "  <mime-type type=\"" +
      EscapeMarkupText(mime) +
      "\">\n"
      "    <comment>" +
      EscapeMarkupText(id) +
      "</comment>\n"
      "    <glob pattern=\"" +
      EscapeMarkupText(pattern) +
      "\"/>\n"
      "  </mime-type>\n"
      "</mime-info>\n";
  const std::string entry = "[Desktop Entry]\nType=Application\nName=" + id +
                            "\nExec=" + execQuote(WideToUTF8(program)) + " %f\nMimeType=" + mime +
                            ";\nNoDisplay=true\n";
  // The desktop entry is written only after the MIME package was written.
  return WriteFileAtomic((data / "mime/packages" / (id + ".xml")).string(), types, 0644) &&
         WriteFileAtomic((data / "applications" / (id + ".desktop")).string(), entry, 0644);
}

WideString FlashPlayerTrustFolder() {
  return HomeFolder() + u".macromedia/Flash_Player/#Security/FlashPlayerTrust/";
}
