// swfwriter: writes small valid SWF movies.
//   swfwriter OUT.swf [--size WxH] [--frames N] [--rate R] [--version V] [--bg RRGGBB]
//                     [--cws] [--payload TEXT]
//   swfwriter --batch LIST OUTDIR   one movie per line of LIST: a relative path, then
//                                   the options above; blank lines and '#' lines skipped.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "SwfWriter.h"

namespace {

// Every value-taking option needs a following argument. Given last, it falls into the
// unknown-option branch instead. Malformed numbers make stoul or stod throw, and main reports
// that.
bool ParseOptions(const std::vector<std::string>& args, size_t from, swfwriter::MovieOptions& o) {
  for (size_t i = from; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool hasValue = i + 1 < args.size();
    if (a == "--cws") {
      o.compressed = true;
    } else if (a == "--size" && hasValue) {
      if (std::sscanf(args[++i].c_str(), "%dx%d", &o.width, &o.height) != 2) return false;
    } else if (a == "--frames" && hasValue) {
      o.frames = static_cast<std::uint16_t>(std::stoul(args[++i]));
    } else if (a == "--rate" && hasValue) {
      double r = std::stod(args[++i]);
      double whole = std::trunc(r);
      // The whole and fractional parts are converted separately. For example, 29.97 gives 29×256 +
      // round(0.97×256) = 7424 + 248 = 7672.
      o.frameRate88 = static_cast<std::uint16_t>(whole * 256 + std::lround((r - whole) * 256));
    } else if (a == "--version" && hasValue) {
      o.version = static_cast<std::uint8_t>(std::stoul(args[++i]));
    } else if (a == "--bg" && hasValue) {
      o.background = static_cast<std::uint32_t>(std::stoul(args[++i], nullptr, 16));
    } else if (a == "--payload" && hasValue) {
      o.payload = args[++i];
    } else {
      std::fprintf(stderr, "swfwriter: unknown option %s\n", a.c_str());
      return false;
    }
  }
  // sscanf accepts negative sizes, so they are rejected only here, after all options are read.
  return o.width >= 0 && o.height >= 0;
}

bool WriteOne(const std::filesystem::path& out, const std::vector<std::string>& args, size_t from) {
  // Each call starts from the defaults, so a batch line never inherits options from an earlier
  // line.
  swfwriter::MovieOptions o;
  if (!ParseOptions(args, from, o)) return false;
  if (out.has_parent_path()) std::filesystem::create_directories(out.parent_path());
  if (!swfwriter::WriteMovieFile(out.string(), o)) {
    std::fprintf(stderr, "swfwriter: cannot write %s\n", out.c_str());
    return false;
  }
  return true;
}

// Splits a list line into words; a double-quoted word may hold blanks.
std::vector<std::string> SplitWords(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  std::string w;
  // Skipping blanks first lets the eof test stop on a line that ends in spaces. For example,
  // `a.swf --payload "two words"` gives three words.
  while (in >> std::ws && !in.eof()) {
    if (in.peek() == '"') {
      in.get();
      // A quoted word runs to the next quote with no escapes; without a closing quote it takes the
      // rest of the line.
      std::getline(in, w, '"');
    } else {
      in >> w;
    }
    words.push_back(w);
  }
  return words;
}

int RunBatch(const std::string& list, const std::filesystem::path& outDir) {
  std::ifstream in(list);
  if (!in) {
    std::fprintf(stderr, "swfwriter: cannot read %s\n", list.c_str());
    return 1;
  }
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> words = SplitWords(line);
    if (words.empty() || words[0][0] == '#') continue;
    // The first failing line stops the batch with exit code 1; movies already written stay on
    // disk.
    if (!WriteOne(outDir / words[0], words, 1)) return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    // "--batch" is recognised only with exactly two following arguments. Any other use falls
    // through to the usage check below and exits with 2.
    if (args.size() == 3 && args[0] == "--batch") return RunBatch(args[1], args[2]);
    if (args.empty() || args[0].starts_with("--")) {
      std::fprintf(stderr, "usage: swfwriter OUT.swf [options] | swfwriter --batch LIST OUTDIR\n");
      return 2;
    }
    return WriteOne(args[0], args, 1) ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "swfwriter: %s\n", e.what());
    return 1;
  }
}
