// Free functions shared by the whole editor code: log and settings, web addresses, file
// and folder helpers, and the texts of values as the player's XML spells them. They keep
// no state of their own; what depends on the program asks the application object.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/WinDef.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UString.h"
// ResizeSwfStage, the movie copy with a new stage size, comes with the movie reader.
#include "project/SWFStreamReader.h"
#include "vcl/System.h"

class TBitmap;
class TControl;
class TTemplate;
class TCustomComboBox;
class TPopupMenu;
class TWinControl;
class TStrings;
class TComponent;
struct FILETIME;

// ---- Texts and messages (the language manager and the message box) ----
// The text of a language identifier in the selected language; empty when missing.
WideString LangText(const WideString& id);
// Applies the selected language to a window or frame.
void LangTranslate(TComponent* form);
// A message box over owner with the flags' buttons and icon, titled with the language
// text "DLG_CAPTION"; the button pressed.
int ShowAppMessage(HWND owner, const WideString& text, UINT flags);

// ---- Log and settings (the settings and log store) ----
void WriteLog(const WideString& line);
WideString GetSettingStr(const WideString& key);
void SetSettingStr(const WideString& key, const WideString& value);
int GetSettingInt(const WideString& key);  // 0 when missing
void SetSettingInt(const WideString& key, int value);
double GetSettingFloat(const WideString& key);  // 0 when missing
void FlushSettings();

// ---- Web ----
// The value of key in section "QFURL" of the program folder's "url.qf"; def when missing.
WideString LookupURL(const WideString& key, const WideString& def);
// Opens an http, https or mailto address with the desktop's opener; any other address
// (a file, a program, another scheme) is refused with false.
bool OpenURL(const WideString& url);
bool IsInternetConnected();

// ---- Files and folders ----
bool ForceDeleteFile(const WideString& file);
// Deletes a folder with its contents, or every match of a wildcard path ("<folder>*"). A
// root, the home folder, the documents folder and their parents are never deleted, and a
// trailing delimiter is never stripped down to a root.
bool DeleteFolderTree(const WideString& path);
bool CopyFolderTree(const WideString& source, const WideString& target);
// The publishing engine lists what it writes into an output folder in this hidden file,
// one path relative to the folder per line.
constexpr const char16_t* kPublishManifestName = u".qfpublish";
bool WritePublishManifest(const WideString& folder, const std::vector<WideString>& entries);
// Deletes from a publish folder what an earlier publish made (its manifest), keeping the
// project files, the "Media" folder and anything the user put there; never the folder.
void CleanOutputFolder(const WideString& folder);
bool CopyFileTo(const WideString& source, const WideString& target, bool failIfExists);
TDateTime FileTimeToDateTime(const FILETIME& fileTime);
WideString NewGUIDString();
bool IsSupportedImageFile(const WideString& file);
bool IsValidFileName(const WideString& name);
bool IsLocalDrivePath(const WideString& path);
WideString GetSystemDrive();
WideString GetSystemFolder();
WideString GetCommonDocumentsFolder();
WideString GetMyDocumentsFolder();
WideString GetLogonUserName();
WideString NormalizeFolder(const WideString& path);
void ListFilesByExt(const WideString& folder, const WideString& ext, TStrings* list, bool fullPaths);
void ListIniDescriptions(const WideString& folder, const WideString& ext, TStrings* list,
                         const WideString& section);
void ListSubFolders(const WideString& folder, TStrings* list);
// The file's size (0 in the gallery editor or for a missing file); attributes untouched.
std::int64_t GetFileSize64(const WideString& file);
WideString IniReadString(const WideString& file, const WideString& section, const WideString& key,
                         const WideString& def);
void IniWriteString(const WideString& file, const WideString& section, const WideString& key,
                    const WideString& value);
WideString ExtractBaseName(const WideString& path);
bool SaveUtf8TextFile(const WideString& text, const WideString& file);

// ---- Pictures (through the image library) ----
// Whether the class library can load the file as a picture; when not, the user is told
// (language text "MSG_IMAGE_INVALID" with the file name) over owner.
bool CheckPictureFile(HWND owner, const WideString& file);
// The duration in seconds of a sound, video or movie file; 0 when it is not recognised.
double GetMediaDuration(const WideString& file);
// A JPEG copy of any supported picture at the given quality.
bool ConvertToJpeg(const WideString& source, const WideString& target, int quality);
bool GetImageSize(const WideString& file, int& width, int& height);
// The rectangle (x, y, width, height) of the picture scaled to newWidth x newHeight.
bool SaveImageResized(const WideString& source, const WideString& target, int x, int y, int width, int height,
                      int newWidth, int newHeight, int flag, int quality);
bool RotateImageFile(const WideString& file, int degrees);
// Saves the bitmap as the application's staging bitmap, then converts that to JPEG.
bool SaveBitmapAsJpeg(TBitmap* bitmap, const WideString& file, int quality);
// The upload package's thumbnail: the picture fitted into 136 x 90 at quality 85.
bool CreateUploadThumbnail(const WideString& source, const WideString& target);

// ---- Values and their texts ----
int ColorToRGBValue(int colour);
int RGBValueToColor(int value);
WideString ColorToHexStr(int colour);
WideString BoolToXmlStr(bool b);
WideString SecondsToHMS(std::int64_t seconds);
WideString FloatToXmlStr(double x);
// Raises EConvertError for a text that is no number after the separator mapping.
double ParseFloatText(const WideString& text);
bool IsIntegerText(const WideString& text);
WideString DoubleBackslashes(const WideString& text);
WideString EscapeXmlText(const WideString& text);
std::uint32_t StrToFourCC(const WideString& text);
WideString AlbumListTypeToStr(int displayTypeIndex);
// The player's template type of a template category (a TTemplateCategory).
WideString TemplateCategoryToTempType(int category);
// The album list's position by its type: empty for a mask, then the text list's, the
// thumbnail list's or the drop-down list's index; empty for an index outside its table.
WideString AlbumListPositionToStr(const TTemplate* tmpl);
WideString ImagePosToStr(int position);
WideString DescPositionToStr(int position);
WideString DescShowTypeToStr(int showType);

// ---- Windows and controls ----
struct TFlashBounds {
  int Left = 0, Top = 0, Width = 0, Height = 0;
};
// Where FitFlashToPanel puts a movie of the given height / width ratio in a panel less a
// bottom margin: as large as fits, centred, each value rounded half to even. False (and
// nothing to do) for an empty panel, a margin that leaves no room or a ratio that is not
// positive.
bool CalcFlashBounds(int panelWidth, int panelHeight, int bottomMargin, double ratio, TFlashBounds& bounds);
// Makes the Flash control a child of the panel, sized by CalcFlashBounds, and creates its
// window again.
void FitFlashToPanel(TWinControl* panel, TWinControl* flash, int bottomMargin, double ratio);
// Pops the menu up at the control's lower-left corner.
void PopupMenuBelow(TControl* button, TPopupMenu* menu);
int ScreenDPI();

// The record combo boxes of the editor attach to their items: the item's identifier.
class TItemData : public TObject {
 public:
  explicit TItemData(const WideString& id) : Id(id) {}
  WideString Id;
};
// Selects the first item whose text equals the text, case-blind. Without a match an
// unselected box selects its first item and a selected one keeps its selection; an empty
// box is left alone.
void SelectComboItem(const WideString& text, TCustomComboBox* combo);
// Frees the item data attached to the box's items (other attached objects stay).
void FreeComboItemData(TCustomComboBox* combo);

// ---- Folder and file dialogs ----
// The folder browser over owner, titled with the language text "UI_SELECT_DIRECTORY";
// owner is disabled while it is shown. On confirmation the folder with a trailing
// delimiter and true; on cancel an empty folder and false.
bool SelectFolder(HWND owner, WideString& folder);
// The open-file dialog with the filter ("Pictures|*.jpg;*.png"), starting in the
// initial folder when it exists; the chosen file when it exists, else empty.
WideString BrowseForFile(const WideString& filter, const WideString& initialFolder);

// Compares two dotted version texts ("5.1.0", "10.0") number by number, a missing part
// counting as 0: negative, 0 or positive as a is older, equal or newer.
int CompareVersionText(const WideString& a, const WideString& b);
