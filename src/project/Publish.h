// The publishing engine: one run turns a project into a published album. It prepares the
// player movies in the work folder, makes the working pictures (backgrounds, logo, one
// export picture per photo, gallery thumbnails), writes the player data files, packs a
// single-file movie when the kind asks for one and ends with the output of the publish
// kind: album folder, upload package, HTML page, executable or gallery folder.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/WinDef.h"
#include "platform/rtl/UString.h"
#include "vcl/System.h"

class TRLWProj;
class TStringList;
class TPhotoList;
class TAudioList;
class TImageObj;

// The publish kinds of a run (the project's PublishKind).
enum : BYTE {
  pkSwf = 0,
  pkOnline = 1,
  pkFtp = 2,
  pkFolder = 3,
  pkHtml = 4,
  pkExe = 5,
  pkEmail = 6,
  pkScreenSaver = 7,
  pkPreview = 8,
};

// Called before each photo: step text, position (from 1), total, music-step flag.
using TPublishProgress = void (*)(const WideString& text, int position, int total, bool musicStep);
// How the engine tells the user something (owner window, text, message-box flags).
using TPublishMessage = void (*)(HWND owner, const WideString& text, UINT flags);

// The engine's texts by language key (the built-in English text of each key).
WideString PublishText(const WideString& key);

class TPublish : public TObject {
 public:
  // Computes the stage: the custom slide size, else the custom design's size, else 720 x
  // 540, written back into the export setting for the run (the destructor restores it).
  TPublish(TRLWProj* project, HWND owner);
  ~TPublish() override;

  TPublishProgress OnProgress = nullptr;
  // The message box of the engine; replaceable so that a run without a desktop (the
  // command-line publish, the tests) reports in its own way. Every message is logged too.
  static TPublishMessage ShowMessage;
  // Keeps the user interface alive between photos and while paused (the application's
  // message pump); replaceable for runs without one.
  static void (*PumpMessages)();

  // Runs the whole publish. False when a step failed or the run was cancelled: the photos,
  // the player movies, an empty project or the output. Exceptions are logged, WM_CLOSE is
  // posted to the owner window and the exception is raised again.
  bool Execute();
  void Cancel() { FCancel = 1; }
  void Pause() { FPause = 1; }
  void Resume() { FPause = 0; }

  int StageWidth() const { return FWidth; }
  int StageHeight() const { return FHeight; }
  bool SingleFile() const { return FSingleFile; }
  // The single-file movie of this run: OutputPath when it names an ".swf", else the work
  // "RLW5_TEMP_SWF.swf".
  WideString MovieTarget() const;
  // The output folder (OutputPath normalised, with a trailing delimiter).
  WideString OutputFolder() const;
  // What the last output step wrote into the output folder, relative to it.
  const std::vector<WideString>& WrittenFiles() const { return FWritten; }

  // ---- steps (public so that the preview and the tests can run them one by one) ----
  bool PreparePlayer();
  bool PrepareBackgroundImages();
  bool ProcessPhotos();
  bool ProcessPhotoList(TPhotoList* list, int offset, int albumIndex);
  void MergeFiles();
  bool WriteOutput();

  // ---- player data files ----
  void WritePlayDataXML();
  void WriteConfigXML();
  void WriteAlbumXML();
  void WriteImagesXML(TStringList* lines, TPhotoList* list, int albumIndex);
  void WriteMusicXML(TStringList* lines, TAudioList* list, int albumIndex);
  std::int64_t GetPreloadSize();
  std::int64_t SumDesignFileSizes();
  WideString GetStartTypeText() const;
  WideString GetPlayTypeText() const;
  WideString GetEndTypeText() const;

  // ---- outputs ----
  bool PublishFolder();
  bool PublishUploadPackage(const WideString& path);
  bool PublishGalleryFolder();
  bool PublishExe(const WideString& moviePath);
  void WriteHTML(const WideString& pagePath);

 private:
  bool gallery() const;
  bool isFolderKind() const;
  WideString resourceBase() const;
  bool processPhoto(TImageObj* photo, int albumIndex);
  bool prepareWorkImage(const WideString& source, const WideString& prefix, int width, int height,
                        WideString& workFile);
  void pump();
  void tell(const WideString& text, UINT flags);

  TRLWProj* FProject;  // not owned
  HWND FOwner;
  int FWidth = 720, FHeight = 540;
  BYTE FCancel = 0, FPause = 0;
  int FSavedWidth = 0, FSavedHeight = 0;
  bool FSingleFile = false;
  int FTotal = 0;
  std::vector<WideString> FWritten;
};
