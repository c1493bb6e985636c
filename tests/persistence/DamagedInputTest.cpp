// Damaged form streams and ".xfm" texts: whatever the bytes, reading ends in a stream or
// read error (or succeeds), never in a crash or a read past the data. Seeded mutations,
// so every run checks the same inputs.
#include <gtest/gtest.h>

#include <random>

#include "foundation/FormStreamToXML.h"
#include "foundation/LUXMLPersistent.h"
#include "persistence/FormFixture.h"

namespace {

// Takes the bytes by value, so the good stream stays intact. It makes 1 to 4 edits, each at a
// random position: overwrite a byte, cut the data there, delete a byte or insert a random one. The
// loop stops early once the data is empty, for example after a cut at position 0.
std::vector<std::uint8_t> mutate(std::vector<std::uint8_t> bytes, std::mt19937& rng) {
  std::uniform_int_distribution<int> kind(0, 3);
  int edits = 1 + static_cast<int>(rng() % 4);
  for (int e = 0; e < edits && !bytes.empty(); ++e) {
    size_t at = rng() % bytes.size();
    switch (kind(rng)) {
      case 0:
        bytes[at] = static_cast<std::uint8_t>(rng());
        break;
      case 1:
        bytes.resize(at);
        break;
      case 2:
        bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at));
        break;
      default:
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(rng()));
    }
  }
  return bytes;
}

TEST(DamagedInput, FormStreams) {
  RegisterTestClasses();
  SetXfmLogProc([](const WideString&) {});
  TTestForm src(nullptr);
  FillSampleForm(&src);
  const auto good = WriteForm(&src, true);
  std::mt19937 rng(12345);
  // Each mutated stream is fed to both the binary reader and the XML converter.
  for (int i = 0; i < 1500; ++i) {
    auto bytes = mutate(good, rng);
    {
      BytesStream s(bytes);
      TReader r(&s);
      TTestForm dst(nullptr);
      try {
        r.ReadRootComponent(&dst);
      } catch (const Exception&) {
      }
    }
    {
      BytesStream s(bytes);
      try {
        // Odd and even runs alternate between the two output modes.
        FormStreamToXMLText(&s, i % 2 ? fxmForm : fxmLanguage);
      } catch (const Exception&) {
      }
    }
  }
  // Reads that were aborted midway must not leave pending global fixups behind.
  EXPECT_EQ(GlobalFixupCount(), 0u);
  SetXfmLogProc(nullptr);
}

TEST(DamagedInput, XfmTexts) {
  RegisterTestClasses();
  SetXfmLogProc([](const WideString&) {});
  TTestForm src(nullptr);
  FillSampleForm(&src);
  BytesStream s(WriteForm(&src, true));
  // The converted text is wrapped in an xform element before it is mutated.
  std::string text = "<xform>" + WideToUTF8(FormStreamToXMLText(&s, fxmForm)) + "</xform>";
  const std::vector<std::uint8_t> good(text.begin(), text.end());
  std::mt19937 rng(777);
  for (int i = 0; i < 1500; ++i) {
    auto bytes = mutate(good, rng);
    TXMLReader reader;
    TTestForm dst(nullptr);
    try {
      // Reading the component is skipped when OpenText refuses the text.
      if (reader.OpenText(std::string(bytes.begin(), bytes.end()))) reader.ReadRootComponent(&dst);
    } catch (const Exception&) {
    }
  }
  SetXfmLogProc(nullptr);
}

}  // namespace
