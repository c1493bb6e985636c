// The small persistent pieces that photos, intro and end movies, custom designs and the
// watermark are made of: placed texts, scenes and clip art with their shadow, glow and
// link, sounds, and the decorations of one slide (kept both as the decoration editor's
// XML and as the objects rebuilt from it).
#pragma once

#include "project/BaseObj.h"

class TCanvas;
class TFont;

class TShadow : public TBaseObj {
  QF_BASEOBJ(TShadow)
  explicit TShadow(TObject* owner = nullptr) : TBaseObj(owner) {}
  std::uint32_t GetColor() const { return FColor; }
  void SetColor(std::uint32_t v);
  double GetAlpha() const { return FAlpha; }
  void SetAlpha(double v);
  int GetFaintness() const { return FFaintness; }
  void SetFaintness(int v);
  double GetAngle() const { return FAngle; }
  void SetAngle(double v);
  double GetDistance() const { return FDistance; }
  void SetDistance(double v);
  bool GetEnabled() const { return FEnabled; }
  void SetEnabled(bool v);
  double GetOffsetX() const { return FOffsetX; }
  double GetOffsetY() const { return FOffsetY; }
  void SetOffsetX(double x);
  void SetOffsetY(double y);

 private:
  void polarToOffsets();
  void offsetsToPolar();
  std::uint32_t FColor = 0;
  double FAlpha = 0;
  int FFaintness = 0;
  double FAngle = 0, FDistance = 0, FOffsetX = 0, FOffsetY = 0;
  bool FEnabled = false;
};

class THalation : public TBaseObj {
  QF_BASEOBJ(THalation)
  explicit THalation(TObject* owner = nullptr) : TBaseObj(owner) {}
  std::uint32_t GetColor() const { return FColor; }
  void SetColor(std::uint32_t v);
  double GetFaintness() const { return FFaintness; }
  void SetFaintness(double v);
  bool GetEnabled() const { return FEnabled; }
  void SetEnabled(bool v);

 private:
  std::uint32_t FColor = 0;
  double FFaintness = 0;
  bool FEnabled = false;
};

class THyperLink : public TBaseObj {
  QF_BASEOBJ(THyperLink)
  explicit THyperLink(TObject* owner = nullptr) : TBaseObj(owner) {}
  bool GetEnabled() const { return FEnabled; }
  void SetEnabled(bool v);
  const WideString& GetURL() const { return FURL; }
  // "http://" alone means no link; an address without a scheme gets "http://".
  void SetURL(const WideString& v);
  const WideString& GetTarget() const { return FTarget; }
  void SetTarget(const WideString& v);

 private:
  bool FEnabled = false;
  WideString FURL = u"http://";
  WideString FTarget = u"_blank";
};

class TElementObj : public TBaseEmt {
  QF_BASEOBJ(TElementObj)
  explicit TElementObj(TObject* owner = nullptr) : TBaseEmt(owner) {}
  double GetX() const { return FX; }
  void SetX(double v);
  double GetY() const { return FY; }
  void SetY(double v);
  double GetWidth() const { return FWidth; }
  void SetWidth(double v);
  double GetHeight() const { return FHeight; }
  void SetHeight(double v);
  double GetLength() const { return FLength; }
  void SetLength(double v);

 protected:
  double FX = 0, FY = 0, FWidth = 0, FHeight = 0, FLength = 0;
};

class TTextItem : public TElementObj {
  QF_BASEOBJ(TTextItem)
  explicit TTextItem(TObject* owner = nullptr);
  enum : std::uint32_t { kBold = 1, kItalic = 2, kUnderline = 16 };

  const WideString& GetText() const { return FText; }
  // Lines are separated by CR LF; a pair of LFs (a CR lost on the way) becomes one CR LF.
  void SetText(const WideString& v);
  const WideString& GetFontName() const { return FFontName; }
  void SetFontName(const WideString& v);
  std::uint32_t GetFontColor() const { return FFontColor; }
  void SetFontColor(std::uint32_t v);
  int GetFontSize() const { return FFontSize; }
  void SetFontSize(int v);  // sizes of 0 or less are ignored
  double GetAlpha() const { return FAlpha; }
  void SetAlpha(double v);
  const WideString& GetEntryEffectID() const { return FEntryEffectID; }
  void SetEntryEffectID(const WideString& v);
  const WideString& GetLeaveEffectID() const { return FLeaveEffectID; }
  void SetLeaveEffectID(const WideString& v);
  bool AutoSetFrmCount = false;
  int TotalFrmCount = 0;
  double GetEntryTime() const { return FEntryTime; }
  void SetEntryTime(double v);
  double GetLeaveTime() const { return FLeaveTime; }
  void SetLeaveTime(double v);
  std::uint32_t GetStyle() const { return FStyle; }
  void SetStyle(std::uint32_t v);
  TShadow* GetShadow() const { return FShadow; }
  THalation* GetHalation() const { return FHalation; }

  // Name, size and colour, and the bold, italic and underline bits as the font's style.
  void AssignToFont(TFont* font) const;
  bool IsBold() const { return FStyle & kBold; }
  bool IsItalic() const { return FStyle & kItalic; }
  bool IsUnderline() const { return FStyle & kUnderline; }
  void SetBold(bool on) { setStyleBit(kBold, on); }
  void SetItalic(bool on) { setStyleBit(kItalic, on); }
  void SetUnderline(bool on) { setStyleBit(kUnderline, on); }
  // Draws the text's lines into rect, starting at the item's place given as fractions of
  // the rectangle, each line clipped to the rectangle.
  void Draw(TCanvas* canvas, const TRect& rect) const;

 private:
  void setStyleBit(std::uint32_t bit, bool on) { SetStyle(on ? FStyle | bit : FStyle & ~bit); }
  WideString FText, FFontName;
  std::uint32_t FFontColor = 0xFFFFFF;
  int FFontSize = 0;
  double FAlpha = 0;
  WideString FEntryEffectID, FLeaveEffectID;
  double FEntryTime = -1, FLeaveTime = -1;
  std::uint32_t FStyle = 0;
  TShadow* FShadow;
  THalation* FHalation;
};

class TFunnyText : public TTextItem {
  QF_BASEOBJ(TFunnyText)
  explicit TFunnyText(TObject* owner = nullptr);
  THyperLink* GetHyperlink() const { return FHyperlink; }

 private:
  THyperLink* FHyperlink;
};

class TScene : public TElementObj {
  QF_BASEOBJ(TScene)
  explicit TScene(TObject* owner = nullptr) : TElementObj(owner) { FLength = 2; }
  double ScaleX = 1, ScaleY = 1, Rotation = 0, Alpha = 1;
  int Index = 0;
  WideString ResFile;
  virtual void GetViewItemXML(bool editMode, WideString& text);
  // Reads one "animation" item of a slide's decoration XML.
  virtual void LoadFromViewItem(TXMLNode* element);

 protected:
  void readViewItem(TXMLNode* element, bool clip);
};

class TClipArt : public TScene {
  QF_BASEOBJ(TClipArt)
  explicit TClipArt(TObject* owner = nullptr);
  THyperLink* GetHyperlink() const { return FHyperlink; }
  void GetViewItemXML(bool editMode, WideString& text) override;
  // Reads one "clip" item of a slide's decoration XML.
  void LoadFromViewItem(TXMLNode* element) override;

 private:
  THyperLink* FHyperlink;
};

class TAudio : public TBaseEmt {
  QF_BASEOBJ(TAudio)
  explicit TAudio(TObject* owner = nullptr) : TBaseEmt(owner) {}
  const WideString& GetFileName() const { return FFileName; }
  void SetFileName(const WideString& v);
  int GetBeginTime() const { return FBeginTime; }
  void SetBeginTime(int v);
  double GetLength() const { return FLength; }
  void SetLength(double v);
  std::int64_t GetMediaLength() const { return FMediaLength; }
  void SetMediaLength(std::int64_t v);
  int GetVolume() const { return FVolume; }
  void SetVolume(int v);
  bool GetFadeIn() const { return FFadeIn; }
  void SetFadeIn(bool v);
  bool GetFadeOut() const { return FFadeOut; }
  void SetFadeOut(bool v);

  WideString OutFile;
  int AlbumIndex = 0;

  bool NeedsConvert() const;
  void NewOutFile();
  bool SameAs(const TAudio* other) const;

 private:
  WideString FFileName;
  int FBeginTime = 0;
  double FLength = -1;
  std::int64_t FMediaLength = 0;
  int FVolume = 100;
  bool FFadeIn = true, FFadeOut = true;
};

class TAudioList : public TBaseEmtListOf<TAudio> {
  QF_CLASS(TAudioList)
  explicit TAudioList(TObject* owner = nullptr) : TBaseEmtListOf<TAudio>(owner) {}
  // The merged background-music work file; stale after any change of the list.
  WideString MergedFile;
  void Changed() override;
};

class TTextItemList : public TBaseEmtListOf<TTextItem> {
  QF_CLASS(TTextItemList)
  using TBaseEmtListOf<TTextItem>::TBaseEmtListOf;
};
class TFunnyTextList : public TBaseEmtListOf<TFunnyText> {
  QF_CLASS(TFunnyTextList)
  using TBaseEmtListOf<TFunnyText>::TBaseEmtListOf;
};
class TSceneList : public TBaseEmtListOf<TScene> {
  QF_CLASS(TSceneList)
  using TBaseEmtListOf<TScene>::TBaseEmtListOf;
};
class TClipArtList : public TBaseEmtListOf<TClipArt> {
  QF_CLASS(TClipArtList)
  using TBaseEmtListOf<TClipArt>::TBaseEmtListOf;
};

class TElements : public TBaseObj {
  QF_BASEOBJ(TElements)
  explicit TElements(TObject* owner = nullptr);
  TClipArtList* GetClipArts() const { return FClipArts; }
  TSceneList* GetScenes() const { return FScenes; }
  TAudioList* GetSounds() const { return FSounds; }
  const WideString& GetTextStr() const { return FTextStr; }
  void SetTextStr(const WideString& v);
  const WideString& GetXMLStr() const { return FXMLStr; }
  // Stores the decoration editor's XML and rebuilds the lists and TextStr from it.
  void SetXMLStr(const WideString& v);

 private:
  void rebuild();
  TClipArtList* FClipArts;
  TSceneList* FScenes;
  TAudioList* FSounds;
  WideString FTextStr, FXMLStr;
};

// The program folder's "Resource" path of a decoration's data url ("a/b.swf").
WideString ResourcePathOfUrl(const WideString& url);
