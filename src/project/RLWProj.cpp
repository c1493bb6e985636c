/*
 * Implements the slideshow project model: the template with its intro and end movies, photos with
 * file details read on first use and resized work copies, albums of photos and music, and the
 * project that owns them all. Each object reports edits through Changed, and the project forwards
 * them as a window message. Work copies get GUID names in the work folder and are rebuilt only
 * when their source, box or quality changes; MakeExportFile must run before MakeThumbFile, which
 * reads the export copy. Saving first copies edited photos into a Media folder beside the project,
 * and AfterLoad repairs older or moved files. FImages and FBKMusics point either at the project's
 * own lists or at an album's lists.
 */
#include "project/RLWProj.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "foundation/WideFileUtils.h"
#include "platform/gdiplus/GdiPlusFlat.h"
#include "platform/kernel/Paths.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/SysUtils.h"
#include "project/App.h"
#include "project/GlobalServices.h"
#include "project/RichEditEx.h"
#include "vcl/Classes.h"
#include "vcl/Graphics.h"
#include "vendor/Pixcore/Pixcore.h"

QF_ENUM_TYPEINFO(TTemplateCategory, "tcSimple", "tcTheme", "tcCustom", "tcAlbum", "tc3D")
QF_ENUM_TYPEINFO(TPhotoType, "ptImage", "ptBlank")

QF_IMPLEMENT_CLASS(TOpenEndMovie, TBaseEmt) {
  b.Property("Texts", &TOpenEndMovie::GetTexts)
      .Property("Duration", &TOpenEndMovie::GetDuration, &TOpenEndMovie::SetDuration);
}
QF_IMPLEMENT_CLASS(TTemplate, TBaseEmt) {
  b.Property("Category", &TTemplate::GetCategory, &TTemplate::SetCategory)
      .Property("OpenMovie", &TTemplate::GetOpenMovie)
      .Property("EndMovie", &TTemplate::GetEndMovie)
      .Property("UseBKColor", &TTemplate::UseBKColor, &TTemplate::UseBKColor)
      .Property("BKColor", &TTemplate::BKColor, &TTemplate::BKColor)
      .Property("UseBKImage", &TTemplate::UseBKImage, &TTemplate::UseBKImage)
      .Property("BKImageFile", &TTemplate::BKImageFile, &TTemplate::BKImageFile)
      .Property("BKImagePos", &TTemplate::BKImagePos, &TTemplate::BKImagePos)
      .Property("BKImageTrans", &TTemplate::BKImageTrans, &TTemplate::BKImageTrans)
      .Property("UseOpenEndMovie", &TTemplate::UseOpenEndMovie, &TTemplate::UseOpenEndMovie)
      .Property("Design", &TTemplate::GetDesign)
      .Property("PhotoFrame", &TTemplate::GetPhotoFrame)
      .Property("PictureDisplayIndex", &TTemplate::PictureDisplayIndex, &TTemplate::PictureDisplayIndex)
      .Property("DisplayTypeIndex", &TTemplate::DisplayTypeIndex, &TTemplate::DisplayTypeIndex)
      .Property("TextListIndex", &TTemplate::TextListIndex, &TTemplate::TextListIndex)
      .Property("ThumbListIndex", &TTemplate::ThumbListIndex, &TTemplate::ThumbListIndex)
      .Property("DropDownListIndex", &TTemplate::DropDownListIndex, &TTemplate::DropDownListIndex)
      .Property("ShowPlaybar", &TTemplate::ShowPlaybar, &TTemplate::ShowPlaybar)
      .Property("ShowCtrlbar", &TTemplate::ShowCtrlbar, &TTemplate::ShowCtrlbar);
}
QF_IMPLEMENT_CLASS(TImageObj, TBaseObj) {
  b.Property("Duration", &TImageObj::GetDuration, &TImageObj::SetDuration)
      .Property("FileName", &TImageObj::GetFileName, &TImageObj::SetFileName)
      .Property("OutFile", &TImageObj::GetOutFile, &TImageObj::SetOutFile)
      .Property("TransEffect", &TImageObj::GetTransEffect, &TImageObj::SetTransEffect)
      .Property("Motion", &TImageObj::GetMotion, &TImageObj::SetMotion)
      .Property("CMotion", &TImageObj::GetCMotion)
      .Property("Elements", &TImageObj::GetElements)
      .Property("Hyperlink", &TImageObj::GetHyperlink)
      .Property("DescEnabled", &TImageObj::GetDescEnabled, &TImageObj::SetDescEnabled)
      .Property("Description", &TImageObj::GetDescription)
      .Property("DescText", &TImageObj::DescText, &TImageObj::DescText)
      .Property("ImageType", &TImageObj::GetImageType, &TImageObj::SetImageType)
      .Property("BKColor", &TImageObj::GetBKColor, &TImageObj::SetBKColor)
      .Property("DisplayTexts", &TImageObj::GetDisplayTexts);
}
QF_IMPLEMENT_CLASS(TPhotoList, TBaseEmtList) {}
QF_IMPLEMENT_CLASS(TSlideObj, TBaseObj) {
  b.Property("Title", &TSlideObj::GetTitle, &TSlideObj::SetTitle)
      .Property("Description", &TSlideObj::GetDescription, &TSlideObj::SetDescription)
      .Property("ThumbFile", &TSlideObj::GetThumbFile, &TSlideObj::SetThumbFile)
      .Property("Images", &TSlideObj::GetImages)
      .Property("Musics", &TSlideObj::GetMusics);
}
QF_IMPLEMENT_CLASS(TSlideList, TBaseEmtList) {}
QF_IMPLEMENT_CLASS(TRLWProj, TBaseProj) {
  b.Property("Images", &TRLWProj::GetImages)
      .Property("BKMusics", &TRLWProj::GetBKMusics)
      .Property("Slides", &TRLWProj::GetSlides)
      .Property("Template", &TRLWProj::GetTemplate)
      .Property("PreLoader", &TRLWProj::GetPreLoader)
      .Property("ExportSetting", &TRLWProj::GetExportSetting)
      .Property("Watermark", &TRLWProj::GetWatermark)
      .Property("FTPInfo", &TRLWProj::GetFTPInfo)
      .Property("LoopMusic", &TRLWProj::GetLoopMusic, &TRLWProj::SetLoopMusic);
}

// Changed posts nothing while this or NotifyWindow is null.
TRLWProj::TNotifySender TRLWProj::NotifySender = nullptr;

namespace {

// Stores the value and calls Changed only when it differs under operator==, so setting the same
// value twice sends one notification; doubles are compared exactly.
template <class T>
void setChanged(TBaseObj* obj, T& field, const T& value) {
  if (field == value) return;
  field = value;
  obj->Changed();
}

// Without an App object these fall back to the platform folders, with a trailing delimiter added.
WideString programFolder() { return App ? App->ExeFolder : WideIncludeTrailingBackslash(ProgramFolder()); }
WideString workFolder() { return App ? App->WorkFolder : WideIncludeTrailingBackslash(WorkFolder()); }
// In mode 2 the project is organised as albums in FSlides rather than one photo list.
bool galleryMode() { return GetAppMode() == 2; }

// For example workFileName(u"RLW5_") gives the work folder + "RLW5_" + a new GUID + ".jpg"; the
// GUID keeps every call's name distinct.
WideString workFileName(const WideString& prefix, const WideString& ext = u".jpg") {
  return workFolder() + prefix + NewGUIDString() + ext;
}

void deleteIfExists(const WideString& file) {
  if (!file.empty() && WideFileExists(file)) ForceDeleteFile(file);
}

// Folders compared as the file layer sees them: either delimiter, trailing one ignored.
WideString folderKey(const WideString& folder) {
  // For example "C:\Pics\" and "C:/Pics" both become "C:/Pics"; the size check keeps a lone "/"
  // intact.
  WideString f = folder;
  for (char16_t& c : f)
    if (c == u'\\') c = u'/';
  while (f.size() > 1 && f.back() == u'/') f.pop_back();
  return f;
}

WideString pickRandom(const TStringList* list) {
  // A null or empty list gives an empty string, which callers treat as "no effect".
  if (!list || list->Count() == 0) return {};
  static std::mt19937 rng{std::random_device{}()};
  std::uniform_int_distribution<int> pick(0, list->Count() - 1);
  return list->Get(pick(rng));
}

WideString mediaFolderOf(const WideString& projectFile) {
  // The Media folder sits beside the project file, e.g. "<project folder>/Media/", always with a
  // trailing delimiter.
  return WideIncludeTrailingBackslash(WideExtractFileDir(projectFile)) + u"Media/";
}

}  // namespace

// ---- TOpenEndMovie, TTemplate ----------------------------------------------------------------

TOpenEndMovie::TOpenEndMovie(TObject* owner) : TBaseEmt(owner) { FTexts = Own<TFunnyTextList>(); }

// setChanged compares exactly, so any different duration, however small, notifies.
void TOpenEndMovie::SetDuration(double v) { setChanged(this, FDuration, v); }

TTemplate::TTemplate(TObject* owner) : TBaseEmt(owner) {
  FOpenMovie = Own<TOpenEndMovie>();
  FEndMovie = Own<TOpenEndMovie>();
  FDesign = Own<TThemeDesign>();
  FPhotoFrame = Own<TPhotoFrame>();
  SetDefaults();
  // SetDefaults leaves the background colour alone, so it is zeroed here after them.
  BKColor = 0;
}

void TTemplate::SetCategory(TTemplateCategory v) { setChanged(this, FCategory, v); }

// Maps the category to a subfolder of the program's Template folder; only album templates get a
// folder of their own, named by ID, and unknown categories fall back to General.
WideString TTemplate::GetFolder() const {
  const WideString base = programFolder() + u"Template/";
  switch (FCategory) {
    case tcTheme:
      return base + u"Theme/";
    case tcCustom:
      return base + u"Custom/";
    case tcAlbum:
      return base + u"Album/" + FID + u"/";
    case tc3D:
      return base + u"3D/";
    default:
      return base + u"General/";
  }
}

WideString TTemplate::GetTemplateFile() const {
  // Album templates are described by a template.xml inside their folder; all others are a single
  // "<ID>.swf" in the category folder.
  return FCategory == tcAlbum ? GetFolder() + u"template.xml" : GetFolder() + FID + u".swf";
}

bool TTemplate::HasOpenEndMovie() const {
  // Custom templates ask their design; the rest count as having intro/end when either
  // "<ID>_Intro.swf" or "<ID>_End.swf" exists, so one of the two is enough.
  if (FCategory == tcCustom) return FDesign->HasOpenEnd();
  return WideFileExists(GetFolder() + FID + u"_Intro.swf") || WideFileExists(GetFolder() + FID + u"_End.swf");
}

void TTemplate::SetID(const WideString& value) {
  // The name becomes part of file paths: a name with delimiters or ".." is refused.
  if (!value.empty() && (!IsValidFileName(value) || value == u"." || value == u"..")) {
    WriteLog(u"WARNING: template name refused: " + value);
    return;
  }
  // An empty name passes the check above and is accepted.
  TBaseEmt::SetID(value);
  // For a theme "Sea" the template file is ".../Template/Theme/Sea.swf", its stem
  // ".../Template/Theme/Sea", and the movies ".../Sea_Intro.swf" and ".../Sea_End.swf".
  if (HasOpenEndMovie()) {
    const WideString file = GetTemplateFile();
    const WideString stem = file.substr(0, file.size() - WideExtractFileExt(file).size());
    FOpenMovie->SetID(stem + u"_Intro.swf");
    FEndMovie->SetID(stem + u"_End.swf");
  }
  // The frame comes from key PhotoFrame of section TemplateInfo in the ini file beside the
  // template, e.g. ".../Sea.ini"; no ini file or an empty value clears the frame.
  const WideString tpl = GetTemplateFile();
  const WideString ini = tpl.substr(0, tpl.size() - WideExtractFileExt(tpl).size()) + u".ini";
  const WideString frame =
      WideFileExists(ini) ? IniReadString(ini, u"TemplateInfo", u"PhotoFrame", u"") : WideString();
  // The frame name is inserted into a path, so a name that is not a plain file name is refused and
  // the frame cleared.
  if (!frame.empty() && !IsValidFileName(frame)) {
    WriteLog(u"WARNING: photo frame name refused: " + frame);
    FPhotoFrame->SetResFile({});
  } else {
    FPhotoFrame->SetResFile(frame.empty() ? WideString()
                                          : programFolder() + u"Resource/PhotoFrame/" + frame + u".png");
  }
}

namespace {

// Gives every intro and end text the same font, colour, position, effects and disabled shadow and
// glow; SetDefaults then overrides the entry/leave times and length per text.
void setupMovieText(TFunnyText* t, const WideString& text, double x, double y, bool title) {
  t->SetText(text);
  t->SetFontName(u"Arial");
  t->SetFontSize(title ? 36 : 32);
  t->SetFontColor(0x008080);
  t->SetX(x);
  t->SetY(y);
  t->SetAlpha(1);
  t->SetLength(2);
  // The default effect IDs come from the application; without it the text keeps its existing
  // effects.
  if (App) {
    t->SetEntryEffectID(App->DefaultEntryEffect);
    t->SetLeaveEffectID(App->DefaultLeaveEffect);
  }
  t->SetEntryTime(2);
  t->SetLeaveTime(2);
  TShadow* s = t->GetShadow();
  s->SetEnabled(false);
  s->SetColor(0x808080);  // the desktop's button-shadow colour
  s->SetAlpha(1);
  s->SetFaintness(1);
  s->SetAngle(45);
  s->SetDistance(4);
  THalation* h = t->GetHalation();
  h->SetEnabled(false);
  h->SetColor(0xE3E3E3);  // the desktop's 3D-light colour
  h->SetFaintness(1);
}

// Stage x that centres text of the given point size on the 775-pixel editor stage, the
// text measured in Arial at that size on the screen.
double centredFor(const WideString& text, int size) {
  TBitmap measure;
  measure.SetSize(1, 1);
  TCanvas* canvas = measure.Canvas();
  canvas->Font()->SetName(u"Arial");
  canvas->Font()->SetSize(size);
  // For a text 275 pixels wide this gives (775 - 275) / 2 = 250.
  return (775 - canvas->TextWidth(text)) / 2;
}

// Returns the identifier unchanged, so the default texts are the identifiers themselves.
WideString languageText(const char16_t* id) { return id; }

}  // namespace

// Restores the template for the current mode; the intro and end movie IDs are cleared first so a
// mode without intro/end movies keeps none.
void TTemplate::SetDefaults() {
  FOpenMovie->SetID({});
  FEndMovie->SetID({});
  BKImageTrans = 10;
  // Every mode other than 1 uses the 3D template "HemicycleIn" with both bars shown and no intro
  // or end texts.
  if (GetAppMode() != 1) {
    SetCategory(tc3D);
    SetID(u"HemicycleIn");
    ShowPlaybar = ShowCtrlbar = true;
    return;
  }
  SetCategory(tcSimple);
  SetID(u"blank");
  FOpenMovie->SetDuration(4);
  FEndMovie->SetDuration(4);
  struct Row {
    TOpenEndMovie* movie;
    WideString text;
    double x, y;
    bool title;
    double entry, leave;
  };
  const WideString introTitle = languageText(u"UI_INTRO_TITLE");
  const WideString introLabel =
      languageText(u"UI_INTRO_LABEL") + u"\r\n" + languageText(u"UI_INTRO_DIRECTOR");
  const WideString endTitle = languageText(u"UI_END_TITLE");
  const WideString endCast = languageText(u"UI_END_CAST");
  // The intro label reuses the title's x so both intro lines start at the same column.
  const double titleX = centredFor(introTitle, 36);
  // Each row places one text: the movie it joins, its position, whether it uses title size, and
  // its entry and leave times; the end title sits 8 pixels left of centre.
  const Row rows[] = {
      {FOpenMovie, introTitle, titleX, 150, true, 3, 1},
      {FOpenMovie, introLabel, titleX, 225, false, 3, 1},
      {FEndMovie, endTitle, centredFor(endTitle, 36) - 8, 165, true, 1, 3},
      {FEndMovie, endCast, centredFor(endCast, 28), 250, false, 1, 3},
  };
  // The lists are cleared first so calling SetDefaults again does not stack a second set of texts.
  FOpenMovie->GetTexts()->Clear();
  FEndMovie->GetTexts()->Clear();
  for (const Row& r : rows) {
    TFunnyText* t = r.movie->GetTexts()->AddNew();
    setupMovieText(t, r.text, r.x, r.y, r.title);
    // These replace the times setupMovieText set, and a length of 0 is stored.
    t->SetEntryTime(r.entry);
    t->SetLeaveTime(r.leave);
    t->SetLength(0);
  }
}

// ---- TImageObj -------------------------------------------------------------------------------

TImageObj::TImageObj(TObject* owner) : TBaseObj(owner) {
  FCMotion = Own<TCustomMotion>();
  FElements = Own<TElements>();
  FHyperlink = Own<THyperLink>();
  FDescription = Own<TDescription>();
  FDisplayTexts = Own<TTextItemList>();
  // The custom motion starts on the whole picture and ends on a centred box: 0.125 + 0.75 + 0.125
  // = 1, so the margins are equal on both sides.
  FCMotion->GetStartPos()->SetBounds(0, 0, 1, 1);
  FCMotion->GetEndPos()->SetBounds(0.125f, 0.125f, 0.75f, 0.75f);
  // Defaults come last, after the owned objects exist; without App nothing is applied.
  ApplyDefaults();
}

void TImageObj::SetDuration(double v) { setChanged(this, FDuration, v); }
void TImageObj::SetOutFile(const WideString& v) { setChanged(this, FOutFile, v); }
void TImageObj::SetTransEffect(const WideString& v) { setChanged(this, FTransEffect, v); }
void TImageObj::SetMotion(const WideString& v) { setChanged(this, FMotion, v); }
void TImageObj::SetDescEnabled(bool v) { setChanged(this, FDescEnabled, v); }
void TImageObj::SetImageType(TPhotoType v) { setChanged(this, FImageType, v); }
void TImageObj::SetBKColor(int v) { setChanged(this, FBKColor, v); }
// Pending file details are read before the new caption is stored, so the later lazy read cannot
// overwrite it with the file's base name.
void TImageObj::SetCaption(const WideString& v) {
  readPendingFileInfo();
  setChanged(this, FCaption, v);
}

// File details are read on the first access after a file name change; the const_cast lets const
// getters fill the fields.
void TImageObj::readPendingFileInfo() const {
  if (!FFileInfoPending) return;
  const_cast<TImageObj*>(this)->ReadFileInfo();
}

const WideString& TImageObj::GetCaption() const {
  readPendingFileInfo();
  return FCaption;
}
std::int64_t TImageObj::GetFileSize() const {
  readPendingFileInfo();
  return FFileSize;
}
TDateTime TImageObj::GetModified() const {
  readPendingFileInfo();
  return FModified;
}
TDateTime TImageObj::GetShotDate() const {
  readPendingFileInfo();
  return FShotDate;
}
// These setters also flush the pending read first, for the same reason as SetCaption.
void TImageObj::SetFileSize(std::int64_t v) {
  readPendingFileInfo();
  FFileSize = v;
}
void TImageObj::SetModified(TDateTime v) {
  readPendingFileInfo();
  FModified = v;
}
void TImageObj::SetShotDate(TDateTime v) {
  readPendingFileInfo();
  FShotDate = v;
}

void TImageObj::SetFileName(const WideString& v) {
  // The output file follows the new name unless an output file already exists on disk, so an
  // edited work copy survives; this runs even when the name is unchanged.
  if (FOutFile.empty() || !WideFileExists(FOutFile)) FOutFile = v;
  if (v == FFileName) return;
  FFileName = v;
  // Details of the new file are read on next access rather than now.
  FFileInfoPending = true;
  Changed();
}

void TImageObj::SetEdited(bool v) {
  if (v == FEdited) return;
  FEdited = v;
  // The cached names are dropped without deleting their files, so the next
  // GetThumbFile/GetExportFile call makes fresh names.
  ThumbFileName.clear();
  ExportFileName.clear();
  Changed();
}

// The base copy handles the published properties; the work-file names, cache keys, edited flag and
// file details are copied here, and only from another TImageObj whose class inherits from this
// one's.
void TImageObj::Assign(TPersistent* source) {
  TBaseObj::Assign(source);
  auto* from = dynamic_cast<TImageObj*>(source);
  if (!from || !from->InheritsFrom(ClassType())) return;
  ThumbFileName = from->GetThumbFile();
  ExportFileName = from->GetExportFile();
  FThumbKey = from->FThumbKey;
  FExportKey = from->FExportKey;
  SetEdited(from->FEdited);
  SetCaption(from->GetCaption());
  FShotDate = from->GetShotDate();
  FModified = from->FModified;
  FFileSize = from->FFileSize;
}

void TImageObj::ApplyDefaults() {
  // Without App nothing is set; the motion is added only when automatic motion is switched on.
  if (!App) return;
  SetDuration(App->ClipDefTime);
  SetTransEffect(RandomTransition());
  if (App->GetAutoAddMotion()) SetMotion(RandomMotion());
}

WideString TImageObj::RandomTransition() const { return App ? pickRandom(App->Transitions) : WideString(); }

WideString TImageObj::RandomMotion() const {
  const WideString m = App ? pickRandom(App->Motions) : WideString();
  // Motion list entries are reduced to their base name, which GetMotionImage turns back into
  // "res/Motion/<name>.png".
  return m.empty() ? m : ExtractBaseName(m);
}

WideString TImageObj::GetMotionImage() const {
  if (!FMotion.empty()) return programFolder() + u"res/Motion/" + FMotion + u".png";
  // A named motion wins over an enabled custom motion; neither gives an empty string.
  if (FCMotion->GetEnabled()) return programFolder() + u"res/Custom.jpg";
  return {};
}

namespace {

TDateTime unixToLocalDateTime(std::int64_t seconds, std::int64_t nanoseconds) {
  // Shifts Unix seconds to the FILETIME epoch and scales to 100-nanosecond ticks, then splits the
  // 64-bit count into the two halves FILETIME holds.
  const std::uint64_t ticks = static_cast<std::uint64_t>(seconds + 11644473600LL) * 10000000ULL +
                              static_cast<std::uint64_t>(nanoseconds / 100);
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return FileTimeToLocalDateTime(ft);
}

// Creation and modification times straight from the file's inode (a directory search
// per photo would cost a scan of the whole folder); false when the exact path is unknown.
bool statTimes(const WideString& file, TDateTime& created, TDateTime& modified) {
  struct statx st {};
  // statx failing (e.g. no such file) returns false so the caller can try another way.
  if (::statx(AT_FDCWD, WideToUTF8(file).c_str(), 0, STATX_MTIME | STATX_BTIME, &st) != 0) return false;
  modified = unixToLocalDateTime(st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec);
  // Filesystems that report no birth time leave STATX_BTIME out of the mask; the modification time
  // stands in for creation then.
  const auto& born = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime;
  created = unixToLocalDateTime(born.tv_sec, born.tv_nsec);
  return true;
}

// "yyyy:MM:dd hh:nn:ss" as EXIF records times; 0 for anything else (cameras without a set
// clock write blanks or zeros).
TDateTime parseExifDateTime(const std::string& text) {
  int y, mo, d, h, mi, sec, used = 0;
  // %n records how far the six fields reached, so only trailing spaces may follow; an all-zero
  // stamp parses six fields but fails encoding below and gives 0.
  if (std::sscanf(text.c_str(), "%4d:%2d:%2d %2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &sec, &used) != 6 ||
      text.find_first_not_of(" ", static_cast<std::size_t>(used)) != std::string::npos)
    return 0;
  TDateTime date = 0, time = 0;
  if (!TryEncodeDate(y, mo, d, date) || !TryEncodeTime(h, mi, sec, 0, time)) return 0;
  return date + time;
}

// The time the photo was taken as its EXIF records it: the original capture time (36867),
// else the picture's own time stamp (306), which editors renew when they save. False when
// the picture records neither; a recorded text that does not parse gives 0.
bool exifShotDate(const WideString& file, TDateTime& shot) {
  GpImage* image = nullptr;
  // A file the image library cannot open counts as recording no date.
  if (GdipLoadImageFromFile(file.c_str(), &image) != Ok || !image) return false;
  bool found = false;
  for (const PROPID id : {PROPID(0x9003), PROPID(0x0132)}) {
    UINT size = 0;
    if (GdipGetPropertyItemSize(image, id, &size) != Ok || size < sizeof(PropertyItem)) continue;
    // The buffer is built from max_align_t so the PropertyItem header placed at its start is
    // suitably aligned; the extra element covers sizes that are not a multiple.
    std::vector<std::max_align_t> buffer(size / sizeof(std::max_align_t) + 1);
    auto* item = reinterpret_cast<PropertyItem*>(buffer.data());
    if (GdipGetPropertyItem(image, id, size, item) != Ok || item->type != PropertyTagTypeASCII) continue;
    const char* value = static_cast<const char*>(item->value);
    // The text is bounded by the item's length because the recorded value need not end in a
    // terminator.
    const std::string text(value, ::strnlen(value, item->length));
    found = true;
    shot = parseExifDateTime(text);
    // A capture time that does not parse lets the loop try the picture's time stamp next.
    if (shot != 0) break;
  }
  GdipDisposeImage(image);
  return found;
}

}  // namespace

bool TImageObj::ReadFileInfo() {
  // Cleared first so a missing file is not retried by every later getter.
  FFileInfoPending = false;
  if (!WideFileExists(FFileName)) return false;
  FCaption = ExtractBaseName(FFileName);
  std::error_code ec;
  const auto size = std::filesystem::file_size(std::filesystem::path(WideToUTF8(FFileName)), ec);
  // A size that cannot be read is stored as 0.
  FFileSize = ec ? 0 : static_cast<std::int64_t>(size);
  TDateTime created = 0, modified = 0;
  // The inode times are tried first and the platform's file times second; when both fail the
  // earlier times are kept.
  if (statTimes(FFileName, created, modified) || WideGetFileTimes(FFileName, &created, nullptr, &modified)) {
    FModified = modified;
    // Pictures without a recorded shooting time count as taken when the file was made.
    FShotDate = created;
  }
  TDateTime shot = 0;
  // An EXIF date replaces the creation time whenever the picture records one.
  if (exifShotDate(FFileName, shot)) FShotDate = shot;
  return true;
}

void TImageObj::NewWorkFile() {
  // A fresh work-folder name is chosen while the output is empty or still the original, so edits
  // never write over the user's file.
  if (FOutFile.empty() || FOutFile == FFileName) FOutFile = workFileName(u"RLW5_");
  DeleteCachedFiles();
}

void TImageObj::DeleteCachedFiles() {
  // The derived copies depend on the old output, so all three are removed.
  deleteIfExists(ExportFileName);
  deleteIfExists(ThumbFileName);
  deleteIfExists(ViewFileName);
}

WideString TImageObj::GetExportFile() {
  // Names are made on first request and kept; SetEdited and ClearOutputNames drop them.
  if (ExportFileName.empty()) ExportFileName = workFileName(u"RLW5_EXPORT_");
  return ExportFileName;
}

WideString TImageObj::GetThumbFile() {
  if (ThumbFileName.empty()) ThumbFileName = workFileName(u"RLW5_THUMB_");
  return ThumbFileName;
}

namespace {

// The extension is compared exactly, so ".PNG" is not treated as PNG.
bool isPng(const WideString& file) { return WideExtractFileExt(file) == u".png"; }

// The name with ext, keeping its GUID; a fresh name when there is none yet.
WideString withExt(const WideString& name, const WideString& prefix, const WideString& ext) {
  if (name.empty()) return workFileName(prefix, ext);
  if (WideExtractFileExt(name) == ext) return name;
  // For example ".../RLW5_EXPORT_<guid>.jpg" with ext ".png" becomes ".../RLW5_EXPORT_<guid>.png".
  return name.substr(0, name.size() - WideExtractFileExt(name).size()) + ext;
}

}  // namespace

TImageObj::TWorkFileKey TImageObj::workFileKey(const WideString& source, int width, int height, int quality) {
  // Size stays -1 when the source cannot be stat'ed, which makeFittedCopy reads as "no source";
  // the modification time is kept to the nanosecond so a quick re-save still changes the key.
  TWorkFileKey key{source, -1, 0, width, height, quality};
  struct stat st {};
  if (::stat(WideToUTF8(source).c_str(), &st) == 0) {
    key.Size = st.st_size;
    key.ModifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  }
  return key;
}

// Writes source fitted into the box to target (named on first use with prefix) unless the
// file there was made from the same source, box and quality.
bool TImageObj::makeFittedCopy(const WideString& source, WideString& target, const WideString& prefix,
                               TWorkFileKey& made, int width, int height, int quality) {
  const TWorkFileKey key = workFileKey(source, width, height, quality);
  if (key.Size < 0) return false;
  // PNG sources are copied unchanged to keep transparency; everything else is resized into the box
  // as JPEG.
  const WideString ext = isPng(source) ? u".png" : u".jpg";
  const WideString name = withExt(target, prefix, ext);
  // When the extension changed the old file is deleted so no stale copy of the other type stays in
  // the work folder.
  if (name != target) deleteIfExists(target);
  target = name;
  // Cache hit: same source path, size, time, box and quality, and the file is still there.
  if (made == key && WideFileExists(target)) return true;
  // The key is cleared before writing so a failed or partial write is never taken for a valid
  // copy.
  made = {};
  const bool ok = ext == u".png"
                      ? CopyFileTo(source, target, false)
                      : PxImageSizeRate(source.c_str(), target.c_str(), width, height, quality) != 0;
  if (!ok) {
    deleteIfExists(target);
    return false;
  }
  made = key;
  return true;
}

bool TImageObj::MakeExportFile(int width, int height, int quality) {
  return makeFittedCopy(FOutFile, ExportFileName, u"RLW5_EXPORT_", FExportKey, width, height, quality);
}

bool TImageObj::MakeThumbFile(int width, int height, int quality) {
  // The thumbnail is made from the export copy, so MakeExportFile has to have succeeded first.
  if (ExportFileName.empty() || !WideFileExists(ExportFileName)) return false;
  return makeFittedCopy(ExportFileName, ThumbFileName, u"RLW5_THUMB_", FThumbKey, width, height, quality);
}

bool TImageObj::MakeViewFile(int width, int height) {
  // An existing view file is reused whatever size was asked for; PNG outputs are copied, others
  // resized at quality 85.
  if (!ViewFileName.empty() && WideFileExists(ViewFileName)) return true;
  if (isPng(FOutFile)) {
    ViewFileName = workFileName(u"RLW5_VIEW_", u".png");
    return CopyFileTo(FOutFile, ViewFileName, false);
  }
  ViewFileName = workFileName(u"RLW5_VIEW_");
  return PxImageSizeRate(FOutFile.c_str(), ViewFileName.c_str(), width, height, 85) != 0;
}

bool TImageObj::RenderBlankSlide() {
  // Draws the blank slide at 1024 x 768: the background colour, then each display text over the
  // whole area.
  constexpr int kWidth = 1024, kHeight = 768;
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(kWidth, kHeight);
  TCanvas* canvas = bitmap.Canvas();
  const TRect all{0, 0, kWidth, kHeight};
  canvas->Brush()->SetColor(static_cast<TColor>(FBKColor));
  canvas->FillRect(all);
  for (int i = 0; i < FDisplayTexts->Count(); ++i) FDisplayTexts->Items(i)->Draw(canvas, all);
  BlankFileName = workFileName(u"RLW5_BLANK_");
  // The derived copies showed the old picture, so they are removed before the new one is written.
  deleteIfExists(ThumbFileName);
  deleteIfExists(ExportFileName);
  deleteIfExists(ViewFileName);
  if (!SaveBitmapAsJpeg(&bitmap, BlankFileName, 80)) return false;
  // Both names are assigned directly, so no Changed notification is sent and no file details are
  // marked pending.
  FFileName = BlankFileName;
  FOutFile = BlankFileName;
  return true;
}

bool TImageObj::CopyToMediaFolder(const WideString& folder) {
  // Only edited photos whose output exists are copied; everything else counts as done.
  if (!FEdited || !WideFileExists(FOutFile)) return true;
  // Nothing to copy when the output already lies in the media folder; folders are compared without
  // regard to case.
  if (SameText(folderKey(WideExtractFileDir(FOutFile)), folderKey(folder))) return true;
  const WideString target = WideIncludeTrailingBackslash(folder) + WideExtractFileName(FOutFile);
  // On failure FOutFile keeps its old path.
  if (!CopyFileTo(FOutFile, target, false)) {
    WriteLog(u"WARNING: Copy to media folder failed: " + FOutFile);
    return false;
  }
  FOutFile = target;
  return true;
}

// Kind 0 sorts by base file name ignoring case, 1 by shot date, 2 by modification time, 3 by file
// size; any other value keeps the order. The getters may read pending file details during the
// sort, and equal keys may change places.
void TPhotoList::SortBy(int kind) {
  auto& items = List();
  auto photo = [](void* p) { return static_cast<TImageObj*>(p); };
  switch (kind) {
    case 0:
      std::sort(items.begin(), items.end(), [&](void* a, void* b) {
        return CompareText(ExtractBaseName(photo(a)->GetFileName()),
                           ExtractBaseName(photo(b)->GetFileName())) < 0;
      });
      break;
    case 1:
      std::sort(items.begin(), items.end(),
                [&](void* a, void* b) { return photo(a)->GetShotDate() < photo(b)->GetShotDate(); });
      break;
    case 2:
      std::sort(items.begin(), items.end(),
                [&](void* a, void* b) { return photo(a)->GetModified() < photo(b)->GetModified(); });
      break;
    case 3:
      std::sort(items.begin(), items.end(),
                [&](void* a, void* b) { return photo(a)->GetFileSize() < photo(b)->GetFileSize(); });
      break;
    default:
      break;
  }
}

// ---- TSlideObj -------------------------------------------------------------------------------

TSlideObj::TSlideObj(TObject* owner) : TBaseObj(nullptr) {
  // The lists are created before the owner is attached, so SetOwner's album naming runs on a fully
  // built object.
  FImages = Own<TPhotoList>();
  FMusics = Own<TAudioList>();
  SetOwner(owner);
}

void TSlideObj::SetTitle(const WideString& v) { setChanged(this, FTitle, v); }
void TSlideObj::SetDescription(const WideString& v) { setChanged(this, FDescription, v); }
void TSlideObj::SetThumbFile(const WideString& v) { setChanged(this, FThumbFile, v); }

void TSlideObj::SetOwner(TObject* owner) {
  TBaseObj::SetOwner(owner);
  auto* list = dynamic_cast<TSlideList*>(owner);
  // Only albums placed into a TSlideList without a title get a default name.
  if (!list || !FTitle.empty()) return;
  // The next free "Album n": past every number already used in an album title.
  std::int64_t n = list->Count();
  for (int i = 0; i < list->Count(); ++i) {
    const WideString& title = list->Items(i)->GetTitle();
    if (title.find(u"Album") == WideString::npos) continue;
    const WideString rest = Trim(StringReplace(title, u"Album", u"", rfReplaceAll));
    if (rest.empty() || rest.size() > 9) continue;
    if (!std::all_of(rest.begin(), rest.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; })) continue;
    n = std::max<std::int64_t>(n, StrToInt64(rest));
  }
  // With titles "Album 1" and "Album 7" in a list of two, n = max(2, 1, 7) = 7 and the new album
  // is "Album 8".
  FTitle = Format(u"Album %d", {n + 1});
}

WideString TSlideObj::GetThumbWorkFile() {
  // The album's index is baked into the name on first use and not updated if the album moves.
  if (ThumbWorkFile.empty()) ThumbWorkFile = workFileName(u"RLW5_" + IntToStr(GetIndex()) + u"_THUMB_");
  return ThumbWorkFile;
}

// ---- TRLWProj --------------------------------------------------------------------------------

TRLWProj::TRLWProj(TObject* owner) : TBaseProj(owner) {
  FOwnImages = Own<TPhotoList>();
  FOwnBKMusics = Own<TAudioList>();
  // The project's own lists are used until UseAlbumLists redirects FImages and FBKMusics to an
  // album.
  FImages = FOwnImages;
  FBKMusics = FOwnBKMusics;
  FSlides = Own<TSlideList>();
  FTemplate = Own<TTemplate>();
  FPreLoader = Own<TPreloader>();
  FExportSetting = Own<TExportSetting>();
  FWatermark = Own<TWatermark>();
  FFTPInfo = Own<TFTPInfo>();
  // Gallery mode always starts with one album.
  if (galleryMode()) FSlides->AddNew();
}

// Marks the project as being destroyed so Changed ignores notifications from members torn down
// afterwards.
TRLWProj::~TRLWProj() { BeginDestroy(); }

void TRLWProj::UseAlbumLists(TSlideObj* album) {
  // A null album switches back to the project's own lists.
  FImages = album ? album->GetImages() : FOwnImages;
  FBKMusics = album ? album->GetMusics() : FOwnBKMusics;
}

void TRLWProj::SetLoopMusic(bool v) { setChanged(this, FLoopMusic, v); }

void TRLWProj::Assign(TPersistent* source) {
  // Points FImages and FBKMusics at the project's own lists before the base copy.
  UseAlbumLists(nullptr);
  TBaseProj::Assign(source);
}

void TRLWProj::AdoptLoaded(TBaseProj* loaded) {
  auto* from = dynamic_cast<TRLWProj*>(loaded);
  // A project of another class is handled by the base.
  if (!from) return TBaseProj::AdoptLoaded(loaded);
  // Both projects go back to their own lists first so the swaps below exchange the own lists
  // rather than an album's.
  UseAlbumLists(nullptr);
  from->UseAlbumLists(nullptr);
  // Lists are exchanged item by item rather than copied; the loaded project ends up holding this
  // project's old items.
  FOwnImages->SwapItems(from->FOwnImages);
  FOwnBKMusics->SwapItems(from->FOwnBKMusics);
  FSlides->SwapItems(from->FSlides);
  FTemplate->Assign(from->FTemplate);
  FPreLoader->Assign(from->FPreLoader);
  FExportSetting->Assign(from->FExportSetting);
  FWatermark->Assign(from->FWatermark);
  FFTPInfo->Assign(from->FFTPInfo);
  // Through the setter, so a changed loop setting notifies.
  SetLoopMusic(from->FLoopMusic);
}

void TRLWProj::Changed() {
  if (Destroying()) return;
  TBaseProj::Changed();
  // The window is told through the sender with WM_PROJECT_CHANGED and zero parameters.
  if (NotifyWindow && NotifySender) NotifySender(NotifyWindow, WM_PROJECT_CHANGED, 0, 0);
}

void TRLWProj::SaveToFile(const WideString& name) {
  // Edited photos are moved into the media folder first so the saved file records their new paths.
  CopyMediaFiles(name);
  TBaseProj::SaveToFile(name);
}

void TRLWProj::LoadFromFile(const WideString& name) {
  // Clears the export names of the photos held before loading.
  ClearOutputNames();
  TBaseProj::LoadFromFile(name);
}

void TRLWProj::ClearOutputNames() {
  auto clear = [](TPhotoList* list) {
    // Only the export names are cleared; the files remain and the next GetExportFile makes a new
    // name.
    for (int i = 0; i < list->Count(); ++i) list->Items(i)->ExportFileName.clear();
  };
  clear(FImages);
  for (int a = 0; a < FSlides->Count(); ++a) clear(FSlides->Items(a)->GetImages());
}

bool TRLWProj::CopyMediaFiles(const WideString& projectFile) {
  const bool gallery = galleryMode();
  // Outside gallery mode the media folder is needed only when some photo was edited.
  if (!gallery) {
    bool anyEdited = false;
    for (int i = 0; i < FImages->Count() && !anyEdited; ++i) anyEdited = FImages->Items(i)->GetEdited();
    if (!anyEdited) return true;
  }
  const WideString media = mediaFolderOf(projectFile);
  if (!WideDirectoryExists(media)) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(WideToUTF8(media)), ec);
  }
  bool ok = true;
  auto copyPhotos = [&](TPhotoList* list) {
    // The copy is called before "&& ok" so every photo is still tried after a failure.
    for (int i = 0; i < list->Count(); ++i) ok = list->Items(i)->CopyToMediaFolder(media) && ok;
  };
  if (!gallery) {
    copyPhotos(FImages);
    return ok;
  }
  for (int a = 0; a < FSlides->Count(); ++a) {
    TSlideObj* album = FSlides->Items(a);
    const WideString thumb = album->GetThumbFile();
    // An album thumbnail still in the work folder is copied beside the project as well.
    if (!thumb.empty() && folderKey(WideExtractFileDir(thumb)) == folderKey(workFolder())) {
      const WideString target = media + WideExtractFileName(thumb);
      if (CopyFileTo(thumb, target, false)) {
        album->SetThumbFile(target);
      } else {
        WriteLog(u"WARNING: Copy to media folder failed: " + thumb);
        ok = false;
      }
    }
    copyPhotos(album->GetImages());
  }
  return ok;
}

// Matches each stored transition, ignoring case, against the base names of the application's
// transition entries and stores the full entry; a transition that then names no existing file is
// cleared.
void TRLWProj::fixTransitionsOfOlderFiles() {
  const TStringList* transitions = App ? App->Transitions : nullptr;
  for (int i = 0; i < FImages->Count(); ++i) {
    TImageObj* photo = FImages->Items(i);
    if (photo->GetTransEffect().empty()) continue;
    if (transitions) {
      for (int t = 0; t < transitions->Count(); ++t) {
        const WideString entry = transitions->Get(t);
        if (SameText(ExtractBaseName(entry), photo->GetTransEffect())) {
          photo->SetTransEffect(entry);
          break;
        }
      }
    }
    if (!WideFileExists(photo->GetTransEffect())) photo->SetTransEffect({});
  }
}

void TRLWProj::adoptSlideshowIntoFirstAlbum() {
  if (FSlides->Count() == 0) FSlides->AddNew();
  TSlideObj* first = FSlides->Items(0);
  // The slideshow photos and music move into the first album only when that album is empty; its
  // thumbnail is the first photo's output file.
  if (first->GetImages()->Count() == 0 && FOwnImages->Count() > 0) {
    first->GetImages()->Assign(FOwnImages);
    first->GetMusics()->Assign(FOwnBKMusics);
    first->SetThumbFile(FOwnImages->Items(0)->GetOutFile());
    FOwnImages->Clear();
    FOwnBKMusics->Clear();
  }
  // From here on FImages and FBKMusics are the first album's lists.
  UseAlbumLists(first);
}

void TRLWProj::convertRichDescriptions() {
  // Files of these versions kept descriptions as rich text; the editor shows plain text.
  TRichEdit rich;
  // A single rich-edit control is reused; SelectAll makes each new description replace the
  // previous one.
  for (int i = 0; i < FImages->Count(); ++i) {
    TImageObj* photo = FImages->Items(i);
    TDescription* desc = photo->GetDescription();
    // Photos without stored rich text, or with plain text already set, are left alone.
    if (photo->DescText.empty() || !desc->Text.empty()) continue;
    try {
      rich.SelectAll();
      rich.SetRtfSelText(WideToAnsi(photo->DescText, CP_WINDOWS_1252));
      desc->Text = rich.Text();
    } catch (const Exception& e) {
      WriteLog(u"INFO: Description of " + photo->GetFileName() + u" not converted: " + e.Message());
    }
  }
}

void TRLWProj::AfterLoad() {
  // The file as it was opened: its media folder is beside it even when the name is
  // cleared below for a file of the other editor.
  const WideString loadedFile = FileName;
  TBaseProj::AfterLoad();
  const bool gallery = galleryMode();
  if (!WideFileExists(FPreLoader->GetPreloaderPath())) FPreLoader->SetSpriteStyle(u"Default");
  // Files below 5.0.0 stored transitions by name only.
  if (VersionBelow(Version, u"5.0.0")) fixTransitionsOfOlderFiles();
  if (gallery) adoptSlideshowIntoFirstAlbum();
  // Only files after 5.0.0 and before 5.0.3 carry rich-text descriptions.
  if (CompareVersionText(Version, u"5.0.0") > 0 && VersionBelow(Version, u"5.0.3")) convertRichDescriptions();

  // The key has no trailing delimiter, hence media + "/" below.
  const WideString media = folderKey(mediaFolderOf(loadedFile));
  if (!gallery) {
    for (int i = 0; i < FImages->Count(); ++i) {
      TImageObj* photo = FImages->Items(i);
      const WideString& out = photo->GetOutFile();
      bool outExists = !out.empty() && WideFileExists(out);
      const bool outInMedia = outExists && folderKey(WideExtractFileDir(out)) == media;
      // When the output is gone, a copy under the same name in the media folder is taken instead.
      if (!outInMedia && !outExists && !out.empty()) {
        // The project folder was moved: the media copy sits beside the project now.
        const WideString inMedia = media + u"/" + WideExtractFileName(out);
        if (WideFileExists(inMedia)) {
          photo->SetOutFile(inMedia);
          outExists = true;
        }
      }
      // A photo whose output lies in the media folder gets the media copy as its file name too.
      if (outInMedia || (outExists && folderKey(WideExtractFileDir(photo->GetOutFile())) == media))
        photo->SetFileName(photo->GetOutFile());
      if (!outExists) WriteLog(u"INFO: Photo missing: " + photo->GetOutFile());
    }
    for (int i = 0; i < FBKMusics->Count(); ++i) {
      TAudio* sound = FBKMusics->Items(i);
      if (!WideFileExists(sound->GetFileName())) WriteLog(u"INFO: BG Muisc missing: " + sound->GetFileName());
    }
  } else {
    for (int a = 0; a < FSlides->Count(); ++a) {
      TSlideObj* album = FSlides->Items(a);
      const WideString prefix = u"INFO: Album[" + IntToStr(a) + u"]: " + album->GetTitle();
      TPhotoList* photos = album->GetImages();
      for (int i = 0; i < photos->Count(); ++i) {
        TImageObj* photo = photos->Items(i);
        if (!WideFileExists(photo->GetOutFile())) {
          WriteLog(prefix + u", photo missing: " + photo->GetOutFile());
        } else if (folderKey(WideExtractFileDir(photo->GetOutFile())) == media) {
          photo->SetFileName(photo->GetOutFile());
        }
      }
      TAudioList* musics = album->GetMusics();
      for (int i = 0; i < musics->Count(); ++i) {
        if (!WideFileExists(musics->Items(i)->GetFileName()))
          WriteLog(prefix + u", music missing: " + musics->Items(i)->GetFileName());
      }
    }
  }

  // Custom templates are looked up as "<ID>.theme" in the Custom folder, others through
  // GetTemplateFile; a missing one falls back to the mode's default template.
  const bool missing =
      FTemplate->IsCustom()
          ? !WideFileExists(programFolder() + u"Template/Custom/" + FTemplate->GetID() + u".theme")
          : !WideFileExists(FTemplate->GetTemplateFile());
  if (missing) {
    FTemplate->SetCategory(gallery ? tc3D : tcSimple);
    FTemplate->SetID(gallery ? u"HemicycleIn" : u"blank");
  }
  // A file whose extension is not this application's project extension gets the default template
  // and play type of this mode.
  if (App && !SameText(WideExtractFileExt(FileName), App->GetProjectExt())) {
    FTemplate->SetDefaults();
    FExportSetting->SetPlayType(gallery ? ptManual : ptAuto);
  }
}

int TRLWProj::GetImageCount() const {
  // In gallery mode counts are summed over all albums; otherwise the current lists are counted.
  if (!galleryMode()) return FImages->Count();
  int n = 0;
  for (int a = 0; a < FSlides->Count(); ++a) n += FSlides->Items(a)->GetImages()->Count();
  return n;
}

int TRLWProj::GetMusicCount() const {
  if (!galleryMode()) return FBKMusics->Count();
  int n = 0;
  for (int a = 0; a < FSlides->Count(); ++a) n += FSlides->Items(a)->GetMusics()->Count();
  return n;
}

std::int64_t TRLWProj::GetMusicLength() const {
  std::int64_t total = 0;
  // Each length is rounded before summing: 2.4 and 2.4 give 2 + 2 = 4.
  for (int i = 0; i < FBKMusics->Count(); ++i) total += Round(FBKMusics->Items(i)->GetLength());
  return total;
}

std::int64_t TRLWProj::GetImagesDuration() const {
  double total = 0;
  for (int i = 0; i < FImages->Count(); ++i) total += FImages->Items(i)->GetDuration();
  // Durations are summed first and rounded once: 2.4 and 2.4 give 4.8, rounded to 5.
  return Round(total);
}

// Only the current photo list is checked; an empty list gives false.
bool TRLWProj::HasTransitions() const {
  for (int i = 0; i < FImages->Count(); ++i)
    if (!FImages->Items(i)->GetTransEffect().empty()) return true;
  return false;
}

bool TRLWProj::HasMotions() const {
  for (int i = 0; i < FImages->Count(); ++i) {
    TImageObj* p = FImages->Items(i);
    if (!p->GetMotion().empty() || p->GetCMotion()->GetEnabled()) return true;
  }
  return false;
}

// Returns the first earlier track that SameAs matches, searching albums 0 through albumIndex; in
// each album the scan stops on reaching sound itself, so only tracks before it count. Null when
// there is none.
TAudio* FindDuplicateMusic(TRLWProj* project, int albumIndex, TAudio* sound) {
  TSlideList* albums = project->GetSlides();
  for (int a = 0; a <= albumIndex && a < albums->Count(); ++a) {
    TAudioList* musics = albums->Items(a)->GetMusics();
    for (int i = 0; i < musics->Count(); ++i) {
      TAudio* candidate = musics->Items(i);
      if (candidate == sound) break;
      if (candidate->SameAs(sound)) return candidate;
    }
  }
  return nullptr;
}
