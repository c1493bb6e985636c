/*
 * Writes the outputs at the end of a publish: an executable built from a player stub plus the
 * movie, an HTML page around the movie, an upload archive of a published folder, and the album and
 * gallery folders. TPublish::WriteOutput picks the output by app mode and publish kind. Folder
 * outputs copy through a TFolderWriter in a fixed order, collect every file made in FWritten, and
 * end with a manifest of that list. The executable, the page movie and the archive are first built
 * under a ".part" name and then moved over the target, so an earlier output stays intact until the
 * new one is complete.
 */
#include "project/PublishOutput.h"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "foundation/WideFileUtils.h"
#include "platform/kernel/FileApi.h"
#include "platform/kernel/Paths.h"
#include "platform/rtl/SysUtils.h"
#include "project/App.h"
#include "project/GlobalServices.h"
#include "project/MergeFiles.h"
#include "project/Publish.h"
#include "project/RLWProj.h"
#include "vcl/Classes.h"

// Appends the whole of Source to the end of Target, then an 8-byte trailer: the part's size plus 4
// as a little-endian 32-bit number, followed by the four tag characters. Both files are opened
// exclusively. Any stream exception is logged and gives false; the part may then be half-written.
bool AppendExePart(const WideString& Source, const WideString& Target) {
  try {
    TFileStream source(Source, fmOpenRead | fmShareExclusive);
    TFileStream target(Target, fmOpenWrite | fmShareExclusive);
    target.Seek(std::int64_t{0}, soEnd);
    const std::int64_t size = source.Size();
    // An empty source adds no data, only the trailer.
    if (size > 0) target.CopyFrom(&source, 0);
    // Worked example: a 1000-byte source gives 1004, written as the bytes 0xEC, 0x03, 0x00, 0x00.
    const auto value = static_cast<std::uint32_t>(size + 4);
    const std::uint8_t trailer[8] = {static_cast<std::uint8_t>(value),
                                     static_cast<std::uint8_t>(value >> 8),
                                     static_cast<std::uint8_t>(value >> 16),
                                     static_cast<std::uint8_t>(value >> 24),
                                     'R',
                                     'L',
                                     'W',
                                     'F'};
    target.WriteBuffer(trailer, 8);
    return true;
  } catch (const Exception& e) {
    WriteLog(u"EXCEPTION: Publish - Merge file fail, information is: " + e.Message());
    return false;
  }
}

namespace {

// Turns backslashes into slashes for the native call, then adds the execute bits for user, group
// and others to the current mode. The result is false when either stat or chmod fails.
bool MarkExecutable(const WideString& path) {
  WideString native = path;
  for (char16_t& c : native)
    if (c == u'\\') c = u'/';
  struct stat st;
  const std::string p = WideToUTF8(native);
  return ::stat(p.c_str(), &st) == 0 && ::chmod(p.c_str(), st.st_mode | S_IXUSR | S_IXGRP | S_IXOTH) == 0;
}

// fmCreate makes the file, or empties an existing one, and the stream closes when it leaves scope.
// The result is false only when that throws.
bool CreateEmpty(const WideString& path) {
  try {
    TFileStream f(path, fmCreate);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace

// Builds "Target.part" in the order empty file, stub with trailer, movie with trailer, execute
// bits, then a replacing move onto Target. The && chain stops at the first failed step, and the
// leftover temp file is deleted, so Target is replaced only by a complete file.
bool WriteExecutable(const WideString& Stub, const WideString& Movie, const WideString& Target) {
  if (!ForceOutputFolder(WideExtractFileDir(Target))) return false;
  const WideString temp = Target + u".part";
  const bool ok = CreateEmpty(temp) && AppendExePart(Stub, temp) && AppendExePart(Movie, temp) &&
                  MarkExecutable(temp) &&
                  MoveFileExW(temp.c_str(), Target.c_str(), MOVEFILE_REPLACE_EXISTING);
  if (!ok) DeleteFileW(temp.c_str());
  return ok;
}

WideString HtmlEscape(const WideString& Text) {
  // The markup escape, and apostrophes too: the page also quotes values with them.
  WideString out;
  // Escapes the markup characters first, then swaps each apostrophe in the result for its numeric
  // entity.
  for (char16_t c : EscapeMarkupText(Text)) {
    if (c == u'\'')
      out += u"&#39;";
    else
      out += c;
  }
  return out;
}

// Uses the page's file name without its extension as the title, as the heading and as the movie
// name. For "C:\out\Trip.html" the page shows "Trip" and loads "Trip.swf" from beside itself.
// Width and height are the stage size given by the caller.
void WriteHTMLPage(const WideString& PagePath, int Width, int Height) {
  const WideString file = WideExtractFileName(PagePath);
  const WideString n = HtmlEscape(file.substr(0, file.size() - WideExtractFileExt(file).size()));
  const WideString w = IntToStr(Width), h = IntToStr(Height);
  const WideString lines[] = {
      u"<html>",
      u"",
      u"<head>",
      u"<title>" + n + u"</title>",
      u"<!-- saved from url=(0014)about:internet -->",
      u"</head>",
      u"",
      u"<body onLoad=\"javascript: sf.focus()\">",
      u"  <br><center>" + n + u"</center>",
      u"  <table width=\"100%\" height=\"80%\">",
      u"    <tr>",
      u"      <td align=\"center\">",
      u"        <object classid=\"clsid:D27CDB6E-AE6D-11cf-96B8-444553540000\" codebase=\"" +
          WideString(kFlashCabAddress) + u"#version=9.0.0.0\" width=\"" + w + u"\" height=\"" + h +
          u"\" ID=\"sf\" VIEWASTEXT>",
      u"          <param name=\"movie\" value=\"" + n + u".swf\" />",
      u"          <param name=\"quality\" value=\"high\" />",
      u"          <param name=\"wmode\" value=\"window\" />",
      u"          <param name=\"allowScriptAccess\" value=\"always\" />",
      u"          <param name=\"allowFullScreen\" value=\"true\" />",
      u"          <embed src=\"" + n + u".swf\" quality=\"high\" name=\"sf\" allowScriptAccess=\"always\" " +
          u"allowFullScreen=\"true\" pluginspage=\"" + WideString(kFlashPlayerPage) +
          u"\" type=\"application/x-shockwave-flash\" width=\"" + w + u"\" height=\"" + h + u"\" />",
      u"        </object>",
      u"      </td>",
      u"    </tr>",
      u"  </table>",
      u"</body>",
      u"",
      u"</html>",
  };
  // The text starts with the UTF-8 byte order mark, and each line ends with CRLF.
  std::string text = "\xEF\xBB\xBF";
  for (const WideString& line : lines) text += WideToUTF8(line) + "\r\n";
  // Unlike the other writers here, a folder that cannot be made raises an exception rather than
  // returning false.
  if (!ForceOutputFolder(WideExtractFileDir(PagePath)))
    throw EFCreateError(u"Cannot create folder for " + PagePath);
  SaveFileAtomically(PagePath, text.data(), text.size());
}

namespace {

// Gives the UTF-8 path with forward slashes that std::filesystem and libzip are given here.
std::string NativePath(const WideString& path) {
  WideString native = path;
  std::replace(native.begin(), native.end(), u'\\', u'/');
  return WideToUTF8(native);
}

// Compares from the end, lowering only the characters of s, so the suffix must already be lower
// case. For example, "PHOTO.JPG" matches ".jpg".
bool EndsWithNoCase(const std::string& s, const std::string& suffix) {
  if (s.size() < suffix.size()) return false;
  return std::equal(suffix.rbegin(), suffix.rend(), s.rbegin(),
                    [](char lower, char c) { return lower == std::tolower(static_cast<unsigned char>(c)); });
}

// Leaves out project files (".rwp", ".awp"), the publish manifest, and any file under a folder
// whose name ends in "media", in any case. Only the parent folders are tested, so a file that is
// itself named so is still packed.
bool LeftOutOfPackage(const std::filesystem::path& relative) {
  const std::string name = relative.filename().string();
  if (EndsWithNoCase(name, ".rwp") || EndsWithNoCase(name, ".awp")) return true;
  if (name == WideToUTF8(kPublishManifestName)) return true;
  for (const auto& part : relative.parent_path())
    if (EndsWithNoCase(part.string(), "media")) return true;
  return false;
}

// Already compressed data gains nothing from deflate and costs time.
bool StoredAsIs(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  for (const char* ext : {".jpg", ".jpeg", ".png", ".gif", ".mp3", ".zip"})
    if (EndsWithNoCase(name, ext)) return true;
  // Another ".swf" is stored as is only when its first three bytes are the signature checked
  // below. A movie without it, or one too short to read, is deflated.
  if (!EndsWithNoCase(name, ".swf")) return false;
  char sig[3] = {};
  std::ifstream in(file, std::ios::binary);
  return in.read(sig, 3) && sig[0] == 'C' && sig[1] == 'W' && sig[2] == 'S';
}

}  // namespace

// Packs every regular file under Folder, except those LeftOutOfPackage drops, into ZipPath. Entry
// names are relative to Folder and use forward slashes. The archive is built as "ZipPath.part" and
// renamed into place only after it has been fully written.
bool ZipPublishFolder(const WideString& Folder, const WideString& ZipPath) {
  namespace fs = std::filesystem;
  const fs::path root = NativePath(Folder);
  const std::string target = NativePath(ZipPath);
  std::vector<fs::path> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file() && !LeftOutOfPackage(it->path().lexically_relative(root)))
      files.push_back(it->path());
  }
  // A walk error, or a folder with nothing left to pack, gives false, and no archive is made.
  if (ec || files.empty()) return false;
  // Sorting fixes the entry order, whatever order the directory walk returned.
  std::sort(files.begin(), files.end());
  const std::string temp = target + ".part";
  int err = 0;
  zip_t* za = zip_open(temp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) return false;
  bool ok = true;
  for (const fs::path& file : files) {
    zip_source_t* src = zip_source_file(za, file.c_str(), 0, -1);
    const std::string name = file.lexically_relative(root).generic_string();
    // zip_file_add takes ownership of src only when it succeeds, so the source is freed here only
    // on failure.
    const zip_int64_t index = src ? zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
      if (src) zip_source_free(src);
      ok = false;
      break;
    }
    // The store method is set after the entry is added, because libzip applies it when the archive
    // is closed.
    if (StoredAsIs(file)) zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  if (!ok) {
    zip_discard(za);
    fs::remove(temp, ec);
    return false;
  }
  // zip_close does the actual writing. When it fails the handle is still open, so it must be
  // discarded.
  if (zip_close(za) != 0) {
    zip_discard(za);
    fs::remove(temp, ec);
    return false;
  }
  // Moves the finished archive over the target name.
  fs::rename(temp, target, ec);
  if (ec) fs::remove(temp, ec);
  return !ec;
}

// ---- the outputs of a publish ------------------------------------------------------------------

namespace {

// The movie beside a page replaces an earlier one only once it is complete.
bool ReplaceFileWithCopy(const WideString& source, const WideString& target) {
  if (!ForceOutputFolder(WideExtractFileDir(target))) return false;
  const WideString temp = target + u".part";
  // The copy goes to "target.part" and is then moved over the target. On failure the temp file is
  // deleted, and any earlier target is left as it was.
  const bool ok =
      CopyFileTo(source, temp, false) && MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
  if (!ok) DeleteFileW(temp.c_str());
  return ok;
}

// An empty name counts as absent without any disk access.
bool fileThere(const WideString& f) { return !f.empty() && WideFileExists(f); }

// Drops trailing delimiters before taking the last name: "C:\out\Trip\" gives "Trip".
WideString folderName(const WideString& folder) {
  WideString f = folder;
  while (!f.empty() && (f.back() == u'/' || f.back() == u'\\')) f.pop_back();
  return WideExtractFileName(f);
}

// Swaps the extension: "C:\out\Trip.html" with ".swf" gives "C:\out\Trip.swf". A name with no
// extension just gets one appended.
WideString withExt(const WideString& file, const WideString& ext) {
  return file.substr(0, file.size() - WideExtractFileExt(file).size()) + ext;
}

// Copies into an output folder in order; after the first failure later copies are skipped.
// Every file made is remembered for the folder's manifest.
class TFolderWriter {
 public:
  // root must end with a delimiter, since every target is root_ + rel. written_ is the caller's
  // list and must outlive the writer.
  TFolderWriter(const WideString& root, std::vector<WideString>& written) : root_(root), written_(written) {}
  // Becomes false at the first failed copy and stays false. Later calls then do nothing, and the
  // output step returns this flag.
  bool ok = true;

  // The result of the folder creation is not checked here; a missing folder shows up as a failed
  // copy. Only successful copies are remembered.
  void Copy(const WideString& source, const WideString& rel) {
    if (!ok) return;
    ForceOutputFolder(WideExtractFileDir(root_ + rel));
    ok = CopyFileTo(source, root_ + rel, false);
    if (ok)
      Remember(rel);
    else
      WriteLog(u"ERROR: Publish - cannot copy " + source + u" to " + root_ + rel);
  }
  // A copy that is left out when a file of that name is there already (shared files).
  void CopyOnce(const WideString& source, const WideString& rel) {
    // The first source to claim a name wins. A file already present, even one left from an earlier
    // run, is neither copied nor added to the written list.
    if (WideFileExists(root_ + rel)) return;
    Copy(source, rel);
  }
  // The data-control movie: the copy and then the flag byte it reads.
  void CopyWithFlag(const WideString& source, const WideString& rel) {
    // Appends kMergeFlagByte after the copied content. A failed write is logged and sets ok to
    // false, though the copy stays in the list.
    Copy(source, rel);
    if (!ok) return;
    try {
      TFileStream f(root_ + rel, fmOpenWrite);
      f.Seek(std::int64_t{0}, soEnd);
      f.WriteBuffer(&kMergeFlagByte, 1);
    } catch (const Exception& e) {
      WriteLog(u"ERROR: Publish - " + e.Message());
      ok = false;
    }
  }
  // Copies a template folder tree without its ".ini" files and its preview picture.
  void CopyTemplateTree(const WideString& sourceFolder, const WideString& rel,
                        const WideString& previewName) {
    // The preview picture is compared with the path relative to the tree, with forward slashes, so
    // it is skipped only at the top of the tree. The walk stops at the first failed copy.
    if (!ok) return;
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path src(NativePathOf(sourceFolder));
    if (!fs::is_directory(src, ec)) {
      WriteLog(u"ERROR: Publish - template folder missing: " + sourceFolder);
      ok = false;
      return;
    }
    for (auto it = fs::recursive_directory_iterator(src, ec);
         ok && !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_regular_file(ec)) continue;
      const fs::path relPath = it->path().lexically_relative(src);
      const WideString relW = UTF8ToWide(relPath.generic_string());
      if (SameText(WideExtractFileExt(relW), u".ini") || SameText(relW, previewName)) continue;
      Copy(UTF8ToWide(it->path().string()), rel + relW);
    }
    // A directory walk error marks the whole writer as failed.
    if (ec) ok = false;
  }
  // Also used for files written outside the writer, such as the page, so that they reach the
  // manifest.
  void Remember(const WideString& rel) { written_.push_back(rel); }

 private:
  static std::string NativePathOf(const WideString& p) { return ToNativePath(p); }
  WideString root_;
  std::vector<WideString>& written_;
};

}  // namespace

// App mode 2 always produces the gallery folder, whatever the publish kind. Otherwise the online,
// folder, HTML and executable kinds write their output here, and every other kind returns true
// without writing anything more.
bool TPublish::WriteOutput() {
  const WideString& out = FProject->OutputPath;
  if (SamePath(out, App->WorkFolder + u"RLW5_TEMP_PREVIEWALL.swf"))
    WriteLog(u"INFO: Publish - Preview movie: " + out);
  else
    WriteLog(u"INFO: Publish - Export files: " + out);
  if (GetAppMode() == 2) return PublishGalleryFolder();
  switch (FProject->PublishKind) {
    case pkOnline:
      return PublishUploadPackage(out);
    case pkFolder:
      return PublishFolder();
    case pkHtml: {
      const WideString movie = withExt(out, u".swf");
      // The work movie goes beside the page under the page's base name, which is the name
      // WriteHTMLPage puts into the page. A failed copy leaves the page unwritten.
      if (!ReplaceFileWithCopy(App->WorkFolder + u"RLW5_TEMP_SWF.swf", movie)) return false;
      WriteHTML(out);
      return true;
    }
    case pkExe:
      return PublishExe(App->WorkFolder + u"RLW5_TEMP_SWF.swf");
    default:
      return true;
  }
}

void TPublish::WriteHTML(const WideString& pagePath) { WriteHTMLPage(pagePath, FWidth, FHeight); }

// Uses the stub with the ".exe" extension when it exists, else the one without. The result takes
// the output path's base name: "C:\out\Trip.swf" gives "C:\out\Trip.exe".
bool TPublish::PublishExe(const WideString& moviePath) {
  WideString stub = App->ExeFolder + u"QF_FlashPlayer.exe";
  if (!WideFileExists(stub)) stub = App->ExeFolder + u"QF_FlashPlayer";
  return WriteExecutable(stub, moviePath, withExt(FProject->OutputPath, u".exe"));
}

namespace {

// The files every folder output starts with: the page, the movie and the player files.
void writeFolderHead(TPublish& engine, TFolderWriter& w, const WideString& O) {
  // The page is named after the output folder, so the page for "...\Trip\" is "Trip.html" and
  // loads "Trip.swf". This is why the preloader movie is copied under that name. The page is
  // written directly, so it is remembered by hand.
  const WideString F = folderName(O);
  engine.WriteHTML(O + F + u".html");
  w.Remember(F + u".html");
  w.Copy(App->PreloaderSwf, F + u".swf");
  w.Copy(App->ConfigXml, u"resource/config.xml");
}

}  // namespace

// Copies in a fixed order into the output folder. Optional parts are copied only when their work
// file exists. The player files, the playdata, the built-in template and movies, and each photo's
// export file are always attempted, and a missing one fails the run. The manifest is written even
// after a failure.
bool TPublish::PublishFolder() {
  const WideString O = OutputFolder();
  if (!ForceOutputFolder(O)) return false;
  TFolderWriter w(O, FWritten);
  writeFolderHead(*this, w, O);
  TTemplate* tpl = FProject->GetTemplate();
  TPreloader* pre = FProject->GetPreLoader();
  TWatermark* logo = FProject->GetWatermark();
  if (logo->GetEnabled() && logo->GetWaterMarkType() == wmPicture && fileThere(logo->LogoWorkFile))
    w.Copy(logo->LogoWorkFile, u"resource/logo" + WideExtractFileExt(logo->LogoWorkFile));
  w.Copy(pre->GetPreloaderPath(), u"resource/" + LowerCase(WideExtractFileName(pre->GetPreloaderPath())));
  if (pre->GetUseBKImage() && fileThere(pre->BKWorkFile))
    w.Copy(pre->BKWorkFile, u"resource/preloaderBG" + WideExtractFileExt(pre->BKWorkFile));
  w.CopyWithFlag(App->ExeFolder + u"res/DataControlXMLMode.swf", u"resource/datacontrol.swf");
  w.Copy(App->PlayerSwf, u"resource/player.swf");
  TThemeDesign* d = tpl->GetDesign();
  // A colour background has no file to copy.
  auto designBg = [](const TBackground* b) { return b->BGType != u"bt_Color" && fileThere(b->ResFile); };
  if (tpl->UseOpenEndMovie) {
    if (tpl->IsCustom()) {
      // A custom design contributes the backgrounds of its opening and ending movies. A built-in
      // template copies the files that GetID names as "intro.swf" and "end.swf".
      for (TOpenAndEnd* m : {d->GetOpenMovie(), d->GetEndMovie()})
        if (designBg(m->GetBackground()))
          w.Copy(m->GetBackground()->ResFile,
                 u"resource/design/" + WideExtractFileName(m->GetBackground()->ResFile));
    } else {
      w.Copy(tpl->GetOpenMovie()->GetID(), u"resource/intro.swf");
      w.Copy(tpl->GetEndMovie()->GetID(), u"resource/end.swf");
    }
  }
  w.Copy(App->PlaydataXml, u"resource/playdata.xml");
  TAudioList* music = FProject->GetBKMusics();
  // The merged music is copied only when the list has entries and the merged file exists.
  if (music->Count() > 0 && fileThere(music->MergedFile))
    w.Copy(music->MergedFile, u"resource/back_sound.mp3");
  if (tpl->IsCustom()) {
    auto part = [&](const WideString& file) {
      if (fileThere(file)) w.Copy(file, u"resource/design/" + WideExtractFileName(file));
    };
    if (designBg(d->GetBackground())) part(d->GetBackground()->ResFile);
    part(d->GetPlayArea()->ResFile);
    part(d->GetPhotoFrame()->GetResFile());
    part(d->GetThumbnail()->ResFile);
    part(d->GetControlBar()->ResFile);
    TClipArtList* clips = d->GetElements()->GetClipArts();
    // Clip arts may share a file, so each name is copied once.
    for (int i = 0; i < clips->Count(); ++i)
      if (fileThere(clips->GetItem(i)->ResFile))
        w.CopyOnce(clips->GetItem(i)->ResFile,
                   u"resource/design/" + WideExtractFileName(clips->GetItem(i)->ResFile));
  } else {
    if (tpl->UseBKImage && fileThere(tpl->BKWorkFile))
      w.Copy(tpl->BKWorkFile, u"resource/backImage" + WideExtractFileExt(tpl->BKWorkFile));
    const WideString& frame = tpl->GetPhotoFrame()->GetResFile();
    if (fileThere(frame)) w.Copy(frame, u"resource/" + WideExtractFileName(frame));
    w.Copy(tpl->GetTemplateFile(), u"resource/" + tpl->GetID() + u".swf");
  }
  TPhotoList* photos = FProject->GetImages();
  for (int i = 0; i < photos->Count(); ++i) {
    TImageObj* photo = photos->GetItem(i);
    const WideString exportFile = photo->GetExportFile();
    // Names follow the photo's position, with the extension lower-cased: the third photo, exported
    // as "x.JPG", becomes "resource/slides/image_2.jpg".
    w.Copy(exportFile, u"resource/slides/image_" + IntToStr(i) + LowerCase(WideExtractFileExt(exportFile)));
    // Transitions, clip arts, scenes and sounds are shared between photos under one folder each,
    // so each file name is copied once.
    if (fileThere(photo->GetTransEffect()))
      w.CopyOnce(photo->GetTransEffect(), u"resource/trans/" + WideExtractFileName(photo->GetTransEffect()));
    TElements* e = photo->GetElements();
    for (int k = 0; k < e->GetClipArts()->Count(); ++k) {
      const WideString& f = e->GetClipArts()->GetItem(k)->ResFile;
      if (fileThere(f)) w.CopyOnce(f, u"resource/cliparts/" + WideExtractFileName(f));
    }
    for (int k = 0; k < e->GetScenes()->Count(); ++k) {
      const WideString& f = e->GetScenes()->GetItem(k)->ResFile;
      if (fileThere(f)) w.CopyOnce(f, u"resource/scenes/" + WideExtractFileName(f));
    }
    for (int k = 0; k < e->GetSounds()->Count(); ++k) {
      const WideString& f = e->GetSounds()->GetItem(k)->GetFileName();
      if (fileThere(f)) w.CopyOnce(f, u"resource/sounds/" + WideExtractFileName(f));
    }
  }
  WritePublishManifest(O, FWritten);
  return w.ok;
}

// After the folder output, this adds a thumbnail of the first photo named after the folder and
// rewrites the manifest to include it. The folder is then zipped beside itself: "C:\out\Trip\"
// gives "C:\out\Trip.zip". Without photos, or if the thumbnail fails, the archive is still made,
// but the result is false.
bool TPublish::PublishUploadPackage(const WideString& path) {
  if (!PublishFolder()) return false;
  const WideString O = NormalizeFolder(path);
  const WideString F = folderName(O);
  TPhotoList* photos = FProject->GetImages();
  bool ok = photos->Count() > 0 && CreateUploadThumbnail(photos->GetItem(0)->GetOutFile(), O + F + u".jpg");
  if (ok) {
    FWritten.push_back(F + u".jpg");
    WritePublishManifest(O, FWritten);
  }
  WideString folder = O;
  while (!folder.empty() && (folder.back() == u'/' || folder.back() == u'\\')) folder.pop_back();
  return ZipPublishFolder(O, folder + u".zip") && ok;
}

bool TPublish::PublishGalleryFolder() {
  const WideString O = OutputFolder();
  if (!ForceOutputFolder(O)) return false;
  // Every player and template file of the gallery goes under this one folder.
  const WideString R = u"resource/res/others/";
  TFolderWriter w(O, FWritten);
  writeFolderHead(*this, w, O);
  TTemplate* tpl = FProject->GetTemplate();
  TPreloader* pre = FProject->GetPreLoader();
  TWatermark* logo = FProject->GetWatermark();
  w.CopyWithFlag(App->ExeFolder + u"res/DataControlXMLMode.swf", R + u"datacontrol.swf");
  w.Copy(App->PlayerSwf, R + u"player.swf");
  w.Copy(pre->GetPreloaderPath(), R + LowerCase(WideExtractFileName(pre->GetPreloaderPath())));
  if (pre->GetUseBKImage() && fileThere(pre->BKWorkFile))
    w.Copy(pre->BKWorkFile, R + u"preloaderBG" + WideExtractFileExt(pre->BKWorkFile));
  const WideString templateFile = tpl->GetTemplateFile();
  // A 3D template is a single file. Any other template brings its whole folder, without its ".ini"
  // files and the "<ID>.jpg" preview at the top of the tree.
  if (tpl->GetCategory() == tc3D)
    w.Copy(templateFile, R + WideExtractFileName(templateFile));
  else
    w.CopyTemplateTree(WideExtractFileDir(templateFile), R + u"template/", tpl->GetID() + u".jpg");
  if (tpl->UseBKImage && fileThere(tpl->BKWorkFile))
    w.Copy(tpl->BKWorkFile, R + u"backImage" + WideExtractFileExt(tpl->BKWorkFile));
  if (logo->GetEnabled() && logo->GetWaterMarkType() == wmPicture && fileThere(logo->LogoWorkFile))
    w.Copy(logo->LogoWorkFile, R + u"logo" + WideExtractFileExt(logo->LogoWorkFile));
  TSlideList* albums = FProject->GetSlides();
  for (int a = 0; a < albums->Count(); ++a) {
    TSlideObj* album = albums->GetItem(a);
    // Album folders are numbered from 1 ("album_1" for the first album), while the music names
    // below use the album index from 0 ("album_0_0.mp3").
    const WideString dir = u"resource/res/images/album_" + IntToStr(a + 1) + u"/";
    if (fileThere(album->GetThumbWorkFile())) w.Copy(album->GetThumbWorkFile(), dir + u"thumb.jpg");
    TPhotoList* photos = album->GetImages();
    for (int i = 0; i < photos->Count(); ++i) {
      TImageObj* photo = photos->GetItem(i);
      w.Copy(photo->GetThumbFile(), dir + u"thumb_" + IntToStr(i) + u".jpg");
      const WideString exportFile = photo->GetExportFile();
      // Unlike the folder output, the export file's extension keeps its case here.
      w.Copy(exportFile, dir + u"image_" + IntToStr(i) + WideExtractFileExt(exportFile));
    }
    TAudioList* music = album->GetMusics();
    for (int i = 0; i < music->Count(); ++i)
      if (!FindDuplicateMusic(FProject, a, music->GetItem(i)))
        w.Copy(music->GetItem(i)->OutFile,
               u"resource/res/music/album_" + IntToStr(a) + u"_" + IntToStr(i) + u".mp3");
  }
  WritePublishManifest(O, FWritten);
  return w.ok;
}
