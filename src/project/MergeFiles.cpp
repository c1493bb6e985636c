/*
 * Builds a single-file movie by concatenating work files in a fixed order. BuildMergePlan walks
 * the project and collects a TMergePlan of parts, each either required or present only when its
 * file exists. ExecutePlan opens a temporary output, and WriteParts appends the preloader, the
 * marker, the length-prefixed configuration and then each planned part. The finished file is then
 * moved over TargetPath. FOutput is the shared open stream: AppendFile and the private helpers
 * need ExecutePlan to have created it.
 */
#include "project/MergeFiles.h"

#include <memory>

#include "foundation/WideFileUtils.h"
#include "platform/kernel/FileApi.h"
#include "platform/rtl/SysUtils.h"
#include "project/App.h"
#include "project/Publish.h"
#include "project/RLWProj.h"

namespace {

// The temporary file sits beside the target with ".part" appended, so the final move stays within
// one folder; e.g. movie.exe is written as movie.exe.part.
WideString TempPathFor(const WideString& target) { return target + u".part"; }

// p[3] is cast before its shift so the top byte does not shift into a signed int; e.g. bytes 10 27
// 00 00 (hex) give 0x2710 = 10000.
std::uint32_t ReadLE32(const std::uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

WideString MergeFileNotFoundText(const WideString& FileName) {
  return StringReplace(PublishText(u"MSG_FILE_NOT_FOUND"), u"%s", FileName, rfReplaceAll);
}

// Creates missing ancestors first by recursion. An empty path or an existing folder succeeds at
// once, and recursion stops when WideExtractFileDir returns the path unchanged, as at a root.
bool ForceOutputFolder(const WideString& Folder) {
  if (Folder.empty() || WideDirectoryExists(Folder)) return true;
  WideString parent = WideExtractFileDir(Folder);
  if (parent != Folder && !ForceOutputFolder(parent)) return false;
  // A failed create still counts as success when the folder exists afterwards, e.g. when something
  // else created it in between.
  return WideCreateDir(Folder) || WideDirectoryExists(Folder);
}

bool IsSelfSizedPlainSwf(const WideString& Path) {
  try {
    TFileStream f(Path, fmOpenRead | fmShareDenyWrite);
    std::uint8_t head[8];
    // A file shorter than the 8-byte header cannot be a plain movie.
    if (f.Read(head, 8) != 8) return false;
    // Only the signature F, W, S passes, and the little-endian length in bytes 4..7 must equal the
    // file size; e.g. a 5000-byte file passes only if those bytes read 88 13 00 00.
    return head[0] == 'F' && head[1] == 'W' && head[2] == 'S' && ReadLE32(head + 4) == f.Size();
  } catch (const Exception&) {
    return false;
  }
}

// ---- TMergePlan --------------------------------------------------------------------------

void TMergePlan::Add(const WideString& FileName, bool WithFlag) {
  // Parts added here are required: WriteParts fails the container when such a file is missing or
  // empty.
  FParts.push_back({FileName, true, WithFlag});
}

void TMergePlan::AddIfExists(const WideString& FileName) {
  // Existence is checked when the plan is built; if the file vanishes before writing, AppendFile
  // still raises the not-found message.
  if (!FileName.empty() && WideFileExists(FileName)) FParts.push_back({FileName, false, false});
}

void TMergePlan::AddPhoto(const WideString& Transition, const std::vector<WideString>& Extras,
                          const WideString& ExportImage) {
  // An empty transition adds nothing, which is how BuildMergePlan drops transitions outside
  // slideshow mode.
  if (!Transition.empty()) {
    bool seen = false;
    // Case-insensitive scan of transitions already added, so a file shared by several photos is
    // stored once; e.g. A.swf and then a.swf adds only the first.
    for (const WideString& t : FTransitions) seen = seen || AnsiSameText(t, Transition);
    if (!seen) {
      FTransitions.push_back(Transition);
      Add(Transition);
    }
  }
  for (const WideString& e : Extras) AddIfExists(e);
  // The export image is always added as a required part, after the transition and the extras.
  Add(ExportImage);
}

// ---- TMergeFiles -------------------------------------------------------------------------

TMergeFiles::~TMergeFiles() { delete FOutput; }

bool TMergeFiles::AppendFile(const WideString& FileName, bool WithFlag) {
  if (!FOutput) throw EInvalidOperation("No single-file movie is being written");
  if (!WideFileExists(FileName)) throw Exception(MergeFileNotFoundText(FileName));
  TFileStream source(FileName, fmOpenRead | fmShareDenyWrite);
  // Each append seeks to the end, so the stream position left by earlier writes never matters.
  FOutput->Seek(std::int64_t{0}, soEnd);
  // With a count of 0, the VCL CopyFrom copies the whole source. Empty files are skipped so copied
  // stays 0.
  const std::int64_t copied = source.Size() > 0 ? FOutput->CopyFrom(&source, 0) : 0;
  // The flag byte only follows a part that actually contributed bytes.
  if (copied > 0 && WithFlag) FOutput->WriteBuffer(&kMergeFlagByte, 1);
  return copied > 0;
}

// The configuration and play data give every part's size; an empty required part would
// shift every later part, so it fails the container rather than corrupting it.
void TMergeFiles::AppendRequired(const WideString& FileName, bool WithFlag) {
  // Missing files already raise inside AppendFile; this adds the failure for an empty file.
  if (!AppendFile(FileName, WithFlag)) throw EReadError(u"Empty part in single-file movie: " + FileName);
}

void TMergeFiles::AppendConfig(const WideString& FileName) {
  if (!WideFileExists(FileName)) throw Exception(MergeFileNotFoundText(FileName));
  std::int64_t size;
  {
    TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
    size = f.Size();
  }
  // The size is truncated to 32 bits and written big-endian, unlike the little-endian movie
  // header; e.g. 1000 bytes gives 00 00 03 E8.
  const auto n = static_cast<std::uint32_t>(size);
  const std::uint8_t prefix[4] = {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                                  static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
  FOutput->Seek(std::int64_t{0}, soEnd);
  FOutput->WriteBuffer(prefix, 4);
  AppendRequired(FileName);
}

void TMergeFiles::WriteParts(const TMergePlan& Plan) {
  // A preloader whose header length differs from its size is rejected before anything is written.
  // A missing preloader passes this check and then raises not-found in AppendRequired.
  if (WideFileExists(Plan.Preloader) && !IsSelfSizedPlainSwf(Plan.Preloader))
    throw EReadError(u"The preloader must be an uncompressed movie sized by its header: " + Plan.Preloader);
  AppendRequired(Plan.Preloader);
  FOutput->Seek(std::int64_t{0}, soEnd);
  // Exactly five marker bytes, without the string's terminating zero.
  FOutput->WriteBuffer(kMergeMarker, 5);
  AppendConfig(Plan.Config);
  // Parts are written in plan order, which is the layout the readers rely on.
  for (const TMergePart& p : Plan.Parts()) {
    if (p.Required)
      AppendRequired(p.FileName, p.WithFlag);
    else
      AppendFile(p.FileName, p.WithFlag);
  }
}

void TMergeFiles::ExecutePlan(const TMergePlan& Plan) {
  // The folder is created first because the temporary file is written there.
  if (!ForceOutputFolder(WideExtractFileDir(TargetPath)))
    throw EFCreateError(u"Cannot create folder " + WideExtractFileDir(TargetPath));
  const WideString temp = TempPathFor(TargetPath);
  try {
    // fmCreate truncates any leftover temporary file.
    FOutput = new TFileStream(temp, fmCreate);
    WriteParts(Plan);
    // The stream is closed before the move so the file is no longer held open when it is renamed.
    delete FOutput;
    FOutput = nullptr;
    // MOVEFILE_REPLACE_EXISTING lets the move overwrite a previous movie at TargetPath.
    if (!MoveFileExW(temp.c_str(), TargetPath.c_str(), MOVEFILE_REPLACE_EXISTING))
      throw EFCreateError(u"Cannot write " + TargetPath);
  } catch (...) {
    // On any failure the stream is closed, FOutput is reset and the partial file is deleted before
    // rethrowing; after a failed move FOutput is already null, so the delete does nothing.
    delete FOutput;
    FOutput = nullptr;
    DeleteFileW(temp.c_str());
    throw;
  }
}

// ---- the plan of a project -------------------------------------------------------------------

namespace {

// Colour-only backgrounds never form a part, even when ResFile names a file.
bool designPartExists(const TBackground* b) {
  return b->BGType != u"bt_Color" && !b->ResFile.empty() && WideFileExists(b->ResFile);
}

// A custom template contributes its design's background file only when it exists. An ordinary one
// adds the movie whose GetID value serves as its file name, as a required part.
void addIntroOrEnd(TMergePlan& plan, TTemplate* tpl, bool intro) {
  if (tpl->IsCustom()) {
    TOpenAndEnd* movie = intro ? tpl->GetDesign()->GetOpenMovie() : tpl->GetDesign()->GetEndMovie();
    if (designPartExists(movie->GetBackground())) plan.Add(movie->GetBackground()->ResFile);
  } else {
    plan.Add((intro ? tpl->GetOpenMovie() : tpl->GetEndMovie())->GetID());
  }
}

// For a custom design the order is background, play area, photo frame, thumbnail, control bar,
// then clip arts. Ordinary templates add the optional background image and frame, then the
// required template file.
void addTemplate(TMergePlan& plan, TTemplate* tpl) {
  if (tpl->IsCustom()) {
    TThemeDesign* d = tpl->GetDesign();
    if (designPartExists(d->GetBackground())) plan.Add(d->GetBackground()->ResFile);
    plan.AddIfExists(d->GetPlayArea()->ResFile);
    plan.AddIfExists(d->GetPhotoFrame()->GetResFile());
    plan.AddIfExists(d->GetThumbnail()->ResFile);
    plan.AddIfExists(d->GetControlBar()->ResFile);
    TClipArtList* clips = d->GetElements()->GetClipArts();
    for (int i = 0; i < clips->Count(); ++i) plan.AddIfExists(clips->GetItem(i)->ResFile);
    return;
  }
  if (tpl->UseBKImage) plan.AddIfExists(tpl->BKWorkFile);
  plan.AddIfExists(tpl->GetPhotoFrame()->GetResFile());
  plan.Add(tpl->GetTemplateFile());
}

}  // namespace

// The order of the calls below is the container layout: preloader movie and its background,
// data-control movie, player, play data, watermark, music, intro, template, photos and end.
TMergePlan BuildMergePlan(TRLWProj* Project) {
  TMergePlan plan;
  plan.Preloader = App->PreloaderSwf;
  plan.Config = App->ConfigXml;
  TPreloader* pre = Project->GetPreLoader();
  plan.Add(pre->GetPreloaderPath());
  if (pre->GetUseBKImage()) plan.AddIfExists(pre->BKWorkFile);
  // Only the data-control movie is followed by kMergeFlagByte.
  plan.Add(App->ExeFolder + u"res/DataControlSWFMode.swf", true);
  plan.Add(App->PlayerSwf);
  plan.Add(App->PlaydataXml);
  TWatermark* logo = Project->GetWatermark();
  if (logo->GetEnabled() && logo->GetWaterMarkType() == wmPicture) plan.AddIfExists(logo->LogoWorkFile);
  if (Project->GetBKMusics()->Count() > 0) plan.AddIfExists(Project->GetBKMusics()->MergedFile);
  TTemplate* tpl = Project->GetTemplate();
  // When GetAppMode returns 2, the intro and end, the transitions and the photo extras are all
  // left out.
  const bool slideshow = GetAppMode() != 2;
  if (slideshow && tpl->UseOpenEndMovie) addIntroOrEnd(plan, tpl, true);
  addTemplate(plan, tpl);
  TPhotoList* photos = Project->GetImages();
  for (int i = 0; i < photos->Count(); ++i) {
    TImageObj* photo = photos->GetItem(i);
    std::vector<WideString> extras;
    if (slideshow) {
      TElements* e = photo->GetElements();
      for (int k = 0; k < e->GetClipArts()->Count(); ++k)
        extras.push_back(e->GetClipArts()->GetItem(k)->ResFile);
      for (int k = 0; k < e->GetScenes()->Count(); ++k) extras.push_back(e->GetScenes()->GetItem(k)->ResFile);
      for (int k = 0; k < e->GetSounds()->Count(); ++k)
        extras.push_back(e->GetSounds()->GetItem(k)->GetFileName());
    }
    // Outside slideshow mode, extras stays empty and the transition is blank, so each photo adds
    // only its export image.
    plan.AddPhoto(slideshow ? photo->GetTransEffect() : WideString(), extras, photo->GetExportFile());
  }
  if (slideshow && tpl->UseOpenEndMovie) addIntroOrEnd(plan, tpl, false);
  return plan;
}

void TMergeFiles::Execute() { ExecutePlan(BuildMergePlan(FProject)); }
