// QF_FlashPlayer: the stand-alone player at the start of every published executable.
// A published executable is this program, its own trailer, the movie and the movie's
// trailer; each trailer is the part's size + 4 (32-bit little-endian) and "RLWF". The
// program finds the movie through the last trailer of its own file and, until it can
// play movies itself, writes it next to itself as <program>.swf.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr char kMagic[4] = {'R', 'L', 'W', 'F'};
constexpr std::uint64_t kTrailer = 8;

std::string OwnPath() {
  std::vector<char> buf(4096);
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  return n > 0 ? std::string(buf.data(), static_cast<size_t>(n)) : std::string();
}

struct MovieSpan {
  std::uint64_t offset = 0, size = 0;
};

// Locates the movie from the last trailer; false when there is none or it does not fit.
bool FindMovie(std::ifstream& in, std::uint64_t fileSize, MovieSpan& span) {
  if (fileSize < kTrailer) return false;
  unsigned char t[kTrailer];
  in.seekg(static_cast<std::streamoff>(fileSize - kTrailer));
  if (!in.read(reinterpret_cast<char*>(t), kTrailer) || std::memcmp(t + 4, kMagic, 4) != 0) return false;
  const std::uint32_t value = t[0] | t[1] << 8 | t[2] << 16 | static_cast<std::uint32_t>(t[3]) << 24;
  if (value < 4 || value - 4 > fileSize - kTrailer) return false;
  span.size = value - 4;
  span.offset = fileSize - kTrailer - span.size;
  char sig[3] = {};
  in.seekg(static_cast<std::streamoff>(span.offset));
  // Only a movie is written out: a damaged file must not produce an arbitrary one.
  return in.read(sig, 3) && (std::memcmp(sig, "FWS", 3) == 0 || std::memcmp(sig, "CWS", 3) == 0);
}

bool CopySpan(std::ifstream& in, const MovieSpan& span, const std::string& target) {
  const std::string temp = target + ".part";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    std::vector<char> buf(1 << 16);
    in.seekg(static_cast<std::streamoff>(span.offset));
    for (std::uint64_t left = span.size; left > 0 && out;) {
      const auto n = static_cast<std::streamsize>(std::min<std::uint64_t>(left, buf.size()));
      if (!in.read(buf.data(), n)) break;
      out.write(buf.data(), n);
      left -= static_cast<std::uint64_t>(n);
    }
    out.flush();
    if (!in || !out) {
      std::filesystem::remove(temp);
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, target, ec);
  if (ec) std::filesystem::remove(temp);
  return !ec;
}

}  // namespace

int main() {
  const std::string self = OwnPath();
  std::ifstream in(self, std::ios::binary);
  if (self.empty() || !in) {
    std::fprintf(stderr, "QF_FlashPlayer: cannot read its own file\n");
    return 2;
  }
  in.seekg(0, std::ios::end);
  const auto fileSize = static_cast<std::uint64_t>(in.tellg());
  MovieSpan span;
  if (!FindMovie(in, fileSize, span)) {
    std::fprintf(stderr, "QF_FlashPlayer: no movie is attached to this player\n");
    return 1;
  }
  const std::string target = std::filesystem::path(self).replace_extension(".swf").string();
  if (!CopySpan(in, span, target)) {
    std::fprintf(stderr, "QF_FlashPlayer: cannot write %s\n", target.c_str());
    return 1;
  }
  std::printf("%s\n", target.c_str());
  return 0;
}
