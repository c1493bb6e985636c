// The smaller persistent objects of a project: a photo's description and custom motion
// (which can also live in a named motion file), and the project's preloader, export,
// watermark and FTP settings.
#pragma once

#include "project/ProjElements.h"
#include "vcl/Graphics.h"
#include "vcl/StdCtrls.h"

class TDescription : public TBaseObj {
  QF_BASEOBJ(TDescription)
  explicit TDescription(TObject* owner = nullptr);
  const WideString& GetFontName() const { return FFontName; }
  void SetFontName(const WideString& v);
  int GetFontSize() const { return FFontSize; }
  void SetFontSize(int v);
  int GetFontColor() const { return FFontColor; }
  void SetFontColor(int v);
  TFontStyles GetFontStyle() const { return FFontStyle; }
  void SetFontStyle(TFontStyles v);
  // The style as bits (bold 1, italic 2, underline 4, strike-out 8), as callers of the
  // player data speak of it.
  std::uint32_t GetFontStyleBits() const { return FFontStyle.Bits(); }
  void SetFontStyleBits(std::uint32_t v) { SetFontStyle(TFontStyles::FromBits(v & 15)); }
  TAlignment GetAlignment() const { return FAlignment; }
  void SetAlignment(TAlignment v);
  int GetAlignmentOrd() const { return FAlignment; }
  void SetAlignmentOrd(int v) { SetAlignment(static_cast<TAlignment>(v)); }
  WideString Url = u"http://";
  WideString Text;

 private:
  WideString FFontName;
  int FFontSize = 12;
  int FFontColor = 0xFFFFFF;
  TFontStyles FFontStyle;
  TAlignment FAlignment = taLeftJustify;
};

class TCustomMotion : public TBaseObj {
  QF_BASEOBJ(TCustomMotion)
  explicit TCustomMotion(TObject* owner = nullptr);
  bool GetEnabled() const { return FEnabled; }
  void SetEnabled(bool v);
  TBoundsF* GetStartPos() const { return FStartPos; }
  TBoundsF* GetEndPos() const { return FEndPos; }
  double GetLength() const { return FLength; }
  void SetLength(double v);
  WideString Name;

  // The program folder's "CustomMotion/<name>.xml"; empty for a name that is no plain file name.
  static WideString MotionFile(const WideString& name);
  // Reads the named motion file; a missing file leaves the motion as it is (Name is kept).
  void LoadFromFile(const WideString& name);
  // Writes the named motion file; false (and logged) for a name that is no file name.
  bool SaveToFile(const WideString& name);

 private:
  bool FEnabled = false;
  TBoundsF* FStartPos;
  TBoundsF* FEndPos;
  double FLength = 0;
};

class TPreloader : public TBaseEmt {
  QF_BASEOBJ(TPreloader)
  explicit TPreloader(TObject* owner = nullptr) : TBaseEmt(owner) {}
  const WideString& GetSpriteStyle() const { return FSpriteStyle; }
  void SetSpriteStyle(const WideString& v);
  std::uint32_t GetTextColor() const { return FTextColor; }
  void SetTextColor(std::uint32_t v);
  std::uint32_t GetBKColor() const { return FBKColor; }
  void SetBKColor(std::uint32_t v);
  bool UseBKColor = false;
  bool GetUseBKImage() const { return FUseBKImage; }
  void SetUseBKImage(bool v);
  const WideString& GetBKImageFile() const { return FBKImageFile; }
  void SetBKImageFile(const WideString& v);
  int GetBKImageTrans() const { return FBKImageTrans; }
  void SetBKImageTrans(int v);
  // The preloader movie of SpriteStyle in the program folder.
  WideString GetPreloaderPath() const;
  void SetPreloaderPath(const WideString& v) { FPreloaderPath = v; }
  WideString BKWorkFile;

 private:
  WideString FSpriteStyle = u"default";
  std::uint32_t FTextColor = 0xFFFFFF;
  std::uint32_t FBKColor = 0x808080;
  bool FUseBKImage = false;
  WideString FBKImageFile;
  int FBKImageTrans = 10;
  WideString FPreloaderPath;  // read from files, never used
};

enum TSlideSizeType { ssDefault, ssCustom };
enum TPlayType { ptAuto, ptManual };
enum TLoopType { ltAutoLoop, ltPlayOnce, ltReplayButton };
enum TWaterMarkType { wmText, wmPicture };
PTypeInfo QfTypeInfo(TSlideSizeType*);
PTypeInfo QfTypeInfo(TPlayType*);
PTypeInfo QfTypeInfo(TLoopType*);
PTypeInfo QfTypeInfo(TWaterMarkType*);

class TExportSetting : public TBaseObj {
  QF_BASEOBJ(TExportSetting)
  explicit TExportSetting(TObject* owner = nullptr);
  std::uint32_t GetPhotoQuality() const { return FPhotoQuality; }
  void SetPhotoQuality(std::uint32_t v);
  TSlideSizeType GetSlideSizeType() const { return FSlideSizeType; }
  void SetSlideSizeType(TSlideSizeType v);
  int GetSlideWidth() const { return FSlideWidth; }
  void SetSlideWidth(int v);
  int GetSlideHeight() const { return FSlideHeight; }
  void SetSlideHeight(int v);
  bool KeepRatio = true;
  THyperLink* GetMovieEndURL() const { return FMovieEndURL; }
  TPlayType GetPlayType() const { return FPlayType; }
  void SetPlayType(TPlayType v);
  TLoopType GetLoopType() const { return FLoopType; }
  void SetLoopType(TLoopType v);
  bool GetShowPlayButton() const { return FShowPlayButton; }
  void SetShowPlayButton(bool v);
  int GetDescDisplayPosIndex() const { return FDescDisplayPosIndex; }
  void SetDescDisplayPosIndex(int v);
  int GetDescDisplayModeIndex() const { return FDescDisplayModeIndex; }
  void SetDescDisplayModeIndex(int v);

 private:
  std::uint32_t FPhotoQuality = 85;
  TSlideSizeType FSlideSizeType = ssDefault;
  int FSlideWidth = 720, FSlideHeight = 540;
  THyperLink* FMovieEndURL;
  TPlayType FPlayType = ptAuto;
  TLoopType FLoopType = ltReplayButton;
  bool FShowPlayButton = false;
  int FDescDisplayPosIndex = 1, FDescDisplayModeIndex = 0;
};

class TWatermark : public TBaseObj {
  QF_BASEOBJ(TWatermark)
  explicit TWatermark(TObject* owner = nullptr);
  bool GetEnabled() const { return FEnabled; }
  void SetEnabled(bool v);
  TWaterMarkType GetWaterMarkType() const { return FWaterMarkType; }
  void SetWaterMarkType(TWaterMarkType v);
  const WideString& GetImageFile() const { return FImageFile; }
  void SetImageFile(const WideString& v);
  const WideString& GetTextCaption() const { return FTextCaption; }
  void SetTextCaption(const WideString& v);
  TTextItem* GetTxtFont() const { return FTxtFont; }
  int Width = 0, Height = 0;
  const WideString& GetUrl() const { return FUrl; }
  void SetUrl(const WideString& v);
  int GetPosIndex() const { return FPosIndex; }
  void SetPosIndex(int v);
  WideString LogoWorkFile;

 private:
  bool FEnabled = false;
  TWaterMarkType FWaterMarkType = wmText;
  WideString FImageFile, FTextCaption;
  TTextItem* FTxtFont;
  WideString FUrl = u"http://";
  int FPosIndex = 3;
};

// FTP upload settings. The password never goes into the project file: its element is
// written empty and the password lives in the platform's secret store.
class TFTPInfo : public TBaseObj {
  QF_BASEOBJ(TFTPInfo)
  explicit TFTPInfo(TObject* owner = nullptr);
  bool GetIsUserFtp() const { return FIsUserFtp; }
  void SetIsUserFtp(bool v);
  WideString Host, Port, UserName, Directory;
  bool PassiveMode = true;
  // The password as the session knows it (from the secret store or typed in).
  WideString Password;
  // What the project file holds: always empty on writing; a password found in an older
  // file is taken over (and not written back).
  WideString GetFilePassword() const { return {}; }
  void SetFilePassword(const WideString& v);

 private:
  bool FIsUserFtp = false;
};
