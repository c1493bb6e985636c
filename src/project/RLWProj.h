// The project of both editors: photos with background music (slideshow editor) or albums
// of photos and music (gallery editor), the template with intro and end movies, and the
// output settings. Saving copies edited photos into a "Media" folder beside the project;
// loading fixes up older files, moved media folders and files of the other editor.
#pragma once

#include "platform/WinDef.h"
#include "platform/rtl/SysUtils.h"
#include "project/ProjSettings.h"
#include "project/ThemeDesign.h"

class TStringList;

enum TTemplateCategory { tcSimple, tcTheme, tcCustom, tcAlbum, tc3D };
enum TPhotoType { ptImage, ptBlank };
PTypeInfo QfTypeInfo(TTemplateCategory*);
PTypeInfo QfTypeInfo(TPhotoType*);

// The message the project sends its notify window on every change.
constexpr UINT WM_PROJECT_CHANGED = 0x0400 + 5090;  // 6114

class TOpenEndMovie : public TBaseEmt {
  QF_BASEOBJ(TOpenEndMovie)
  explicit TOpenEndMovie(TObject* owner = nullptr);
  TFunnyTextList* GetTexts() const { return FTexts; }
  double GetDuration() const { return FDuration; }
  void SetDuration(double v);

 private:
  TFunnyTextList* FTexts;
  double FDuration = 0;
};

class TTemplate : public TBaseEmt {
  QF_BASEOBJ(TTemplate)
  explicit TTemplate(TObject* owner = nullptr);
  TTemplateCategory GetCategory() const { return FCategory; }
  void SetCategory(TTemplateCategory v);
  TOpenEndMovie* GetOpenMovie() const { return FOpenMovie; }
  TOpenEndMovie* GetEndMovie() const { return FEndMovie; }
  bool UseBKColor = false;
  std::uint32_t BKColor = 0;
  bool UseBKImage = false;
  WideString BKImageFile;
  int BKImagePos = 0;
  int BKImageTrans = 10;
  bool UseOpenEndMovie = false;
  TThemeDesign* GetDesign() const { return FDesign; }
  TPhotoFrame* GetPhotoFrame() const { return FPhotoFrame; }
  int PictureDisplayIndex = 0, DisplayTypeIndex = 0, TextListIndex = 0, ThumbListIndex = 0,
      DropDownListIndex = 0;
  bool ShowPlaybar = false, ShowCtrlbar = false;
  WideString BKWorkFile;

  // The template's folder under the program folder, by category.
  WideString GetFolder() const;
  WideString GetTemplateFile() const;
  bool HasOpenEndMovie() const;
  bool IsCustom() const { return FCategory == tcCustom; }
  void SetDefaults();
  // Stores the name and points the movies and the photo frame at the template's files.
  // A name that is no plain file name is refused (logged) and leaves the template as it was.
  void SetID(const WideString& value) override;

 private:
  TTemplateCategory FCategory = tcSimple;
  TOpenEndMovie* FOpenMovie;
  TOpenEndMovie* FEndMovie;
  TThemeDesign* FDesign;
  TPhotoFrame* FPhotoFrame;
};

class TImageObj : public TBaseObj {
  QF_BASEOBJ(TImageObj)
  explicit TImageObj(TObject* owner = nullptr);
  double GetDuration() const { return FDuration; }
  void SetDuration(double v);
  const WideString& GetFileName() const { return FFileName; }
  void SetFileName(const WideString& v);
  const WideString& GetOutFile() const { return FOutFile; }
  void SetOutFile(const WideString& v);
  const WideString& GetTransEffect() const { return FTransEffect; }
  void SetTransEffect(const WideString& v);
  const WideString& GetMotion() const { return FMotion; }
  void SetMotion(const WideString& v);
  TCustomMotion* GetCMotion() const { return FCMotion; }
  TElements* GetElements() const { return FElements; }
  THyperLink* GetHyperlink() const { return FHyperlink; }
  bool GetDescEnabled() const { return FDescEnabled; }
  void SetDescEnabled(bool v);
  TDescription* GetDescription() const { return FDescription; }
  WideString DescText;
  TPhotoType GetImageType() const { return FImageType; }
  void SetImageType(TPhotoType v);
  int GetBKColor() const { return FBKColor; }
  void SetBKColor(int v);
  TTextItemList* GetDisplayTexts() const { return FDisplayTexts; }

  // Caption, size, times: read from the source file on first use after FileName changed,
  // so that loading a project of thousands of photos does not open every file.
  const WideString& GetCaption() const;
  void SetCaption(const WideString& v);
  std::int64_t GetFileSize() const;
  void SetFileSize(std::int64_t v);
  TDateTime GetModified() const;
  void SetModified(TDateTime v);
  TDateTime GetShotDate() const;
  void SetShotDate(TDateTime v);
  bool GetEdited() const { return FEdited; }
  void SetEdited(bool v);
  WideString ThumbFileName, ExportFileName, ViewFileName, BlankFileName;

  void Assign(TPersistent* source) override;
  void ApplyDefaults();
  WideString RandomTransition() const;
  WideString RandomMotion() const;
  WideString GetMotionImage() const;
  bool ReadFileInfo();
  void NewWorkFile();
  void DeleteCachedFiles();
  WideString GetExportFile();
  WideString GetThumbFile();
  // The preview copy the editor's photo view shows: the working copy fitted into width x
  // height as a JPEG (a PNG working copy is copied as it is, keeping its transparency).
  // Made once; true when it exists afterwards.
  bool MakeViewFile(int width, int height);
  // The picture a publish uses: the working copy fitted into width x height at the JPEG
  // quality (a PNG is copied). An export picture made earlier is reused only while the
  // working copy, the box and the quality are those it was made from.
  bool MakeExportFile(int width, int height, int quality);
  // The gallery thumbnail, made from the export picture in the same way.
  bool MakeThumbFile(int width, int height, int quality);
  // Draws a blank slide (BKColor and DisplayTexts) into a new 1024 x 768 picture, which
  // becomes the photo's source and working copy; false when it could not be written.
  bool RenderBlankSlide();
  // Copies an edited photo's working copy into folder; false (and logged) when the copy
  // failed, which leaves the photo on its old file.
  bool CopyToMediaFolder(const WideString& folder);

 private:
  double FDuration = 0;
  WideString FFileName, FOutFile, FTransEffect, FMotion;
  TCustomMotion* FCMotion;
  TElements* FElements;
  THyperLink* FHyperlink;
  bool FDescEnabled = false;
  TDescription* FDescription;
  TPhotoType FImageType = ptImage;
  int FBKColor = 0;
  TTextItemList* FDisplayTexts;
  void readPendingFileInfo() const;
  WideString FCaption;
  std::int64_t FFileSize = 0;
  TDateTime FModified = 0, FShotDate = 0;
  bool FFileInfoPending = false;
  bool FEdited = false;

  // What a cached work file was made from: the source as it was on disk, box and quality.
  struct TWorkFileKey {
    WideString Source;
    std::int64_t Size = -1, ModifiedNs = 0;
    int Width = 0, Height = 0, Quality = 0;
    bool operator==(const TWorkFileKey&) const = default;
  };
  static TWorkFileKey workFileKey(const WideString& source, int width, int height, int quality);
  static bool makeFittedCopy(const WideString& source, WideString& target, const WideString& prefix,
                             TWorkFileKey& made, int width, int height, int quality);
  TWorkFileKey FExportKey, FThumbKey;
};

class TPhotoList : public TBaseEmtListOf<TImageObj> {
  QF_CLASS(TPhotoList)
  using TBaseEmtListOf<TImageObj>::TBaseEmtListOf;
  // Sorts ascending: 0 by base name, 1 by shot date, 2 by modification time, 3 by size.
  void SortBy(int kind);
};

class TSlideObj : public TBaseObj {
  QF_BASEOBJ(TSlideObj)
  explicit TSlideObj(TObject* owner = nullptr);
  const WideString& GetTitle() const { return FTitle; }
  void SetTitle(const WideString& v);
  const WideString& GetDescription() const { return FDescription; }
  void SetDescription(const WideString& v);
  const WideString& GetThumbFile() const { return FThumbFile; }
  void SetThumbFile(const WideString& v);
  TPhotoList* GetImages() const { return FImages; }
  TAudioList* GetMusics() const { return FMusics; }
  WideString ThumbWorkFile;
  // Whether the gallery window chose the thumbnail itself; not saved.
  bool AutoThumb = false;
  void SetOwner(TObject* owner) override;
  WideString GetThumbWorkFile();

 private:
  WideString FTitle, FDescription, FThumbFile;
  TPhotoList* FImages;
  TAudioList* FMusics;
};

class TSlideList : public TBaseEmtListOf<TSlideObj> {
  QF_CLASS(TSlideList)
  using TBaseEmtListOf<TSlideObj>::TBaseEmtListOf;
};

class TRLWProj : public TBaseProj {
  QF_BASEOBJ(TRLWProj)
  explicit TRLWProj(TObject* owner = nullptr);
  ~TRLWProj() override;

  // In the gallery editor these are the lists of the album being edited.
  TPhotoList* GetImages() const { return FImages; }
  TAudioList* GetBKMusics() const { return FBKMusics; }
  // Points Images and BKMusics at an album's lists (null: the project's own).
  void UseAlbumLists(TSlideObj* album);
  TSlideList* GetSlides() const { return FSlides; }
  TTemplate* GetTemplate() const { return FTemplate; }
  TPreloader* GetPreLoader() const { return FPreLoader; }
  TExportSetting* GetExportSetting() const { return FExportSetting; }
  TWatermark* GetWatermark() const { return FWatermark; }
  TFTPInfo* GetFTPInfo() const { return FFTPInfo; }
  bool GetLoopMusic() const { return FLoopMusic; }
  void SetLoopMusic(bool v);

  int CurrentAlbum = -1;  // -1: none
  WideString OutputPath;
  // The publish kind of the current run (0 to 8); the publish dialogs call it ExportType.
  BYTE PublishKind = 0;
  BYTE& ExportType = PublishKind;
  // Set by the missing-files dialog, read and cleared by the main window.
  bool ChangedOnLoad = false;
  HWND NotifyWindow = nullptr;

  void Assign(TPersistent* source) override;
  void Changed() override;
  void SaveToFile(const WideString& name) override;
  void LoadFromFile(const WideString& name) override;
  void AfterLoad() override;

  int GetImageCount() const;
  int GetMusicCount() const;
  std::int64_t GetMusicLength() const;
  std::int64_t GetImagesDuration() const;
  bool HasTransitions() const;
  bool HasMotions() const;
  // Forgets the photos' cached export pictures so the next publish makes them anew.
  void ClearOutputNames();
  // Copies edited photos (and gallery thumbnails) into "Media" beside the project file;
  // answers false when a copy failed.
  bool CopyMediaFiles(const WideString& projectFile);

  // How change messages reach the notify window; the editors install the window system's
  // send function.
  using TNotifySender = void (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static TNotifySender NotifySender;

 protected:
  bool OpensOnlyOwnExtension() const override { return true; }
  // Takes the photo, music and album lists over from a loaded project; copies the rest.
  void AdoptLoaded(TBaseProj* loaded) override;

 private:
  void fixTransitionsOfOlderFiles();
  void adoptSlideshowIntoFirstAlbum();
  void convertRichDescriptions();
  TPhotoList* FImages;
  TAudioList* FBKMusics;
  TPhotoList* FOwnImages;
  TAudioList* FOwnBKMusics;
  TSlideList* FSlides;
  TTemplate* FTemplate;
  TPreloader* FPreLoader;
  TExportSetting* FExportSetting;
  TWatermark* FWatermark;
  TFTPInfo* FFTPInfo;
  bool FLoopMusic = true;
};

// The first sound of the albums 0 .. albumIndex (in that album only those before sound)
// that plays the same as sound; null when there is none.
TAudio* FindDuplicateMusic(TRLWProj* project, int albumIndex, TAudio* sound);
