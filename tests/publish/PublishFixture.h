// A small project and a program folder for publishing runs: generated pictures, the
// program's own movies from the build and an application object of the asked mode.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "PublishTestUtil.h"
#include "SwfWriter.h"
#include "project/App.h"
#include "project/GlobalServices.h"
#include "project/Publish.h"
#include "project/RLWProj.h"

namespace publish_test {

// A 24-bit BMP with a colour gradient, so the encoders have something to compress.
inline void WriteBmp(const std::string& path, int w, int h, int seed) {
  // Rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes, rounded up to 16;
  // widths 64 and 200 give 192 and 600, which need no padding.
  const int stride = (w * 3 + 3) & ~3;
  // 54 bytes is the 14-byte file header plus the 40-byte information header.
  const std::uint32_t size = 54 + static_cast<std::uint32_t>(stride * h);
  Bytes b(size, 0);
  auto le32 = [&](size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  le32(2, size);
  le32(10, 54);
  le32(14, 40);
  le32(18, static_cast<std::uint32_t>(w));
  // A positive height means the rows are stored bottom-up.
  le32(22, static_cast<std::uint32_t>(h));
  b[26] = 1;
  b[28] = 24;
  le32(34, size - 54);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &b[54 + static_cast<size_t>(y * stride + x * 3)];
      // Pixels are stored blue, green, red: blue follows x, green follows y, and red is seed * 60
      // cut to a byte, so seed 4 gives 240 and seed 5 gives 44.
      p[0] = static_cast<std::uint8_t>(x * 255 / w);
      p[1] = static_cast<std::uint8_t>(y * 255 / h);
      p[2] = static_cast<std::uint8_t>(seed * 60);
    }
  WriteBytes(path, b);
}

// A valid 1 x 1 PNG.
inline void WritePng(const std::string& path) {
  static const std::uint8_t kPng[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D,
                                      0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
                                      0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00,
                                      0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0,
                                      0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF, 0x89, 0x99, 0x3D, 0x1D, 0x00, 0x00,
                                      0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  WriteBytes(path, Bytes(std::begin(kPng), std::end(kPng)));
}

// Output is discarded and system's raw status returned; callers treat only zero as success.
inline int RunTool(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

class PublishFixture : public ::testing::Test {
 protected:
  void TearDown() override {
    TPublish::ShowMessage = saved_;
    DoneApp();
  }
  // The running application object is shut down before a new one is started, so Start can be
  // called more than once in a test.
  void Start(BYTE mode) {
    DoneApp();
    InitApp(mode);
    // The message hook is saved after InitApp, so TearDown restores whatever InitApp left in
    // place.
    saved_ = TPublish::ShowMessage;
    TPublish::ShowMessage = [](HWND, const WideString& text, UINT) { Messages().push_back(text); };
    Messages().clear();
  }
  // A function-local static lets the capture-free message lambda reach the list; Start clears it
  // for each test.
  static std::vector<WideString>& Messages() {
    static std::vector<WideString> m;
    return m;
  }
  // A photo from a generated picture (BMP, or PNG when png is set).
  TImageObj* AddPhoto(TPhotoList* list, const std::string& name, double duration,
                      const WideString& transition, bool png = false) {
    const std::string path = dir_.Path(name);
    if (png)
      WritePng(path);
    else
      WriteBmp(path, 64, 48, list->Count() + 1);
    TImageObj* photo = list->AddNew();
    photo->SetFileName(UTF8ToWide(path));
    // The output file is the source itself.
    photo->SetOutFile(UTF8ToWide(path));
    photo->SetDuration(duration);
    photo->SetTransEffect(transition);
    return photo;
  }
  // A program folder of its own with small movies of fixed sizes, so that the sizes in
  // golden files do not follow the shipped movies.
  void UseFixtureProgramFolder() {
    const std::string root = dir_.Path("program");
    int n = 0;
    for (const char* rel :
         {"res/Player.swf", "res/PreloaderSWFMode.swf", "res/PreloaderXMLMode.swf",
          "res/DataControlSWFMode.swf", "res/DataControlXMLMode.swf", "res/Preloaders/default.swf",
          "res/Transition/Fade.swf", "res/Transition/Wipe.swf", "Template/General/blank.swf",
          "Template/General/blank_Intro.swf", "Template/General/blank_End.swf", "Template/3D/blank.swf"}) {
      std::filesystem::create_directories(std::filesystem::path(root + "/" + rel).parent_path());
      swfwriter::MovieOptions o;
      // Payloads of 1 to 12 bytes, in list order, give every movie a distinct, fixed size.
      o.payload = std::string(static_cast<size_t>(++n), 'x');
      swfwriter::WriteMovieFile(root + "/" + rel, o);
    }
    // The template's settings file, with ID "blank" as UseBlankTemplate sets it.
    WriteText(root + "/Template/General/blank.ini", "[TemplateInfo]\r\nID=blank\r\n");
    std::filesystem::create_directories(root + "/Resource/resset/resXml");
    // Offers FadeIn and FadeOut, the effect names the intro test uses.
    WriteText(root + "/Resource/resset/resXml/text.xml",
              "<textEffects><effect_in><effect name=\"None\"/><effect name=\"FadeIn\" duration=\"1\"/>"
              "</effect_in><effect_out><effect name=\"FadeOut\" duration=\"1\"/></effect_out></textEffects>");
    App->ExeFolder = UTF8ToWide(root) + u"/";
  }
  // ExeFolder is read at call time, so this follows any program folder set up earlier in the test.
  static WideString Transition(const char16_t* name) { return App->ExeFolder + u"res/Transition/" + name; }
  void UseBlankTemplate(TRLWProj& p) {
    p.GetTemplate()->SetCategory(tcSimple);
    p.GetTemplate()->SetID(u"blank");
  }

  ScratchDir dir_;
  TPublishMessage saved_ = nullptr;
};

}  // namespace publish_test
