// The custom design of a template made with the theme editor: stage size, background,
// play area, thumbnail and control bars, photo frame, decorations and the optional intro
// and end. The design's XML travels with the project and rebuilds the parts when loaded.
#pragma once

#include "project/ProjElements.h"

class TBackground : public TBaseObj {
  QF_BASEOBJ(TBackground)
  explicit TBackground(TObject* owner = nullptr) : TBaseObj(owner) {}
  std::uint32_t Color = 0;
  WideString Position = u"stretch";
  WideString BGType = u"bt_Internal";
  WideString ResFile;
  void LoadFromViewItem(TXMLNode* item);
};

class TPlayArea : public TBaseObj {
  QF_BASEOBJ(TPlayArea)
  explicit TPlayArea(TObject* owner = nullptr) : TBaseObj(owner) {}
  WideString ResFile;
  double X = 0, Y = 0;
  int Width = 0, Height = 0, Depth = 0;
  double ScaleX = 0, ScaleY = 0, Duration = 0, Angle = 0, Alpha = 1;
  void LoadFromViewItem(TXMLNode* item);
};

class TThumbnail : public TPlayArea {
  QF_BASEOBJ(TThumbnail)
  using TPlayArea::TPlayArea;
};

class TControlBar : public TPlayArea {
  QF_BASEOBJ(TControlBar)
  using TPlayArea::TPlayArea;
};

class TPhotoFrame : public TBaseObj {
  QF_BASEOBJ(TPhotoFrame)
  explicit TPhotoFrame(TObject* owner = nullptr) : TBaseObj(owner) {}
  const WideString& GetResFile() const { return FResFile; }
  // Stores the frame picture; a frame description beside it (same name, ".xml") gives BoundStr.
  void SetResFile(const WideString& v);
  WideString BoundStr;
  void LoadFromViewItem(TXMLNode* item);

 private:
  WideString FResFile;
};

class TOpenAndEnd : public TBaseObj {
  QF_BASEOBJ(TOpenAndEnd)
  explicit TOpenAndEnd(TObject* owner = nullptr);
  TBackground* GetBackground() const { return FBackground; }
  WideString TextStr;
  double Duration = 0;
  void Reset();

 private:
  TBackground* FBackground;
};

class TThemeDesign : public TBaseObj {
  QF_BASEOBJ(TThemeDesign)
  explicit TThemeDesign(TObject* owner = nullptr);
  int GetWidth() const { return FWidth; }
  // Sizes that are zero, negative or absurdly large fall back to the 720 x 540 stage.
  void SetWidth(int v);
  int GetHeight() const { return FHeight; }
  void SetHeight(int v);
  TBackground* GetBackground() const { return FBackground; }
  TPlayArea* GetPlayArea() const { return FPlayArea; }
  TPhotoFrame* GetPhotoFrame() const { return FPhotoFrame; }
  TThumbnail* GetThumbnail() const { return FThumbnail; }
  TControlBar* GetControlBar() const { return FControlBar; }
  TElements* GetElements() const { return FElements; }
  TOpenAndEnd* GetOpenMovie() const { return FOpenMovie; }
  TOpenAndEnd* GetEndMovie() const { return FEndMovie; }
  const WideString& GetXMLStr() const { return FXMLStr; }
  void SetXMLStr(const WideString& v);
  bool HasOpenEnd() const { return FHasOpenEnd; }

  // Reads a ".theme" file; a missing file or one that is no design leaves this as it is.
  void LoadFromFile(const WideString& fileName);
  void ParseXMLStr();

  static constexpr int kMaxStageSide = 8192;

 private:
  void readMovie(TXMLNode* item, TOpenAndEnd* movie);
  int FWidth = 720, FHeight = 540;
  TBackground* FBackground;
  TPlayArea* FPlayArea;
  TPhotoFrame* FPhotoFrame;
  TThumbnail* FThumbnail;
  TControlBar* FControlBar;
  TElements* FElements;
  TOpenAndEnd* FOpenMovie;
  TOpenAndEnd* FEndMovie;
  WideString FXMLStr;
  bool FHasOpenEnd = false;
};

// A resource url of a design resolved inside the program's "Resource" folder; an existing
// absolute picture or movie is kept as it is; anything else that would leave the folder
// gives empty text and a log line.
WideString ResolveDesignUrl(const WideString& url);
