/*
 * Publishes a project for the Flash player in a fixed order. Execute checks for photos and an
 * output folder, copies the preloader and player movies, makes working copies of the background,
 * logo and preloader pictures, and has each photo make its export picture. It then writes the play
 * data and config XML and, for a single-file output, merges everything into one movie. The
 * constructor fixes the slide box in FWidth/FHeight and writes it into the export settings, and
 * the destructor puts the saved values back. Gallery mode (app mode 2) writes album XML files into
 * the output folder instead of one play data file.
 */
#include "project/Publish.h"

#include <cmath>

#include "foundation/WideFileUtils.h"
#include "platform/kernel/Clock.h"
#include "platform/rtl/SysUtils.h"
#include "platform/user/WinUser.h"
#include "project/App.h"
#include "project/GlobalServices.h"
#include "project/MergeFiles.h"
#include "project/PlayerXml.h"
#include "project/RLWProj.h"
#include "project/SWFStreamReader.h"
#include "vcl/Classes.h"
#include "vcl/Forms.h"
#include "vendor/Pixcore/Pixcore.h"

namespace {

// Shows the text only when there is an owner window; without one the text is dropped, though tell
// has already logged it.
void defaultMessage(HWND owner, const WideString& text, UINT flags) {
  if (owner) ShowAppMessage(owner, text, flags);
}

// An empty name is rejected before the file system is asked, so an unset path always counts as
// absent.
bool exists(const WideString& f) { return !f.empty() && WideFileExists(f); }

// Plain concatenation, so the program folder must end with a separator for the result to lie
// inside it.
WideString programFile(const WideString& rel) { return App->ExeFolder + rel; }

// The library's nonzero result is read as success; the quality is the export setting's photo
// quality.
bool imageSizeRate(const WideString& source, const WideString& target, int w, int h, int quality) {
  return PxImageSizeRate(source.c_str(), target.c_str(), w, h, quality) != 0;
}

// Gallery photos are sized to this box instead of the slide box.
void screenBox(int& w, int& h) {
  w = GetSystemMetrics(SM_CXSCREEN);
  h = GetSystemMetrics(SM_CYSCREEN);
  // Without a screen (a publish from the command line) a common desktop size stands in.
  if (w <= 0 || h <= 0) {
    w = 1024;
    h = 768;
  }
}

}  // namespace

// The language files win; the built-in table is only a fallback, and a key found in neither gives
// an empty text.
WideString PublishText(const WideString& key) {
  const WideString text = LangText(key);
  if (!text.empty()) return text;
  // Built-in English for a program run without its language files.
  static const std::pair<const char16_t*, const char16_t*> kTexts[] = {
      {u"MSG_NOT_EXIST", u"does not exist."},
      {u"MSG_FILE_NOT_FOUND", u"File not found: %s"},
      {u"UI_PUB_PROCESS_PHOTO", u"Processing photos..."},
      {u"MSG_NO_PHOTO", u"The project has no photos to publish."},
  };
  // Keys are compared exactly, so case must match.
  for (const auto& [k, builtIn] : kTexts)
    if (key == k) return builtIn;
  return {};
}

// Both hooks are static and shared by every publish; a run without a window can replace them.
TPublishMessage TPublish::ShowMessage = defaultMessage;
// Keeps the window responsive during long photo work; with no Application object it does nothing.
void (*TPublish::PumpMessages)() = [] {
  if (Application) Application->ProcessMessages();
};

// With a custom slide size the box comes from the export settings. Otherwise a custom template's
// design size is used, or FWidth/FHeight keep their initial values. That box is then written into
// the export settings so the publish sees one size; the original values are saved first so the
// destructor can restore them.
TPublish::TPublish(TRLWProj* project, HWND owner) : FProject(project), FOwner(owner) {
  TExportSetting* es = FProject->GetExportSetting();
  FSavedWidth = es->GetSlideWidth();
  FSavedHeight = es->GetSlideHeight();
  if (es->GetSlideSizeType() == ssCustom) {
    FWidth = es->GetSlideWidth();
    FHeight = es->GetSlideHeight();
  } else {
    TTemplate* tpl = FProject->GetTemplate();
    if (tpl->IsCustom()) {
      FWidth = tpl->GetDesign()->GetWidth();
      FHeight = tpl->GetDesign()->GetHeight();
    }
    es->SetSlideWidth(FWidth);
    es->SetSlideHeight(FHeight);
  }
  // A single merged movie is made only in app mode 1 for kinds other than online and folder; every
  // other case writes a folder of files.
  FSingleFile = GetAppMode() == 1 && !isFolderKind();
}

// Calls a setter only when the value differs from the one saved in the constructor.
TPublish::~TPublish() {
  TExportSetting* es = FProject->GetExportSetting();
  if (es->GetSlideWidth() != FSavedWidth) es->SetSlideWidth(FSavedWidth);
  if (es->GetSlideHeight() != FSavedHeight) es->SetSlideHeight(FSavedHeight);
}

bool TPublish::gallery() const { return GetAppMode() == 2; }

bool TPublish::isFolderKind() const {
  return FProject->PublishKind == pkOnline || FProject->PublishKind == pkFolder;
}

// Becomes R, the prefix of the resource urls in the config file.
WideString TPublish::resourceBase() const { return gallery() ? u"resource/res/others" : u"resource"; }

WideString TPublish::OutputFolder() const { return NormalizeFolder(FProject->OutputPath); }

// An output path ending in .swf, in any case, is itself the target; any other output gets a fixed
// temporary movie in the work folder. For example, "show.SWF" is used as is, while "show.exe"
// yields WorkFolder + "RLW5_TEMP_SWF.swf".
WideString TPublish::MovieTarget() const {
  const WideString& out = FProject->OutputPath;
  if (AnsiSameText(WideExtractFileExt(out), u".swf")) return out;
  return App->WorkFolder + u"RLW5_TEMP_SWF.swf";
}

// Every message is logged; it is shown only if the ShowMessage hook is set.
void TPublish::tell(const WideString& text, UINT flags) {
  WriteLog(u"INFO: Publish - " + text);
  if (ShowMessage) ShowMessage(FOwner, text, flags);
}

// The order matters. WriteConfigXML measures the player and play data files, so PreparePlayer and
// WritePlayDataXML must run before it. A failed background picture does not stop the publish; it
// only turns the final result false.
bool TPublish::Execute() {
  // Clears a cancel left over from an earlier run, so it cannot end this one.
  FCancel = 0;
  try {
    // Nothing to publish: say so rather than reach for a first photo that is not there.
    if (FProject->GetImageCount() == 0) {
      tell(PublishText(u"MSG_NO_PHOTO"), MB_ICONINFORMATION);
      return false;
    }
    // A folder output needs its folder: never the root or the current folder by accident.
    if (!FSingleFile && Trim(FProject->OutputPath).empty()) {
      WriteLog(u"ERROR: Publish - no output folder");
      return false;
    }
    if (!PreparePlayer()) return false;
    const bool backgrounds = PrepareBackgroundImages();
    if (!ProcessPhotos()) return false;
    // Cleared before any XML is written, so it lists only this run's files; WriteAlbumXML appends
    // to it.
    FWritten.clear();
    // A folder output first loses what the previous publish into it made (its manifest);
    // what the user put there stays.
    if (!FSingleFile && FProject->PublishKind != pkPreview) CleanOutputFolder(OutputFolder());
    WritePlayDataXML();
    WriteConfigXML();
    if (FSingleFile) MergeFiles();
    const bool output = WriteOutput();
    return backgrounds && output;
  } catch (const Exception& e) {
    WriteLog(u"EXCEPTION: ++++++++Publish - error: " + e.Message());
    if (FOwner) PostMessageW(FOwner, WM_CLOSE, 0, 0);
    throw;
  }
}

// ---- player movies ---------------------------------------------------------------------------

bool TPublish::PreparePlayer() {
  // This is the inverse of FSingleFile: the XML-mode preloader is used whenever the output is a
  // folder of files.
  const bool xmlMode = GetAppMode() != 1 || isFolderKind();
  const WideString preloader =
      programFile(xmlMode ? u"res/PreloaderXMLMode.swf" : u"res/PreloaderSWFMode.swf");
  const WideString player = programFile(u"res/Player.swf");
  // A missing player stops the publish with a message.
  if (!exists(player)) {
    tell(player + u" " + PublishText(u"MSG_NOT_EXIST"), MB_ICONINFORMATION);
    return false;
  }
  // Old copies are removed first, so a failed copy cannot leave a previous run's movie in place.
  ForceDeleteFile(App->PreloaderSwf);
  ForceDeleteFile(App->PlayerSwf);
  bool ok = true;
  // At 720x540, the export settings' default box, the preloader is copied as is; any other box
  // gets its stage rewritten.
  if (FWidth == 720 && FHeight == 540) {
    ok = CopyFileTo(preloader, App->PreloaderSwf, false);
  } else {
    try {
      ResizeSwfStage(preloader, App->PreloaderSwf, FWidth, FHeight);
    } catch (const Exception& e) {
      WriteLog(u"EXCEPTION: Publish - Change player size fail: " + e.Message());
      ok = false;
    }
  }
  // The player is copied only when the preloader step succeeded.
  return ok && CopyFileTo(player, App->PlayerSwf, false);
}

// ---- working pictures ------------------------------------------------------------------------

bool TPublish::prepareWorkImage(const WideString& source, const WideString& prefix, int width, int height,
                                WideString& workFile) {
  // Working copies get a fresh GUID in their name, so pictures never overwrite each other in the
  // work folder. PNG sources are copied unchanged with their extension. Everything else is
  // rewritten as JPEG at the export quality. A width or height of zero or less means the source's
  // own size, read from the file; if that read fails, the result is false.
  const int quality = static_cast<int>(FProject->GetExportSetting()->GetPhotoQuality());
  const WideString ext = WideExtractFileExt(source);
  if (ext == u".png") {
    workFile = App->WorkFolder + prefix + NewGUIDString() + ext;
    return CopyFileTo(source, workFile, false);
  }
  workFile = App->WorkFolder + prefix + NewGUIDString() + u".jpg";
  if (width <= 0 || height <= 0) {
    if (PxGetImageWH(source.c_str(), &width, &height) == 0) return false;
  }
  return imageSizeRate(source, workFile, width, height, quality);
}

bool TPublish::PrepareBackgroundImages() {
  // Each call comes before "&& ok", so all three pictures are attempted even after one fails. The
  // template background keeps its own size; the logo and preloader background get the slide box.
  bool ok = true;
  TTemplate* tpl = FProject->GetTemplate();
  if (tpl->UseBKImage && exists(tpl->BKImageFile))
    ok = prepareWorkImage(tpl->BKImageFile, u"RLW5_TB_", 0, 0, tpl->BKWorkFile) && ok;
  TWatermark* logo = FProject->GetWatermark();
  if (logo->GetEnabled() && logo->GetWaterMarkType() == wmPicture && exists(logo->GetImageFile()))
    ok = prepareWorkImage(logo->GetImageFile(), u"RLW5_LOGO_", FWidth, FHeight, logo->LogoWorkFile) && ok;
  TPreloader* pre = FProject->GetPreLoader();
  if (pre->GetUseBKImage() && exists(pre->GetBKImageFile()))
    ok = prepareWorkImage(pre->GetBKImageFile(), u"RLW5_PB_", FWidth, FHeight, pre->BKWorkFile) && ok;
  return ok;
}

// ---- photos ----------------------------------------------------------------------------------

void TPublish::pump() {
  if (PumpMessages) PumpMessages();
}

bool TPublish::ProcessPhotos() {
  // Progress counts across the whole project, so albums report positions like "7 of 10" rather
  // than restarting.
  FTotal = FProject->GetImageCount();
  // A slideshow has one list; album index -1 marks photos that belong to no album.
  if (!gallery()) return ProcessPhotoList(FProject->GetImages(), 0, -1);
  const int quality = static_cast<int>(FProject->GetExportSetting()->GetPhotoQuality());
  TSlideList* albums = FProject->GetSlides();
  bool ok = true;
  int offset = 0;
  for (int a = 0; a < albums->Count(); ++a) {
    TSlideObj* album = albums->GetItem(a);
    // After a failure, later albums are skipped, but the offset still advances.
    if (ok) {
      ok = ProcessPhotoList(album->GetImages(), offset, a);
      if (ok && exists(album->GetThumbFile()))
        ok = imageSizeRate(album->GetThumbFile(), album->GetThumbWorkFile(), 120, 90, quality);
    }
    // Albums of 4 and 6 photos give offsets 0 and 4, so the second album's first photo is reported
    // as 5 of 10.
    offset += album->GetImages()->Count();
  }
  return ok;
}

bool TPublish::ProcessPhotoList(TPhotoList* list, int offset, int albumIndex) {
  // Fills the total when this method is called without ProcessPhotos.
  if (FTotal <= 0) FTotal = FProject->GetImageCount();
  bool ok = true;
  for (int i = 0; i < list->Count(); ++i) {
    // Messages are pumped for each photo, so a cancel or pause click is noticed between photos.
    pump();
    if (FCancel) return false;
    // Pausing loops in 10 ms sleeps while still pumping; a cancel during the pause ends the run at
    // once.
    while (FPause && !FCancel) {
      pump();
      Sleep(10);
    }
    if (FCancel) return false;
    // After a failure the loop keeps reporting progress and honouring cancel, but processes no
    // further photo.
    if (OnProgress) OnProgress(PublishText(u"UI_PUB_PROCESS_PHOTO"), offset + i + 1, FTotal, false);
    if (ok) ok = processPhoto(list->GetItem(i), albumIndex);
  }
  return ok;
}

bool TPublish::processPhoto(TImageObj* photo, int albumIndex) {
  const int quality = static_cast<int>(FProject->GetExportSetting()->GetPhotoQuality());
  int w = FWidth, h = FHeight;
  if (gallery()) screenBox(w, h);
  // The photo keeps what its export picture was made from (working copy, box, quality)
  // and makes it anew only when one of them changed.
  if (!photo->MakeExportFile(w, h, quality)) {
    WriteLog(u"ERROR: Publish - cannot make the export picture of " + photo->GetOutFile());
    return false;
  }
  // Thumbnails are made only for album photos in a gallery: 320x240 for a 3D template, 80x60
  // otherwise.
  if (albumIndex < 0 || !gallery()) return true;
  const bool big = FProject->GetTemplate()->GetCategory() == tc3D;
  return photo->MakeThumbFile(big ? 320 : 80, big ? 240 : 60, quality);
}

// ---- single-file movie -----------------------------------------------------------------------

void TPublish::MergeFiles() {
  // Merges into the output .swf, or into the temporary movie when the output is no .swf.
  TMergeFiles merge(FProject);
  merge.TargetPath = MovieTarget();
  merge.Execute();
}

// ---- player data files -----------------------------------------------------------------------

namespace {

// The file's byte count as XML text.
WideString sizeText(const WideString& file) { return XmlInt(GetFileSize64(file)); }

// Only the url is escaped; the size is already numeric text.
WideString dataInfoLine(const WideString& pad, const WideString& size, const WideString& url) {
  return pad + u"<dataInfo size=\"" + size + u"\" url=\"" + XmlValue(url) + u"\" />";
}

// Where a music clip sits: its album and its index in that album's list.
void locateMusic(TRLWProj* project, const TAudio* clip, int& album, int& index) {
  TSlideList* albums = project->GetSlides();
  for (int a = 0; a < albums->Count(); ++a) {
    TAudioList* list = albums->GetItem(a)->GetMusics();
    for (int i = 0; i < list->Count(); ++i)
      if (list->GetItem(i) == clip) {
        album = a;
        index = i;
        return;
      }
  }
}

// Needs both a non-empty list and an existing merged file, so a list whose merge failed writes no
// sound.
bool musicPresent(TAudioList* music) { return music->Count() > 0 && exists(music->MergedFile); }

void boundsLine(std::vector<WideString>& lines, const WideString& pad, const TScene* s) {
  lines.push_back(pad + u"<bounds x=\"" + XmlReal(s->GetX()) + u"\" y=\"" + XmlReal(s->GetY()) +
                  u"\" scaleX=\"" + XmlReal(s->ScaleX) + u"\" scaleY=\"" + XmlReal(s->ScaleY) + u"\" />");
}

// Parts whose XML comes back empty are left out; the photo frame is the only part built with the
// third argument set. The design's element text is appended escaped, before the closing tag.
void customTemplateLines(std::vector<WideString>& lines, TTemplate* tpl) {
  TThemeDesign* d = tpl->GetDesign();
  std::vector<WideString> item;
  item.push_back(u"<viewItem type=\"template\" tempType=\"" + TemplateCategoryToTempType(tcCustom) +
                 u"\" stratTime=\"0\" duration=\"-1\">");
  for (const WideString& part :
       {GetViewItemXML(d->GetBackground(), false), GetViewItemXML(d->GetPlayArea(), false),
        GetViewItemXML(d->GetPhotoFrame(), false, true), GetViewItemXML(d->GetThumbnail(), false),
        GetViewItemXML(d->GetControlBar(), false)})
    if (!part.empty()) item.push_back(part);
  for (const WideString& clip : DesignClipItems(d, false)) item.push_back(clip);
  item.push_back(EscapeXmlText(d->GetElements()->GetTextStr()));
  item.push_back(u"</viewItem>");
  for (const WideString& l : item) lines.push_back(l);
}

// A custom template takes its intro and end movies from its design; other templates carry them
// directly.
WideString introOrEndXml(TTemplate* tpl, bool intro) {
  if (tpl->IsCustom())
    return GetViewItemXML(intro ? tpl->GetDesign()->GetOpenMovie() : tpl->GetDesign()->GetEndMovie(), false);
  return GetViewItemXML(intro ? tpl->GetOpenMovie() : tpl->GetEndMovie(), false);
}

}  // namespace

// An empty list writes nothing, not even the marker comments. In a gallery, transitions, motions
// and element items are left out, and the data info points into the album's folder with size 0.
void TPublish::WriteImagesXML(TStringList* lines, TPhotoList* list, int albumIndex) {
  if (list->Count() == 0) return;
  const bool slideshow = !gallery();
  std::vector<WideString> out;
  out.push_back(u"<!-- images data area start here ... -->");
  std::vector<WideString> transitions;
  double t = 0;
  for (int i = 0; i < list->Count(); ++i) {
    TImageObj* photo = list->GetItem(i);
    // Each image's stratTime is the running total including its own duration: durations 3 and 5
    // give stratTime 3 and 8.
    t += photo->GetDuration();
    const WideString T = XmlReal(t);
    const WideString& trans = photo->GetTransEffect();
    if (slideshow && !trans.empty()) {
      bool seen = false;
      // Each transition file is described once per list, before the first image using it; later
      // images only carry its id. The comparison ignores case.
      for (const WideString& x : transitions) seen = seen || AnsiSameText(x, trans);
      if (!seen) {
        transitions.push_back(trans);
        out.push_back(u"<viewItem type=\"transition\">");
        out.push_back(u"  <transition transId=\"" + XmlValue(ExtractBaseName(trans)) + u"\" />");
        out.push_back(dataInfoLine(u"  ", sizeText(trans), u"resource/trans/" + WideExtractFileName(trans)));
        out.push_back(u"</viewItem>");
      }
    }
    out.push_back(u"<viewItem type=\"image\" stratTime=\"" + T + u"\" duration=\"" +
                  XmlReal(photo->GetDuration()) + u"\">");
    if (slideshow && !trans.empty())
      out.push_back(u"  <transition transId=\"" + XmlValue(ExtractBaseName(trans)) + u"\" />");
    TCustomMotion* cm = photo->GetCMotion();
    // An enabled custom motion wins over a named motion: motionId is written empty and the start
    // and end rectangles follow.
    if (slideshow && (!photo->GetMotion().empty() || cm->GetEnabled())) {
      out.push_back(u"  <motion motionId=\"" +
                    (cm->GetEnabled() ? WideString() : XmlValue(photo->GetMotion())) + u"\">");
      if (cm->GetEnabled()) {
        auto rect = [](const WideString& name, const TBoundsF* b) {
          return u"    <" + name + u" xScale=\"" + XmlReal(b->GetLeft()) + u"\" yScale=\"" +
                 XmlReal(b->GetTop()) + u"\" widthScale=\"" + XmlReal(b->GetWidth()) + u"\" heightScale=\"" +
                 XmlReal(b->GetHeight()) + u"\" />";
        };
        out.push_back(u"  <cusMotion>");
        out.push_back(rect(u"start", cm->GetStartPos()));
        out.push_back(rect(u"end", cm->GetEndPos()));
        out.push_back(u"  </cusMotion>");
      }
      out.push_back(u"  </motion>");
    }
    THyperLink* link = photo->GetHyperlink();
    if (link->GetEnabled())
      out.push_back(u"  <hyperLink url=\"" + XmlValue(link->GetURL()) + u"\" openType=\"" +
                    XmlValue(link->GetTarget()) + u"\" />");
    if (photo->GetDescEnabled()) {
      out.push_back(u"  <info>");
      out.push_back(u"    <caption>" + XmlValue(photo->GetCaption()) + u"</caption>");
      // The description is written only when its text is not blank after trimming; it goes into
      // CDATA as HTML.
      if (!Trim(photo->GetDescription()->Text).empty())
        out.push_back(u"    <description><![CDATA[" + CDataText(DescriptionToHtml(photo->GetDescription())) +
                      u"]]></description>");
      out.push_back(u"  </info>");
    }
    const WideString exportFile = photo->GetExportFile();
    // The url uses the photo's position and the export file's lower-cased extension, so the third
    // photo with a .JPG export becomes image_2.jpg.
    const WideString ext = LowerCase(WideExtractFileExt(exportFile));
    const WideString index = XmlInt(i);
    if (slideshow) {
      out.push_back(dataInfoLine(u"  ", sizeText(exportFile), u"resource/slides/image_" + index + ext));
    } else {
      // Album index 0 maps to folder album_1; thumbnails are always .jpg.
      const WideString d = u"resource/res/images/album_" + XmlInt(albumIndex + 1);
      out.push_back(u"  <dataInfo size=\"0\" url=\"" + XmlValue(d + u"/image_" + index + ext) +
                    u"\" thumbUrl=\"" + XmlValue(d + u"/thumb_" + index + u".jpg") + u"\" />");
    }
    if (slideshow) {
      TElements* e = photo->GetElements();
      out.push_back(u"  <viewItems>");
      if (!e->GetTextStr().empty()) out.push_back(EscapeXmlText(e->GetTextStr()));
      for (int k = 0; k < e->GetClipArts()->Count(); ++k) {
        TClipArt* c = e->GetClipArts()->GetItem(k);
        // Element items whose resource file is missing are skipped silently. Each item starts at
        // its photo's stratTime T.
        if (!exists(c->ResFile)) continue;
        out.push_back(u"    <viewItem type=\"clip\" stratTime=\"" + T + u"\" duration=\"" +
                      XmlReal(c->GetLength()) + u"\" index=\"" + XmlInt(c->Index) + u"\" alpha=\"" +
                      XmlReal(c->Alpha) + u"\" rotation=\"" + XmlReal(c->Rotation) + u"\">");
        boundsLine(out, u"      ", c);
        if (c->GetHyperlink()->GetEnabled())
          out.push_back(u"      <hyperLink openType=\"" + XmlValue(c->GetHyperlink()->GetTarget()) +
                        u"\" url=\"" + XmlValue(c->GetHyperlink()->GetURL()) + u"\" />");
        out.push_back(dataInfoLine(u"      ", sizeText(c->ResFile),
                                   u"resource/cliparts/" + WideExtractFileName(c->ResFile)));
        out.push_back(u"    </viewItem>");
      }
      for (int k = 0; k < e->GetScenes()->Count(); ++k) {
        TScene* sc = e->GetScenes()->GetItem(k);
        if (!exists(sc->ResFile)) continue;
        // Animations always get alpha 1 and rotation 0, whatever the scene holds.
        out.push_back(u"    <viewItem type=\"animation\" stratTime=\"" + T + u"\" duration=\"" +
                      XmlReal(sc->GetLength()) + u"\" index=\"" + XmlInt(sc->Index) +
                      u"\" alpha=\"1\" rotation=\"0\">");
        boundsLine(out, u"      ", sc);
        out.push_back(dataInfoLine(u"      ", sizeText(sc->ResFile),
                                   u"resource/scenes/" + WideExtractFileName(sc->ResFile)));
        out.push_back(u"    </viewItem>");
      }
      for (int k = 0; k < e->GetSounds()->Count(); ++k) {
        TAudio* a = e->GetSounds()->GetItem(k);
        if (!exists(a->GetFileName())) continue;
        // Sounds are written with duration -1.
        out.push_back(u"    <viewItem type=\"sound\" stratTime=\"" + T + u"\" duration=\"-1\">");
        out.push_back(dataInfoLine(u"      ", sizeText(a->GetFileName()),
                                   u"resource/sounds/" + WideExtractFileName(a->GetFileName())));
        out.push_back(u"    </viewItem>");
      }
      out.push_back(u"  </viewItems>");
    }
    out.push_back(u"</viewItem>");
  }
  out.push_back(u"<!-- images data area end -->");
  // Lines are collected first and handed to the list only at the end.
  for (const WideString& l : out) lines->Add(l);
}

// When FindDuplicateMusic returns a clip, the src points at that clip's album and position instead
// of this one's. The numbers are used as is, so the first album's third clip becomes
// album_0_2.mp3.
void TPublish::WriteMusicXML(TStringList* lines, TAudioList* list, int albumIndex) {
  for (int i = 0; i < list->Count(); ++i) {
    TAudio* clip = list->GetItem(i);
    int album = albumIndex, index = i;
    if (TAudio* first = FindDuplicateMusic(FProject, albumIndex, clip))
      locateMusic(FProject, first, album, index);
    lines->Add(u"  <music caption=\"" + XmlValue(WideExtractFileName(clip->GetFileName())) + u"\" src=\"" +
               u"resource/res/music/album_" + XmlInt(album) + u"_" + XmlInt(index) + u".mp3\" />");
  }
}

// A gallery writes album files instead. A slideshow writes background sound, intro, template,
// images and end movie, in that order.
void TPublish::WritePlayDataXML() {
  if (gallery()) {
    WriteAlbumXML();
    return;
  }
  TTemplate* tpl = FProject->GetTemplate();
  std::vector<WideString> lines;
  lines.push_back(u"<playData>");
  TAudioList* music = FProject->GetBKMusics();
  if (musicPresent(music)) {
    lines.push_back(u"<viewItem type=\"sound\" stratTime=\"0\" duration=\"-1\" loop=\"" +
                    BoolToXmlStr(FProject->GetLoopMusic()) + u"\">");
    lines.push_back(dataInfoLine(u"  ", sizeText(music->MergedFile), u"resource/back_sound.mp3"));
    lines.push_back(u"</viewItem>");
  }
  if (tpl->UseOpenEndMovie) lines.push_back(introOrEndXml(tpl, true));
  if (tpl->IsCustom())
    customTemplateLines(lines, tpl);
  else
    lines.push_back(BuildPlayDataXml(tpl, false, {}));
  TStringList images;
  WriteImagesXML(&images, FProject->GetImages(), -1);
  for (int i = 0; i < images.Count(); ++i) lines.push_back(images[i]);
  if (tpl->UseOpenEndMovie) lines.push_back(introOrEndXml(tpl, false));
  lines.push_back(u"</playData>");
  // A write failure throws EFCreateError, which Execute logs before rethrowing.
  if (!SaveUtf8TextFile(ShiftedDocument(lines), App->PlaydataXml))
    throw EFCreateError(u"Cannot write " + App->PlaydataXml);
}

WideString TPublish::GetStartTypeText() const {
  return FProject->GetExportSetting()->GetShowPlayButton() ? u"showPlayButton" : u"";
}

WideString TPublish::GetPlayTypeText() const {
  return FProject->GetExportSetting()->GetPlayType() == ptAuto ? u"autoPlay" : u"manualPlay";
}

// The default covers ltReplayButton and any value outside the enum.
WideString TPublish::GetEndTypeText() const {
  switch (FProject->GetExportSetting()->GetLoopType()) {
    case ltAutoLoop:
      return u"autoLoop";
    case ltPlayOnce:
      return u"playOnce";
    default:
      return u"showReplayButton";
  }
}

// Backgrounds of type bt_Color, or whose file is missing, count zero. The open and end movie
// backgrounds count only when they are in use and the design has them.
std::int64_t TPublish::SumDesignFileSizes() {
  TTemplate* tpl = FProject->GetTemplate();
  TThemeDesign* d = tpl->GetDesign();
  auto bg = [](const TBackground* b) -> std::int64_t {
    return b->BGType != u"bt_Color" && exists(b->ResFile) ? GetFileSize64(b->ResFile) : 0;
  };
  std::int64_t sum = 0;
  if (tpl->UseOpenEndMovie && d->HasOpenEnd())
    sum += bg(d->GetOpenMovie()->GetBackground()) + bg(d->GetEndMovie()->GetBackground());
  sum += bg(d->GetBackground());
  sum += GetFileSize64(d->GetPlayArea()->ResFile) + GetFileSize64(d->GetPhotoFrame()->GetResFile()) +
         GetFileSize64(d->GetThumbnail()->ResFile) + GetFileSize64(d->GetControlBar()->ResFile);
  TClipArtList* clips = d->GetElements()->GetClipArts();
  for (int i = 0; i < clips->Count(); ++i) sum += GetFileSize64(clips->GetItem(i)->ResFile);
  return sum;
}

// Only a single-file slideshow that is not a preview has a preload size. It sums the play data,
// the player, the template files, the logo picture, the merged music and the first photo's export
// picture. These files must already be written when it runs.
std::int64_t TPublish::GetPreloadSize() {
  if (gallery() || isFolderKind() || FProject->PublishKind == pkPreview) return 0;
  TTemplate* tpl = FProject->GetTemplate();
  std::int64_t sum = GetFileSize64(App->PlaydataXml) + GetFileSize64(App->PlayerSwf);
  if (tpl->IsCustom()) {
    sum += SumDesignFileSizes();
  } else {
    sum += GetFileSize64(tpl->GetTemplateFile());
    if (tpl->UseOpenEndMovie)
      sum += GetFileSize64(tpl->GetOpenMovie()->GetID()) + GetFileSize64(tpl->GetEndMovie()->GetID());
    if (tpl->UseBKImage) sum += GetFileSize64(tpl->BKWorkFile);
  }
  TWatermark* logo = FProject->GetWatermark();
  if (logo->GetEnabled() && logo->GetWaterMarkType() == wmPicture) sum += GetFileSize64(logo->LogoWorkFile);
  if (musicPresent(FProject->GetBKMusics())) sum += GetFileSize64(FProject->GetBKMusics()->MergedFile);
  if (FProject->GetImages()->Count() > 0)
    sum += GetFileSize64(FProject->GetImages()->GetItem(0)->GetExportFile());
  return sum;
}

namespace {

// A picture logo points at R/logo with the working file's extension. A text logo writes its
// caption and font; an italic font adds a trailing space to the text.
void logoLines(std::vector<WideString>& lines, TWatermark* logo, const WideString& R) {
  lines.push_back(u"<logo>");
  if (logo->GetWaterMarkType() == wmPicture) {
    lines.push_back(u"  <logoViews type=\"image\" size=\"" + sizeText(logo->LogoWorkFile) + u"\" url=\"" +
                    XmlValue(R + u"/logo" + WideExtractFileExt(logo->LogoWorkFile)) + u"\" />");
  } else {
    TTextItem* font = logo->GetTxtFont();
    const int n = font->GetFontSize();
    lines.push_back(u"  <logoViews type=\"text\">");
    lines.push_back(u"    <textStyle>");
    lines.push_back(u"      <text>" + XmlValue(logo->GetTextCaption()) + (font->IsItalic() ? u" " : u"") +
                    u"</text>");
    lines.push_back(u"      <styleInfo>");
    // The size grows by a rounded 4/13: size 13 gives 13+4=17, and size 12 gives
    // 12+lround(3.69)=16.
    lines.push_back(u"        <textFormat size=\"" + XmlInt(n + static_cast<int>(std::lround(n * 4 / 13.0))) +
                    u"\" font=\"" + XmlValue(font->GetFontName()) + u"\" color=\"" +
                    ColorToHexStr(static_cast<int>(font->GetFontColor())) + u"\" bold=\"" +
                    BoolToXmlStr(font->IsBold()) + u"\" italic=\"" + BoolToXmlStr(font->IsItalic()) +
                    u"\" underline=\"" + BoolToXmlStr(font->IsUnderline()) + u"\" />");
    lines.push_back(u"      </styleInfo>");
    lines.push_back(u"    </textStyle>");
    lines.push_back(u"  </logoViews>");
  }
  static const char16_t* kEdges[][2] = {{u"top", u"left"},
                                        {u"top", u"right"},
                                        {u"bottom", u"left"},
                                        {u"bottom", u"right"},
                                        {u"vCenter", u"hCenter"}};
  // A position outside 0..4 falls back to 3, bottom right, the watermark's default.
  const int pos = logo->GetPosIndex() >= 0 && logo->GetPosIndex() < 5 ? logo->GetPosIndex() : 3;
  lines.push_back(WideString(u"  <bounds ") + kEdges[pos][0] + u"=\"0\" " + kEdges[pos][1] +
                  u"=\"0\" width=\"" + XmlInt(logo->Width) + u"\" height=\"" + XmlInt(logo->Height) +
                  u"\" autoBoundsBool=\"true\" />");
  if (!logo->GetUrl().empty() && logo->GetUrl() != u"http://")
    lines.push_back(u"  <hyperLink url=\"" + XmlValue(logo->GetUrl()) + u"\" openType=\"_blank\" />");
  lines.push_back(u"</logo>");
}

}  // namespace

void TPublish::WriteConfigXML() {
  const WideString R = resourceBase();
  const bool gal = gallery();
  TPreloader* pre = FProject->GetPreLoader();
  TExportSetting* es = FProject->GetExportSetting();
  TTemplate* tpl = FProject->GetTemplate();
  const WideString W = XmlInt(FWidth), H = XmlInt(FHeight);
  std::vector<WideString> lines;
  lines.push_back(u"<config>");
  // A gallery uses noScale, top-left alignment and preload size 0. A slideshow uses showAll with
  // the computed preload size.
  if (gal)
    lines.push_back(u"<swf width=\"" + W + u"\" height=\"" + H +
                    u"\" scaleMode=\"noScale\" alignMode=\"TL\" preloaderSize=\"0\" bgSoundLoop=\"" +
                    BoolToXmlStr(FProject->GetLoopMusic()) + u"\" />");
  else
    lines.push_back(u"<swf width=\"" + W + u"\" height=\"" + H +
                    u"\" scaleMode=\"showAll\" alignMode=\"\" preloaderSize=\"" + XmlInt(GetPreloadSize()) +
                    u"\" />");
  // Without UseBKColor a fixed background colour is written. The preloader size comes from
  // GetPreloaderPath, and the url from the lower-cased sprite style.
  lines.push_back(u"<preloader percentTextColor=\"" + XmlInt(pre->GetTextColor()) + u"\" bgColor=\"" +
                  XmlInt(pre->UseBKColor ? pre->GetBKColor() : 6710886) + u"\" size=\"" +
                  sizeText(pre->GetPreloaderPath()) + u"\" url=\"" +
                  XmlValue(R + u"/" + LowerCase(pre->GetSpriteStyle()) + u".swf") + u"\">");
  // The transparency is divided by 10 with two decimals: 10 gives 1.00, and 7 gives 0.70.
  if (pre->GetUseBKImage() && exists(pre->BKWorkFile))
    lines.push_back(u"  <backImg alpha=\"" + XmlFixed2(pre->GetBKImageTrans() / 10.0) + u"\" size=\"" +
                    sizeText(pre->BKWorkFile) + u"\" url=\"" +
                    XmlValue(R + u"/preloaderBG" + WideExtractFileExt(pre->BKWorkFile)) +
                    u"\" showType=\"showAll\" />");
  lines.push_back(u"</preloader>");
  // Folder outputs and galleries use the XML-mode data control movie; a single-file slideshow uses
  // the SWF-mode one.
  const WideString dataControl =
      programFile(isFolderKind() || gal ? u"res/DataControlXMLMode.swf" : u"res/DataControlSWFMode.swf");
  lines.push_back(u"<dataLoadControl size=\"" + XmlInt(GetFileSize64(dataControl) + 1) + u"\" url=\"" + R +
                  u"/datacontrol.swf\" />");
  lines.push_back(u"<player size=\"" + sizeText(App->PlayerSwf) + u"\" url=\"" + R + u"/player.swf\" />");
  // Only a slideshow points at playdata.xml; a gallery lists its albums through album.xml instead.
  if (!gal)
    lines.push_back(u"<playData size=\"" + sizeText(App->PlaydataXml) + u"\" url=\"" + R +
                    u"/playdata.xml\" />");
  lines.push_back(u"<playMode startType=\"" + GetStartTypeText() + u"\" playType=\"" + GetPlayTypeText() +
                  u"\" endType=\"" + GetEndTypeText() + u"\" />");
  THyperLink* end = es->GetMovieEndURL();
  if (end->GetEnabled())
    lines.push_back(u"<hyperLink url=\"" + XmlValue(end->GetURL()) + u"\" openType=\"" +
                    XmlValue(end->GetTarget()) + u"\" />");
  lines.push_back(u"<imgDescription position=\"" + DescPositionToStr(es->GetDescDisplayPosIndex()) +
                  u"\" showType=\"" + DescShowTypeToStr(es->GetDescDisplayModeIndex()) + u"\" />");
  if (gal) {
    // A 3D template writes its list and bar options and points at its own template file name.
    // Other gallery templates use template/template.xml.
    if (tpl->GetCategory() == tc3D) {
      lines.push_back(u"<temp3D albumListType=\"" + AlbumListTypeToStr(tpl->DisplayTypeIndex) +
                      u"\" albumListPosition=\"" + AlbumListPositionToStr(tpl) + u"\" playBarVisible=\"" +
                      BoolToXmlStr(tpl->ShowPlaybar) + u"\" controlBarVisible=\"" +
                      BoolToXmlStr(tpl->ShowCtrlbar) + u"\" autoAddImgBoolean=\"" +
                      BoolToXmlStr(tpl->PictureDisplayIndex == 0) + u"\" />");
      lines.push_back(u"<maTempXMLData url=\"" +
                      XmlValue(R + u"/" + WideExtractFileName(tpl->GetTemplateFile())) + u"\" />");
    } else {
      lines.push_back(u"<maTempXMLData url=\"" + R + u"/template/template.xml\" />");
    }
    lines.push_back(u"<maAlbumListData url=\"resource/album.xml\" />");
    lines.push_back(BuildPlayDataXml(tpl, false, R));
  }
  TWatermark* logo = FProject->GetWatermark();
  // The logo block is written only for an enabled watermark.
  if (logo->GetEnabled()) logoLines(lines, logo, R);
  lines.push_back(u"</config>");
  if (!SaveUtf8TextFile(ShiftedDocument(lines), App->ConfigXml))
    throw EFCreateError(u"Cannot write " + App->ConfigXml);
}

// Every folder is created before any file is written, and a folder that cannot be made throws.
// Album folders are numbered from 1. Each saved file is recorded in FWritten by its path relative
// to the output folder.
void TPublish::WriteAlbumXML() {
  const WideString O = OutputFolder();
  TSlideList* albums = FProject->GetSlides();
  // The music folder is created only when the project has at least one music clip.
  const bool anyMusic = FProject->GetMusicCount() > 0;
  auto need = [&](const WideString& rel) {
    if (!ForceOutputFolder(O + rel)) throw EFCreateError(u"Cannot create folder " + O + rel);
  };
  need(u"resource/res/images");
  for (int a = 0; a < albums->Count(); ++a) need(u"resource/res/images/album_" + XmlInt(a + 1));
  if (anyMusic) need(u"resource/res/music");
  need(u"resource/res/others");
  for (int a = 0; a < albums->Count(); ++a) need(u"resource/xml/album_" + XmlInt(a + 1));
  std::vector<WideString> list;
  list.push_back(u"<albumList>");
  for (int a = 0; a < albums->Count(); ++a) {
    TSlideObj* album = albums->GetItem(a);
    const WideString n = XmlInt(a + 1);
    WideString line = u"  <album thumbSrc=\"resource/res/images/album_" + n + u"/thumb.jpg\" caption=\"" +
                      XmlValue(album->GetTitle()) + u"\" description=\"" + XmlValue(album->GetDescription()) +
                      u"\" imgListSrc=\"resource/xml/album_" + n + u"/slide.xml\"";
    // musicListSrc is added only for albums that have music, matching the albums that get a
    // music.xml below.
    if (album->GetMusics()->Count() > 0) line += u" musicListSrc=\"resource/xml/album_" + n + u"/music.xml\"";
    list.push_back(line + u" />");
  }
  list.push_back(u"</albumList>");
  auto save = [&](const std::vector<WideString>& lines, const WideString& rel) {
    if (!SaveUtf8TextFile(PlainDocument(lines), O + rel)) throw EFCreateError(u"Cannot write " + O + rel);
    FWritten.push_back(rel);
  };
  save(list, u"resource/album.xml");
  for (int a = 0; a < albums->Count(); ++a) {
    TSlideObj* album = albums->GetItem(a);
    const WideString folder = u"resource/xml/album_" + XmlInt(a + 1) + u"/";
    TStringList images;
    WriteImagesXML(&images, album->GetImages(), a);
    std::vector<WideString> slide{u"<playData>"};
    for (int i = 0; i < images.Count(); ++i) slide.push_back(images[i]);
    slide.push_back(u"</playData>");
    save(slide, folder + u"slide.xml");
    // An album without music gets only its slide.xml.
    if (album->GetMusics()->Count() == 0) continue;
    TStringList music;
    WriteMusicXML(&music, album->GetMusics(), a);
    std::vector<WideString> doc{u"<musicList>"};
    for (int i = 0; i < music.Count(); ++i) doc.push_back(music[i]);
    doc.push_back(u"</musicList>");
    save(doc, folder + u"music.xml");
  }
}
