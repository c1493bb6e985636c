/*
 * Tests skin slices, state regions and frame animators against a small skin written to a temporary
 * directory. The SkinPieces fixture draws a 20 x 10 bitmap and saves it with a Controls.xml that
 * names two slices and two parts. It then points the engine's file reader at that directory and
 * finds the Pieces item. Slices are checked as TGraphic objects that draw and copy part of the
 * bitmap, and states as the source of a region made of the pixels that are not the key colour.
 * TControlSkinPart and TControlSkinFrameAnimator are checked as they step a four-frame strip. The
 * Driver helper swaps the global SkinAnimatorDriver hooks for counting ones and clears them when
 * it is destroyed.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "platform/TempDir.h"
#include "platform/gdi/Gdi.h"
#include "platform/kernel/Clock.h"
#include "platform/testkit/Clock.h"
#include "skin/LUSkinAnimator.h"
#include "skin/LUSkinEngine.h"
#include "vcl/Controls.h"

namespace {

using Corners = std::array<LONG, 4>;
Corners corners(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

// A 20 x 10 picture: a red square on the left; on the right a blue 4 x 4 square on the
// colour key.
class SkinPieces : public ::testing::Test {
 protected:
  void SetUp() override {
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(20, 10);
    fill(bitmap, {0, 0, 10, 10}, clRed);
    fill(bitmap, {10, 0, 20, 10}, clFuchsia);
    // The blue square spans x 13 to 17 and y 3 to 7, which is 3 to 7 both ways inside the keyed
    // right half.
    fill(bitmap, {13, 3, 17, 7}, clBlue);
    std::filesystem::create_directories(tmp.N("Skin/Test"));
    bitmap.SaveToFile(tmp.W("Skin/Test/pieces.bmp"));
    // The keyed slice's rect gives left, top, width and height, as its width of 10 shows. Part 0's
    // state covers the keyed half, and part 1's first state is a strip of 4 frames, 100 ms apart.
    tmp.Write("Skin/Test/Controls.xml",
              "<Skin><Item name='Pieces'><Graphic Name='pieces.bmp'/>"
              "<Slice Id='red' Left='0' Top='0' Width='10' Height='10'/>"
              "<Slice Id='keyed' rect='10,0,10,10' TransparentColor='clFuchsia'/>"
              "<Part><State Left='10' Top='0' Width='10' Height='10' TransparentColor='clFuchsia'/></Part>"
              "<Part><State Left='0' Top='0' Width='5' Height='10'><Animation FrameCount='4' "
              "FrameDelay='100'/></State><State Left='0' Top='0' Width='5' Height='10'/></Part>"
              "</Item></Skin>");
    // The reader is pointed at the temporary root before SetSkin, so the Test skin is found there.
    static_cast<TLUFileSkinReader*>(engine.Reader())->RootOverride = tmp.W("Skin");
    engine.SetSkin(u"Test");
    item = engine.FindItem(u"Pieces");
    ASSERT_NE(item, nullptr);
  }
  static void fill(TBitmap& bitmap, const TRect& r, TColor color) {
    bitmap.Canvas()->Brush()->SetColor(color);
    bitmap.Canvas()->FillRect(r);
  }

  TempDir tmp;
  TLUSkinEngine engine;
  TSkinItem* item = nullptr;
};

}  // namespace

TEST_F(SkinPieces, SliceIsAGraphicThatDrawsAndCopiesItsPixels) {
  TSkinItemSlice* red = item->FindSlice(u"red");
  TSkinItemSlice* keyed = item->FindSlice(u"keyed");
  ASSERT_TRUE(red && keyed);
  // A slice can be used wherever a TGraphic is, and its width is the slice's 10, not the bitmap's
  // 20.
  TGraphic* graphic = keyed;
  EXPECT_EQ(graphic->GetWidth(), 10);
  EXPECT_FALSE(graphic->GetEmpty());

  // Drawn stretched; the key colour leaves the canvas as it was.
  TBitmap target;
  target.SetPixelFormat(pf24bit);
  target.SetSize(40, 20);
  fill(target, {0, 0, 40, 20}, clWhite);
  target.Canvas()->StretchDraw({0, 0, 20, 20}, red);
  // The 10 x 10 slice is doubled into x 20 to 40. The blue 3 to 7 lands at 20 + 6 to 20 + 14
  // across and 6 to 14 down, so (30, 10) is blue. (21, 1) lies on the key colour and keeps the
  // white background.
  target.Canvas()->StretchDraw({20, 0, 40, 20}, keyed);
  EXPECT_EQ(target.Canvas()->GetPixel(19, 19), clRed);
  EXPECT_EQ(target.Canvas()->GetPixel(21, 1), clWhite);
  EXPECT_EQ(target.Canvas()->GetPixel(30, 10), clBlue);

  TBitmap copy;
  // Assigning to a bitmap copies only the slice's pixels, so (4, 4) falls in the blue square. The
  // copy also carries the slice's TransparentColor.
  keyed->AssignTo(&copy);
  EXPECT_EQ(copy.GetWidth(), 10);
  EXPECT_EQ(copy.GetHeight(), 10);
  EXPECT_EQ(copy.Canvas()->GetPixel(4, 4), clBlue);
  EXPECT_EQ(copy.GetTransparentColor(), clFuchsia);

  // No stream form and nothing to draw for an empty slice.
  TSkinItemSlice empty(item);
  // The red drawn earlier at (19, 19) is still there afterwards.
  empty.Draw(target.Canvas(), {0, 0, 40, 20});
  EXPECT_EQ(target.Canvas()->GetPixel(19, 19), clRed);
  TFont font;
  // A target that is not a bitmap raises EConvertError.
  EXPECT_THROW(red->AssignTo(&font), EConvertError);
}

TEST_F(SkinPieces, StateRegionIsBuiltOnceAndStretchedPerRequest) {
  TSkinItemState* state = item->GetPart(0)->States[0].get();
  // The region covers the pixels that are not the key colour: box 3 to 7, the blue square within
  // the 10 x 10 state.
  HRGN natural = state->CreateRegion(10, 10);
  ASSERT_NE(natural, nullptr);
  RECT box;
  GetRgnBox(natural, &box);
  EXPECT_EQ(corners(box), (Corners{3, 3, 7, 7}));
  // A 20 x 20 request scales the box by 2, to 6 to 14.
  HRGN stretched = state->CreateRegion(20, 20);
  ASSERT_NE(stretched, nullptr);
  GetRgnBox(stretched, &box);
  EXPECT_EQ(corners(box), (Corners{6, 6, 14, 14}));
  // The kept data still describes the picture itself.
  HRGN again = state->CreateRegion(10, 10);
  GetRgnBox(again, &box);
  EXPECT_EQ(corners(box), (Corners{3, 3, 7, 7}));
  // The caller owns each returned region and must delete it.
  for (HRGN r : {natural, stretched, again}) DeleteObject(r);
  TSkinItemState empty(item, item->GetPart(0));
  // A state built with no rectangle gives no region.
  EXPECT_EQ(empty.CreateRegion(10, 10), nullptr);
}

namespace {

struct Driver {
  // These are inline statics so the captureless hook lambdas can reach them. install() clears
  // them, so each test counts from zero.
  static inline std::vector<TSkinAnimator*> registered;
  static inline int marks = 0;
  static void install() {
    registered.clear();
    marks = 0;
    SkinAnimatorDriver().Add = [](TSkinAnimator* a) { registered.push_back(a); };
    SkinAnimatorDriver().Remove = [](TSkinAnimator* a) { std::erase(registered, a); };
    SkinAnimatorDriver().MarkChanged = [] { ++marks; };
  }
  // Resets the global hooks on scope exit, so later tests run with empty hooks even if an
  // assertion ends this test early.
  ~Driver() { SkinAnimatorDriver() = {}; }
};

struct PaintCounter : TWinControl {
  using TWinControl::TWinControl;
  int invalidated = 0;
  // Counts repaint requests instead of painting.
  void Invalidate() override { ++invalidated; }
};

}  // namespace

TEST_F(SkinPieces, ControlAnimatorFollowsTheStatesFrameStrip) {
  Driver driver;
  Driver::install();
  testkit::ScopedVirtualClock clock;  // the strip starts at a known tick
  PaintCounter control(nullptr);
  TControlSkinPart skin;
  skin.Init(&control);
  TSkinItemState* strip = item->GetPart(1)->States[0].get();
  TSkinItemState* still = item->GetPart(1)->States[1].get();

  // An animated state creates the animator, which registers itself through the Add hook.
  skin.UpdateAnimation(strip, true);
  ASSERT_NE(skin.Animator, nullptr);
  EXPECT_TRUE(skin.Animator->Animating());
  EXPECT_EQ(Driver::registered.size(), 1u);
  const DWORD start = GetTickCount();
  // 99 ms is one short of the 100 ms FrameDelay, so the frame stays at 0. Each later 100 ms step
  // moves one frame: 1, 2, 3, then back to 0.
  skin.Animator->Tick(start + 99);
  EXPECT_EQ(skin.FrameIndex(), 0);
  for (DWORD step = 1; step <= 4; ++step) skin.Animator->Tick(start + 100 * step);
  // Four steps of a four-frame strip come back to the first frame; each asked for a repaint
  // through the driver, which repaints the control in its round.
  EXPECT_EQ(skin.FrameIndex(), 0);
  EXPECT_EQ(Driver::marks, 4);
  EXPECT_EQ(control.invalidated, 0);
  // DoChange is what repaints the control, with a single Invalidate.
  skin.Animator->DoChange();
  EXPECT_EQ(control.invalidated, 1);

  // A still state stops the animation; an inactive animator is no longer driven.
  skin.UpdateAnimation(still, false);
  EXPECT_FALSE(skin.Animator->Animating());
  EXPECT_TRUE(Driver::registered.empty());
  skin.FreeAnimator();
  EXPECT_EQ(skin.Animator, nullptr);
  // With no animator, the frame index reads as 0.
  EXPECT_EQ(skin.FrameIndex(), 0);
}

TEST_F(SkinPieces, AnimatorWithoutDriverRepaintsAtOnce) {
  PaintCounter control(nullptr);
  // No Driver is installed here. The animator reports itself unregistered, and an accepted frame
  // change repaints the control directly.
  TControlSkinFrameAnimator animator(&control, true);
  animator.SetState(item->GetPart(1)->States[0].get());
  EXPECT_FALSE(animator.Registered());
  animator.SetFrameIndex(2);
  animator.SetFrameIndex(9);  // outside the strip: ignored
  EXPECT_EQ(animator.FrameIndex(), 2);
  // Only SetFrameIndex(2) repainted; the ignored 9 did not.
  EXPECT_EQ(control.invalidated, 1);
  animator.Reset();
  EXPECT_EQ(animator.FrameIndex(), 0);
  EXPECT_FALSE(animator.Animating());
}
