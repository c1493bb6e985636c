// The one application object of every editor program and of the launcher: the product
// mode, the program and work folders with the work files, the general settings read at
// start, the transitions and motions on offer, the recent projects and the folders the
// user last used. Made at start before any window (InitApp) and freed at exit (DoneApp).
#pragma once

#include <functional>
#include <memory>

#include "foundation/LUXMLDOM.h"
#include "platform/WinDef.h"
#include "platform/rtl/UString.h"
#include "vcl/Classes.h"
#include "vcl/Forms.h"
#include "vcl/System.h"

class TMenu;
class TStringList;

// The text effect catalogue, relative to the program folder.
inline constexpr char16_t kTextEffectCatalogue[] = u"Resource/resset/resXml/text.xml";
// Hands the element children of the catalogue's "effect_in" (entry) or "effect_out" group,
// in order, to `visit` until it answers true. False when the file cannot be read or has no
// such group.
bool VisitTextEffects(const WideString& catalogueFile, bool entry,
                      const std::function<bool(const IXMLNode&)>& visit);

class TApp : public TObject {
 public:
  // The program's mode: 1 slideshow editor, 2 gallery editor, 0 launcher.
  explicit TApp(BYTE mode);
  ~TApp() override;

  WideString Title;
  WideString ExeFolder;
  WideString WorkFolder;
  WideString TmpJpg;
  WideString TmpBmp;
  WideString TmpProject;
  WideString ExeName;
  WideString FileVersion;
  double ClipDefTime = 0;
  double TransDefTime = 0;
  WideString RecentKey;
  WideString PlayerSwf;
  WideString PreloaderSwf;
  WideString DefaultEntryEffect;
  WideString DefaultLeaveEffect;
  WideString ConfigXml;
  WideString PlaydataXml;
  TWindowState WindowState = wsMaximized;
  TStringList* Transitions;
  TStringList* Motions;
  // 0 international, 1 Dutch, 2 and 3 German editions; 0 unless an installation says so.
  BYTE Edition = 0;
  // The temporary preview movie in the work folder.
  WideString PreviewSwf;

  BYTE GetMode() const { return mode_; }
  WideString GetProjectExt() const;
  // The product number as the maker's services know it.
  static WideString GetProductNumber() { return u"388"; }
  WideString GetFileVersion() const;

  WideString GetRecentProject(int n) const;
  void AddRecentProject(const WideString& file);
  // Replaces the menu's recent-project items ("miProj" + position) with one item per
  // recent project file that still exists, each tagged with its entry number, followed by
  // a separator, all just before the menu's last item. With none left the menu stays.
  void BuildRecentMenu(TMenu* menu, const TNotifyEvent& onClick) const;
  void ClearWorkFolder();

  WideString GetPhotoPath() const;
  WideString GetPhotoDir() const;
  void SetPhotoPath(const WideString& path);
  void SetPhotoDir(const WideString& path);
  WideString GetSavePath() const;
  void SetSavePath(const WideString& path);
  WideString GetPublishPath() const;
  void SetPublishPath(const WideString& path);
  int GetPhotoViewDefSize() const;
  TWindowState GetWindowState() const;
  void SetWindowState(TWindowState state);
  bool GetAutoAddMotion() const;
  bool IsInOtherUserProfile(const WideString& folder) const;
  WideString GetDefaultTextEffect(bool entry) const;

  // The trust file: lists the program folder and the work folder, so movies played from
  // them may read their own files, and nothing else on the disk.
  WideString FlashTrustFileName() const;
  void WriteFlashTrustFile() const;
  void RegisterProjectFileType() const;
  void RegisterGalleryFileType() const;
  // Loads the language files of the program's "Languages" folder, selects the program's
  // language ("LMX" in the editors, "SUITE" in the launcher) and takes the title from it.
  void LoadLanguage();
  void LoadTransitions();
  void LoadMotions();

 private:
  void registerFileType(const WideString& ext, const WideString& progId) const;
  WideString settingFolder(const WideString& key) const;
  BYTE mode_;
};

// The process-wide application object; null before InitApp and after DoneApp.
extern TApp* App;
TApp* InitApp(BYTE mode);
void DoneApp();
// The running program's mode: the application object's, 0 without one.
BYTE GetAppMode();
