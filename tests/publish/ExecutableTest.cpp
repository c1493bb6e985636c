/*
 * Checks the executable writer, which joins a player stub and a movie, each followed by an
 * eight-byte trailer, and replaces the target only when every part was read. It then runs the real
 * player stub, taken from the QF_BIN_DIR folder. The stub must write the appended movie next to
 * itself, and must exit with 1 for files that carry no whole movie.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "PublishTestUtil.h"
#include "SwfWriter.h"
#include "project/PublishOutput.h"

using namespace publish_test;

namespace {

// Trailer: the part's size plus 4 as a little-endian value, then the tag RLWF. A 5-byte stub gives
// 09 00 00 00.
void PutTrailer(Bytes& b, std::uint32_t partSize) {
  const std::uint32_t v = partSize + 4;
  b.insert(b.end(),
           {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24), 'R', 'L', 'W', 'F'});
}

// Runs a program and answers its exit status.
int RunProgram(const std::string& path) {
  // Quotes the path for the shell and discards all output. A program that did not exit normally
  // reports -1.
  int status = std::system(("'" + path + "' >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string StubPath() { return std::string(std::getenv("QF_BIN_DIR")) + "/QF_FlashPlayer"; }

Bytes SmallMovie() {
  swfwriter::MovieOptions o;
  o.payload = "qf-exe-movie";
  return swfwriter::WriteMovie(o);
}

}  // namespace

TEST(Executable, LayoutIsStubTrailerMovieTrailer) {
  ScratchDir dir;
  const Bytes stub = {'S', 'T', 'U', 'B', '!'};
  const Bytes movie = SmallMovie();
  WriteBytes(dir.Path("stub"), stub);
  WriteBytes(dir.Path("movie.swf"), movie);
  // An older file sits at the target so the test can check that a successful write replaces it.
  WriteText(dir.Path("show.exe"), "an older executable");
  ASSERT_TRUE(WriteExecutable(dir.WPath("stub"), dir.WPath("movie.swf"), dir.WPath("show.exe")));
  Bytes expected = stub;
  PutTrailer(expected, 5);  // 09 00 00 00
  expected.insert(expected.end(), movie.begin(), movie.end());
  PutTrailer(expected, static_cast<std::uint32_t>(movie.size()));
  EXPECT_EQ(ReadBytes(dir.Path("show.exe")), expected);
  EXPECT_EQ(expected[5], 9);

  // A missing part fails the whole executable and keeps the older one.
  EXPECT_FALSE(WriteExecutable(dir.WPath("stub"), dir.WPath("nosuch.swf"), dir.WPath("show.exe")));
  EXPECT_EQ(ReadBytes(dir.Path("show.exe")), expected);
  EXPECT_FALSE(std::filesystem::exists(dir.Path("show.exe.part")));
}

TEST(Executable, PlayerStubExtractsTheAppendedMovieNextToItself) {
  ScratchDir dir;
  const Bytes movie = SmallMovie();
  WriteBytes(dir.Path("movie.swf"), movie);
  // The out folder does not exist yet, so the writer must create it.
  ASSERT_TRUE(WriteExecutable(UTF8ToWide(StubPath()), dir.WPath("movie.swf"), dir.WPath("out/show.exe")));
  ASSERT_EQ(RunProgram(dir.Path("out/show.exe")), 0);
  // Running show.exe writes show.swf beside it, byte for byte the appended movie.
  EXPECT_EQ(ReadBytes(dir.Path("out/show.swf")), movie);
  EXPECT_TRUE(SwfParserAccepts(dir.Path("out/show.swf")));
}

TEST(Executable, PlayerStubRefusesFilesWithoutAWholeMovie) {
  ScratchDir dir;
  const Bytes stub = ReadBytes(StubPath());
  ASSERT_FALSE(stub.empty());
  Bytes onlyStub = stub;
  // Here the trailer's size covers the stub itself, so no movie precedes the trailer.
  PutTrailer(onlyStub, static_cast<std::uint32_t>(stub.size()));  // its own trailer: not a movie
  Bytes lying = stub;
  const Bytes movie = SmallMovie();
  lying.insert(lying.end(), movie.begin(), movie.end());
  PutTrailer(lying, 0x7FFFFFF0);  // claims more than the file holds
  struct Case {
    const char* name;
    const Bytes& bytes;
  } cases[] = {{"bare", stub}, {"stubonly", onlyStub}, {"lying", lying}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(dir.Path(c.name), c.bytes);
    // Read, write and execute for the owner let the written copy run.
    std::filesystem::permissions(dir.Path(c.name), std::filesystem::perms::owner_all);
    EXPECT_EQ(RunProgram(dir.Path(c.name)), 1);
    EXPECT_FALSE(std::filesystem::exists(dir.Path(std::string(c.name) + ".swf")));
  }
}
