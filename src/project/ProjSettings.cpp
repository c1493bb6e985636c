/*
 * Implements the project-wide settings objects and registers their streamed properties: slide
 * description font, custom motion, preloader, export options, watermark and FTP upload details.
 * Plain setters go through a local guard that fires Changed only on a real change. Custom motions
 * load from and save to XML files named after the motion in the program folder's CustomMotion
 * directory. The preloader path is built from the sprite style, and the FTP details are seeded in
 * the constructor from stored settings and the secret store, with defaults for a missing port,
 * folder or passive flag.
 */
#include "project/ProjSettings.h"

#include <filesystem>

#include "foundation/WideFileUtils.h"
#include "platform/kernel/Paths.h"
#include "platform/rtl/SysUtils.h"
#include "platform/shell/SecretStore.h"
#include "project/App.h"
#include "project/GlobalServices.h"

QF_ENUM_TYPEINFO(TSlideSizeType, "ssDefault", "ssCustom")
QF_ENUM_TYPEINFO(TPlayType, "ptAuto", "ptManual")
QF_ENUM_TYPEINFO(TLoopType, "ltAutoLoop", "ltPlayOnce", "ltReplayButton")
QF_ENUM_TYPEINFO(TWaterMarkType, "wmText", "wmPicture")

namespace {

// Built once, on the first call, as function-local statics, so both the returned pointer and the
// element type that the set type points to stay valid for the rest of the program.
PTypeInfo fontStyleSetType() {
  static const TTypeInfo element =
      MakeEnumType("TFontStyle", {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"});
  static const TTypeInfo set = MakeSetType("TFontStyles", &element);
  return &set;
}

// Same pattern for the alignment enum: every caller gets a pointer to one shared object, built on
// the first call.
PTypeInfo alignmentType() {
  static const TTypeInfo info = MakeEnumType("TAlignment", {"taLeftJustify", "taRightJustify", "taCenter"});
  return &info;
}

// Same equality guard as in the elements code: an unchanged value fires no Changed; each file
// keeps its own copy in an unnamed namespace.
template <class T>
void setChanged(TBaseObj* obj, T& field, const T& value) {
  if (field == value) return;
  field = value;
  obj->Changed();
}

// Program folder with a trailing separator, taken from App when it exists, else from the platform
// with a backslash added.
WideString programFolder() { return App ? App->ExeFolder : WideIncludeTrailingBackslash(ProgramFolder()); }

}  // namespace

// FontStyle and Alignment go through bit and ordinal accessors, and the Type call that follows
// each one supplies the set or enum type info for that property.
QF_IMPLEMENT_CLASS(TDescription, TBaseObj) {
  b.Property("FontName", &TDescription::GetFontName, &TDescription::SetFontName)
      .Property("FontSize", &TDescription::GetFontSize, &TDescription::SetFontSize)
      .Property("FontColor", &TDescription::GetFontColor, &TDescription::SetFontColor)
      .Property("FontStyle", &TDescription::GetFontStyleBits, &TDescription::SetFontStyleBits)
      .Type(fontStyleSetType())
      .Property("Alignment", &TDescription::GetAlignmentOrd, &TDescription::SetAlignmentOrd)
      .Type(alignmentType())
      .Property("Url", &TDescription::Url, &TDescription::Url)
      .Property("Text", &TDescription::Text, &TDescription::Text);
}

// StartPos and EndPos are getter-only and expose the owned bounds objects.
QF_IMPLEMENT_CLASS(TCustomMotion, TBaseObj) {
  b.Property("Enabled", &TCustomMotion::GetEnabled, &TCustomMotion::SetEnabled)
      .Property("StartPos", &TCustomMotion::GetStartPos)
      .Property("EndPos", &TCustomMotion::GetEndPos)
      .Property("Length", &TCustomMotion::GetLength, &TCustomMotion::SetLength);
}

// UseBKColor is a plain field, so the same member serves as both getter and setter.
QF_IMPLEMENT_CLASS(TPreloader, TBaseEmt) {
  b.Property("SpriteStyle", &TPreloader::GetSpriteStyle, &TPreloader::SetSpriteStyle)
      .Property("TextColor", &TPreloader::GetTextColor, &TPreloader::SetTextColor)
      .Property("BKColor", &TPreloader::GetBKColor, &TPreloader::SetBKColor)
      .Property("UseBKColor", &TPreloader::UseBKColor, &TPreloader::UseBKColor)
      .Property("UseBKImage", &TPreloader::GetUseBKImage, &TPreloader::SetUseBKImage)
      .Property("BKImageFile", &TPreloader::GetBKImageFile, &TPreloader::SetBKImageFile)
      .Property("BKImageTrans", &TPreloader::GetBKImageTrans, &TPreloader::SetBKImageTrans)
      .Property("PreloaderPath", &TPreloader::GetPreloaderPath, &TPreloader::SetPreloaderPath);
}

QF_IMPLEMENT_CLASS(TExportSetting, TBaseObj) {
  b.Property("PhotoQuality", &TExportSetting::GetPhotoQuality, &TExportSetting::SetPhotoQuality)
      .Property("SlideSizeType", &TExportSetting::GetSlideSizeType, &TExportSetting::SetSlideSizeType)
      .Property("SlideWidth", &TExportSetting::GetSlideWidth, &TExportSetting::SetSlideWidth)
      .Property("SlideHeight", &TExportSetting::GetSlideHeight, &TExportSetting::SetSlideHeight)
      .Property("KeepRatio", &TExportSetting::KeepRatio, &TExportSetting::KeepRatio)
      .Property("MovieEndURL", &TExportSetting::GetMovieEndURL)
      .Property("PlayType", &TExportSetting::GetPlayType, &TExportSetting::SetPlayType)
      .Property("LoopType", &TExportSetting::GetLoopType, &TExportSetting::SetLoopType)
      .Property("ShowPlayButton", &TExportSetting::GetShowPlayButton, &TExportSetting::SetShowPlayButton)
      .Property("DescDisplayPosIndex", &TExportSetting::GetDescDisplayPosIndex,
                &TExportSetting::SetDescDisplayPosIndex)
      .Property("DescDisplayModeIndex", &TExportSetting::GetDescDisplayModeIndex,
                &TExportSetting::SetDescDisplayModeIndex);
}

QF_IMPLEMENT_CLASS(TWatermark, TBaseObj) {
  b.Property("Enabled", &TWatermark::GetEnabled, &TWatermark::SetEnabled)
      .Property("WaterMarkType", &TWatermark::GetWaterMarkType, &TWatermark::SetWaterMarkType)
      .Property("ImageFile", &TWatermark::GetImageFile, &TWatermark::SetImageFile)
      .Property("TextCaption", &TWatermark::GetTextCaption, &TWatermark::SetTextCaption)
      .Property("TxtFont", &TWatermark::GetTxtFont)
      .Property("Width", &TWatermark::Width, &TWatermark::Width)
      .Property("Height", &TWatermark::Height, &TWatermark::Height)
      .Property("Url", &TWatermark::GetUrl, &TWatermark::SetUrl)
      .Property("PosIndex", &TWatermark::GetPosIndex, &TWatermark::SetPosIndex);
}

// Password goes through the file-password accessors; because the setter ignores an empty value,
// loading an empty one keeps the password read from the secret store.
QF_IMPLEMENT_CLASS(TFTPInfo, TBaseObj) {
  b.Property("IsUserFtp", &TFTPInfo::GetIsUserFtp, &TFTPInfo::SetIsUserFtp)
      .Property("Host", &TFTPInfo::Host, &TFTPInfo::Host)
      .Property("Port", &TFTPInfo::Port, &TFTPInfo::Port)
      .Property("UserName", &TFTPInfo::UserName, &TFTPInfo::UserName)
      .Property("Password", &TFTPInfo::GetFilePassword, &TFTPInfo::SetFilePassword)
      .Property("Directory", &TFTPInfo::Directory, &TFTPInfo::Directory)
      .Property("PassiveMode", &TFTPInfo::PassiveMode, &TFTPInfo::PassiveMode);
}

// ---- TDescription --------------------------------------------------------------------------

TDescription::TDescription(TObject* owner) : TBaseObj(owner) {
  // The main window's font; the editors use the platform's default sans font.
  FFontName = u"Tahoma";
}

void TDescription::SetFontName(const WideString& v) { setChanged(this, FFontName, v); }
void TDescription::SetFontSize(int v) { setChanged(this, FFontSize, v); }
void TDescription::SetFontColor(int v) { setChanged(this, FFontColor, v); }
void TDescription::SetFontStyle(TFontStyles v) { setChanged(this, FFontStyle, v); }
void TDescription::SetAlignment(TAlignment v) { setChanged(this, FAlignment, v); }

// ---- TCustomMotion ---------------------------------------------------------------------------

TCustomMotion::TCustomMotion(TObject* owner) : TBaseObj(owner) {
  // The start and end bounds are owned sub-objects, created with the motion.
  FStartPos = Own<TBoundsF>();
  FEndPos = Own<TBoundsF>();
}

void TCustomMotion::SetEnabled(bool v) { setChanged(this, FEnabled, v); }
void TCustomMotion::SetLength(double v) { setChanged(this, FLength, v); }

// Example: a name of "Zoom" maps to the program folder plus "CustomMotion/Zoom.xml". An empty
// name, one that IsValidFileName rejects, "." or ".." is logged and yields an empty string.
WideString TCustomMotion::MotionFile(const WideString& name) {
  // The name becomes part of a path: only a plain file name may.
  if (name.empty() || !IsValidFileName(name) || name == u"." || name == u"..") {
    WriteLog(u"WARNING: custom motion name refused: " + name);
    return {};
  }
  return programFolder() + u"CustomMotion/" + name + u".xml";
}

// Name is recorded even when no file is found, and then every other field keeps its current value.
void TCustomMotion::LoadFromFile(const WideString& name) {
  Name = name;
  const WideString file = MotionFile(name);
  if (file.empty() || !WideFileExists(file)) return;
  LoadObjectFromXMLFile(this, file);
}

// Creates the CustomMotion folder first, with any missing parents, using the error-code overload
// so a failure does not throw. The result reports only whether the name was accepted.
bool TCustomMotion::SaveToFile(const WideString& name) {
  const WideString file = MotionFile(name);
  if (file.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(WideToUTF8(WideExtractFileDir(file))), ec);
  SaveObjectToXMLFile(this, u"customMotion", file);
  return true;
}

// ---- TPreloader ------------------------------------------------------------------------------

void TPreloader::SetSpriteStyle(const WideString& v) { setChanged(this, FSpriteStyle, v); }
void TPreloader::SetTextColor(std::uint32_t v) { setChanged(this, FTextColor, v); }
void TPreloader::SetBKColor(std::uint32_t v) { setChanged(this, FBKColor, v); }
void TPreloader::SetUseBKImage(bool v) { setChanged(this, FUseBKImage, v); }
void TPreloader::SetBKImageFile(const WideString& v) { setChanged(this, FBKImageFile, v); }
void TPreloader::SetBKImageTrans(int v) { setChanged(this, FBKImageTrans, v); }

// Example: a sprite style of "Ring" gives the program folder plus "res/Preloaders/Ring.swf"; the
// path is derived on each call, not stored.
WideString TPreloader::GetPreloaderPath() const {
  return programFolder() + u"res/Preloaders/" + FSpriteStyle + u".swf";
}

// ---- TExportSetting --------------------------------------------------------------------------

TExportSetting::TExportSetting(TObject* owner) : TBaseObj(owner) {
  // The end-of-movie link is an owned THyperLink; in app mode 2 the play type starts as manual,
  // otherwise the member's default applies.
  FMovieEndURL = Own<THyperLink>();
  if (GetAppMode() == 2) FPlayType = ptManual;
}

void TExportSetting::SetPhotoQuality(std::uint32_t v) { setChanged(this, FPhotoQuality, v); }
void TExportSetting::SetSlideSizeType(TSlideSizeType v) { setChanged(this, FSlideSizeType, v); }
void TExportSetting::SetSlideWidth(int v) { setChanged(this, FSlideWidth, v); }
void TExportSetting::SetSlideHeight(int v) { setChanged(this, FSlideHeight, v); }
void TExportSetting::SetPlayType(TPlayType v) { setChanged(this, FPlayType, v); }
void TExportSetting::SetLoopType(TLoopType v) { setChanged(this, FLoopType, v); }
void TExportSetting::SetShowPlayButton(bool v) { setChanged(this, FShowPlayButton, v); }
void TExportSetting::SetDescDisplayPosIndex(int v) { setChanged(this, FDescDisplayPosIndex, v); }
void TExportSetting::SetDescDisplayModeIndex(int v) { setChanged(this, FDescDisplayModeIndex, v); }

// ---- TWatermark ------------------------------------------------------------------------------

TWatermark::TWatermark(TObject* owner) : TBaseObj(owner) {
  // The watermark's text font is held as an owned TTextItem, so it uses that class's setters; size
  // 36 passes the positive-size check.
  FTxtFont = Own<TTextItem>();
  FTxtFont->SetFontColor(0);  // the window-text colour of the desktop theme: black
  FTxtFont->SetFontSize(36);
}

void TWatermark::SetEnabled(bool v) { setChanged(this, FEnabled, v); }
void TWatermark::SetWaterMarkType(TWaterMarkType v) { setChanged(this, FWaterMarkType, v); }
void TWatermark::SetImageFile(const WideString& v) { setChanged(this, FImageFile, v); }
void TWatermark::SetTextCaption(const WideString& v) { setChanged(this, FTextCaption, v); }
void TWatermark::SetUrl(const WideString& v) { setChanged(this, FUrl, v); }
void TWatermark::SetPosIndex(int v) { setChanged(this, FPosIndex, v); }

// ---- TFTPInfo --------------------------------------------------------------------------------

TFTPInfo::TFTPInfo(TObject* owner) : TBaseObj(owner) {
  // Each field starts from the stored settings; an empty port becomes "21" and an empty folder
  // becomes "/httpdocs/".
  Host = GetSettingStr(u"FTP_Host");
  Port = GetSettingStr(u"FTP_Port");
  if (Port.empty()) Port = u"21";
  UserName = GetSettingStr(u"FTP_User");
  // The password comes from the secret store, not from the plain settings.
  SecretStoreLookup(u"FTP_Password", Password);
  Directory = GetSettingStr(u"FTP_Folder");
  if (Directory.empty()) Directory = u"/httpdocs/";
  const WideString passive = GetSettingStr(u"FTP_Passive");
  // Passive mode is on when the setting is missing or exactly "True"; any other text, including
  // "true", turns it off.
  PassiveMode = passive.empty() || passive == u"True";
}

void TFTPInfo::SetIsUserFtp(bool v) { setChanged(this, FIsUserFtp, v); }

// An empty value keeps the current password, and this setter never calls Changed.
void TFTPInfo::SetFilePassword(const WideString& v) {
  if (!v.empty()) Password = v;
}
