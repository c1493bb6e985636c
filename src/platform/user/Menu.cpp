// Menus (menu bars, popup menus, the system menu), the text clipboard, and dropped files.
#include <algorithm>
#include <memory>

#include "platform/user/UserHooks.h"
#include "platform/user/UserState.h"

namespace qf::user {

namespace {

// Keeps menus, a text clipboard and dropped-file lists in tables private to this file, each behind
// its own mutex, and serves the menu, clipboard and drag-drop calls from them. Menu handles are
// numbers counted up from a base and mapped to owned Menu objects. Submenus are items that name
// another menu handle, and destroying a menu or deleting a popup item also destroys the submenus
// under it. TrackPopupMenuEx draws nothing: a responder installed with SetMenuResponder picks the
// command, which is checked against the menu and posted to the owner. Clipboard text can be shared
// with other programs through a ClipboardBridge.
struct MenuItem {
  // MF_ bits as passed to AppendMenuW. CheckMenuItem and EnableMenuItem later rewrite the check
  // and gray or disabled bits.
  UINT flags = 0;
  UINT_PTR id = 0;
  // Set for submenu items, which keep no id; lookups by command skip them.
  HMENU popup = nullptr;
  std::u16string text;
};

struct Menu {
  bool popup = false;
  std::vector<MenuItem> items;
};

struct MenuTable {
  std::mutex mutex;
  std::unordered_map<HMENU, std::unique_ptr<Menu>> menus;
  // The system menu that GetSystemMenu built for each window. TrackPopupMenuEx also uses it to
  // tell a system menu apart.
  std::unordered_map<HWND, HMENU> systemMenus;
  // The next handle value. It steps by 4, so each menu gets a distinct handle and none is reused
  // after destruction.
  std::uintptr_t next = 0x20000;
  MenuResponder responder;
};

MenuTable& Menus() {
  static auto* table = new MenuTable();
  return *table;
}

// Expects the caller to hold the table mutex.
Menu* FindMenuLocked(HMENU h) {
  auto it = Menus().menus.find(h);
  return it == Menus().menus.end() ? nullptr : it->second.get();
}

HMENU NewMenu(bool popup) {
  auto& t = Menus();
  std::lock_guard lock(t.mutex);
  auto h = reinterpret_cast<HMENU>(t.next);
  t.next += 4;
  auto m = std::make_unique<Menu>();
  m->popup = popup;
  t.menus.emplace(h, std::move(m));
  return h;
}

// The item by command id (searching submenus) or by position.
MenuItem* ItemLocked(HMENU h, UINT item, UINT flags) {
  Menu* m = FindMenuLocked(h);
  if (!m) return nullptr;
  // By position, only this menu's direct items are looked at. By command, submenus are searched
  // depth-first and the first match wins, so a command inside a submenu is found from the menu
  // bar.
  if (flags & MF_BYPOSITION) return item < m->items.size() ? &m->items[item] : nullptr;
  for (auto& it : m->items) {
    if (!it.popup && it.id == item) return &it;
    if (it.popup)
      if (MenuItem* sub = ItemLocked(it.popup, item, flags)) return sub;
  }
  return nullptr;
}

std::mutex& ClipboardMutex() {
  static std::mutex m;
  return m;
}
std::u16string& ClipboardText() {
  static auto* text = new std::u16string();
  return *text;
}
bool& ClipboardHasText() {
  static bool has = false;
  return has;
}
// Not owned. While it is null, the clipboard stays within the process.
ClipboardBridge*& Bridge() {
  static ClipboardBridge* bridge = nullptr;
  return bridge;
}

// The files and client point of one drop. Its own address serves as the HDROP handed to the
// target.
struct DropData {
  std::vector<std::u16string> files;
  POINT pt;
};

std::mutex& DropMutex() {
  static std::mutex m;
  return m;
}
std::unordered_map<HDROP, std::unique_ptr<DropData>>& Drops() {
  static auto* drops = new std::unordered_map<HDROP, std::unique_ptr<DropData>>();
  return *drops;
}

}  // namespace

void SetMenuResponder(MenuResponder responder) {
  std::lock_guard lock(Menus().mutex);
  Menus().responder = std::move(responder);
}

void SetClipboardBridge(ClipboardBridge* bridge) {
  std::lock_guard lock(ClipboardMutex());
  Bridge() = bridge;
}

bool SetClipboardText(const std::u16string& text) {
  std::lock_guard lock(ClipboardMutex());
  ClipboardText() = text;
  ClipboardHasText() = true;
  // The bridge is told to claim the text for other programs while the clipboard lock is still
  // held.
  if (Bridge()) Bridge()->Claim(text);
  return true;
}

std::u16string GetClipboardText() {
  std::lock_guard lock(ClipboardMutex());
  // Text another program copied wins over what this process copied before it.
  if (std::u16string foreign; Bridge() && Bridge()->FetchForeign(foreign)) return foreign;
  // Without foreign text, returns this process's last copy, which is empty after EmptyClipboard.
  return ClipboardText();
}

bool DropFiles(HWND target, const std::vector<std::u16string>& files, POINT clientPt) {
  // The drop goes to the nearest window that accepts files, with the point in its client area.
  HWND h = target;
  // Climbs only through child windows, mapping the point into each parent's client area; a
  // non-child window that refuses files ends the search with false. E.g. point (5,5) in a child at
  // (10,20) of its parent becomes (15,25).
  while (h && !(GetWindowLongPtrW(h, GWL_EXSTYLE) & WS_EX_ACCEPTFILES)) {
    HWND p = GetParent(h);
    if (!p || !(GetWindowLongPtrW(h, GWL_STYLE) & WS_CHILD)) return false;
    MapWindowPoints(h, p, &clientPt, 1);
    h = p;
  }
  if (!h) return false;
  auto data = std::make_unique<DropData>();
  data->files = files;
  data->pt = clientPt;
  HDROP drop = reinterpret_cast<HDROP>(data.get());
  {
    std::lock_guard lock(DropMutex());
    Drops().emplace(drop, std::move(data));
  }
  // If posting fails, the drop is discarded at once. Otherwise its data lives until the receiver
  // calls DragFinish.
  if (PostMessageW(h, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0)) return true;
  DragFinish(drop);
  return false;
}

}  // namespace qf::user

using namespace qf::user;

HMENU CreateMenu() { return NewMenu(false); }
HMENU CreatePopupMenu() { return NewMenu(true); }

// Submenus are collected under the lock but destroyed after it is released, because each recursive
// call takes the same std::mutex.
BOOL DestroyMenu(HMENU menu) {
  std::vector<HMENU> subs;
  {
    auto& t = Menus();
    std::lock_guard lock(t.mutex);
    auto it = t.menus.find(menu);
    if (it == t.menus.end()) return FALSE;
    for (auto& item : it->second->items)
      if (item.popup) subs.push_back(item.popup);
    t.menus.erase(it);
  }
  for (HMENU s : subs) DestroyMenu(s);  // submenus go with their menu
  return TRUE;
}

BOOL IsMenu(HMENU menu) {
  std::lock_guard lock(Menus().mutex);
  return FindMenuLocked(menu) ? TRUE : FALSE;
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCWSTR text) {
  std::lock_guard lock(Menus().mutex);
  Menu* m = FindMenuLocked(menu);
  if (!m) return FALSE;
  MenuItem item;
  item.flags = flags;
  if (flags & MF_POPUP) {
    item.popup = reinterpret_cast<HMENU>(idOrPopup);
    // A popup item must name an existing menu.
    if (!FindMenuLocked(item.popup)) return FALSE;
  } else {
    item.id = idOrPopup;
  }
  // Separators keep no text.
  if (!(flags & MF_SEPARATOR) && text) item.text = text;
  m->items.push_back(std::move(item));
  return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
  HMENU sub = nullptr;
  {
    std::lock_guard lock(Menus().mutex);
    Menu* m = FindMenuLocked(menu);
    if (!m) return FALSE;
    auto it = m->items.end();
    if (flags & MF_BYPOSITION) {
      if (position < m->items.size()) it = m->items.begin() + position;
    } else {
      // By command, only direct items are searched, unlike ItemLocked, and popup items never
      // match.
      it = std::find_if(m->items.begin(), m->items.end(),
                        [&](const MenuItem& i) { return !i.popup && i.id == position; });
    }
    if (it == m->items.end()) return FALSE;
    sub = it->popup;
    m->items.erase(it);
  }
  if (sub) DestroyMenu(sub);
  return TRUE;
}

int GetMenuItemCount(HMENU menu) {
  std::lock_guard lock(Menus().mutex);
  Menu* m = FindMenuLocked(menu);
  // Returns -1 for an unknown menu.
  return m ? static_cast<int>(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
  std::lock_guard lock(Menus().mutex);
  MenuItem* it = ItemLocked(menu, static_cast<UINT>(position), MF_BYPOSITION);
  // 0xFFFFFFFF marks both a bad position and a submenu item.
  if (!it) return 0xFFFFFFFF;
  return it->popup ? 0xFFFFFFFF : static_cast<UINT>(it->id);
}

HMENU GetSubMenu(HMENU menu, int position) {
  std::lock_guard lock(Menus().mutex);
  MenuItem* it = ItemLocked(menu, static_cast<UINT>(position), MF_BYPOSITION);
  return it ? it->popup : nullptr;
}

int GetMenuStringW(HMENU menu, UINT item, LPWSTR buffer, int maxCount, UINT flags) {
  std::lock_guard lock(Menus().mutex);
  MenuItem* it = ItemLocked(menu, item, flags);
  if (!it) return 0;
  // A null buffer or non-positive size returns the full length. Otherwise at most maxCount-1
  // characters and a terminator are copied, e.g. "Open" with maxCount 3 gives "Op" and returns 2.
  if (!buffer || maxCount <= 0) return static_cast<int>(it->text.size());
  int n = std::min(static_cast<int>(it->text.size()), maxCount - 1);
  std::copy_n(it->text.data(), n, buffer);
  buffer[n] = 0;
  return n;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
  std::lock_guard lock(Menus().mutex);
  MenuItem* it = ItemLocked(menu, item, flags);
  // Reports only the grayed, disabled, checked, popup and separator bits, or 0xFFFFFFFF for a
  // missing item.
  return it ? (it->flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR)) : 0xFFFFFFFF;
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT check) {
  std::lock_guard lock(Menus().mutex);
  // Only MF_BYPOSITION and MF_CHECKED are read from check; the previous checked bit is returned.
  MenuItem* it = ItemLocked(menu, item, check & MF_BYPOSITION);
  if (!it) return 0xFFFFFFFF;
  DWORD old = it->flags & MF_CHECKED;
  it->flags = (it->flags & ~MF_CHECKED) | (check & MF_CHECKED);
  return old;
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable) {
  std::lock_guard lock(Menus().mutex);
  MenuItem* it = ItemLocked(menu, item, enable & MF_BYPOSITION);
  // Returns -1 for a missing item, otherwise the previous gray and disabled bits.
  if (!it) return -1;
  BOOL old = static_cast<BOOL>(it->flags & (MF_GRAYED | MF_DISABLED));
  it->flags = (it->flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
  return old;
}

HMENU GetSystemMenu(HWND wnd, BOOL revert) {
  if (!IsWindow(wnd)) return nullptr;
  HMENU existing = nullptr;
  {
    std::lock_guard lock(Menus().mutex);
    auto it = Menus().systemMenus.find(wnd);
    if (it != Menus().systemMenus.end()) existing = it->second;
  }
  // Built on first request and cached per window; revert discards the cached menu and builds a
  // fresh one. Items are grayed to match the window's style at that moment, e.g. Restore is
  // enabled only when the window is minimized or maximized.
  if (existing && !revert) return existing;
  if (existing) DestroyMenu(existing);
  // Built without the table mutex held, because CreatePopupMenu and AppendMenuW each take it.
  HMENU m = CreatePopupMenu();
  DWORD style = static_cast<DWORD>(GetWindowLongPtrW(wnd, GWL_STYLE));
  AppendMenuW(m, (style & (WS_MINIMIZE | WS_MAXIMIZE)) ? MF_STRING : MF_GRAYED, SC_RESTORE, u"&Restore");
  AppendMenuW(m, (style & WS_MAXIMIZE) ? MF_GRAYED : MF_STRING, SC_MOVE, u"&Move");
  AppendMenuW(m, (style & WS_THICKFRAME) && !(style & WS_MAXIMIZE) ? MF_STRING : MF_GRAYED, SC_SIZE,
              u"&Size");
  if (style & WS_MINIMIZEBOX) AppendMenuW(m, MF_STRING, SC_MINIMIZE, u"Mi&nimize");
  if (style & WS_MAXIMIZEBOX)
    AppendMenuW(m, (style & WS_MAXIMIZE) ? MF_GRAYED : MF_STRING, SC_MAXIMIZE, u"Ma&ximize");
  AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(m, MF_STRING, SC_CLOSE, u"&Close\tAlt+F4");
  std::lock_guard lock(Menus().mutex);
  Menus().systemMenus[wnd] = m;
  return m;
}

HMENU GetMenu(HWND wnd) {
  std::lock_guard lock(S().mutex);
  Window* w = FindLocked(wnd);
  // Child windows have no menu bar.
  return w && !w->parent ? w->menu : nullptr;
}

BOOL SetMenu(HWND wnd, HMENU menu) {
  {
    std::lock_guard lock(S().mutex);
    Window* w = FindLocked(wnd);
    if (!w || w->parent) return FALSE;
    w->menu = menu;
  }
  // The menu bar changes the client area.
  SetWindowPos(wnd, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  return TRUE;
}

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, const TPMPARAMS*) {
  if (!IsMenu(menu) || !IsWindow(owner)) return FALSE;
  bool system = false;
  MenuResponder responder;
  {
    std::lock_guard lock(Menus().mutex);
    // The menu counts as a system menu when any window's cached system menu is this one.
    for (auto& [w, m] : Menus().systemMenus) system = system || m == menu;
    responder = Menus().responder;
  }
  if (!(flags & TPM_NONOTIFY)) {
    SendMessageW(owner, WM_ENTERMENULOOP, TRUE, 0);
    SendMessageW(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELONG(0, system ? 1 : 0));
  }
  // With no responder installed, nothing is chosen.
  UINT cmd = responder ? responder(menu, POINT{x, y}) : 0;
  if (cmd) {
    // Only an enabled command of this menu can be chosen.
    UINT state = GetMenuState(menu, cmd, MF_BYCOMMAND);
    if (state == 0xFFFFFFFF || (state & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR))) cmd = 0;
  }
  if (!(flags & TPM_NONOTIFY)) SendMessageW(owner, WM_EXITMENULOOP, TRUE, 0);
  // With TPM_RETURNCMD, the command (0 when none) is returned and nothing is posted.
  if (flags & TPM_RETURNCMD) return static_cast<BOOL>(cmd);
  if (cmd) {
    // A system menu command goes out as WM_SYSCOMMAND carrying the point; any other goes out as
    // WM_COMMAND.
    if (system)
      PostMessageW(owner, WM_SYSCOMMAND, cmd, MAKELONG(static_cast<WORD>(x), static_cast<WORD>(y)));
    else
      PostMessageW(owner, WM_COMMAND, cmd, 0);
  }
  return TRUE;
}

BOOL OpenClipboard(HWND) { return TRUE; }
BOOL CloseClipboard() { return TRUE; }
BOOL EmptyClipboard() {
  std::lock_guard lock(ClipboardMutex());
  ClipboardText().clear();
  ClipboardHasText() = false;
  if (Bridge()) Bridge()->Release();
  return TRUE;
}
BOOL IsClipboardFormatAvailable(UINT format) {
  if (format != CF_TEXT && format != CF_UNICODETEXT) return FALSE;
  std::lock_guard lock(ClipboardMutex());
  // When the bridge reports foreign text, availability follows whether that text is non-empty;
  // otherwise this process's flag decides.
  if (std::u16string foreign; Bridge() && Bridge()->FetchForeign(foreign))
    return foreign.empty() ? FALSE : TRUE;
  return ClipboardHasText() ? TRUE : FALSE;
}

UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR buffer, UINT size) {
  std::lock_guard lock(DropMutex());
  auto it = Drops().find(drop);
  if (it == Drops().end()) return 0;
  auto& files = it->second->files;
  // Index 0xFFFFFFFF returns the file count. A null buffer or zero size returns a name's length;
  // otherwise at most size-1 characters and a terminator are copied, and the number copied is
  // returned.
  if (index == 0xFFFFFFFF) return static_cast<UINT>(files.size());
  if (index >= files.size()) return 0;
  const auto& name = files[index];
  if (!buffer || size == 0) return static_cast<UINT>(name.size());
  UINT n = std::min<UINT>(static_cast<UINT>(name.size()), size - 1);
  std::copy_n(name.data(), n, buffer);
  buffer[n] = 0;
  return n;
}

BOOL DragQueryPoint(HDROP drop, POINT* pt) {
  std::lock_guard lock(DropMutex());
  auto it = Drops().find(drop);
  if (it == Drops().end() || !pt) return FALSE;
  *pt = it->second->pt;
  return TRUE;
}

void DragFinish(HDROP drop) {
  std::lock_guard lock(DropMutex());
  // Frees the drop's data. Queries on the handle afterwards return 0 or FALSE.
  Drops().erase(drop);
}

void DragAcceptFiles(HWND wnd, BOOL accept) {
  // Flips only WS_EX_ACCEPTFILES, the bit DropFiles checks while walking up from the target.
  LONG_PTR ex = GetWindowLongPtrW(wnd, GWL_EXSTYLE);
  SetWindowLongPtrW(wnd, GWL_EXSTYLE,
                    accept ? (ex | WS_EX_ACCEPTFILES) : (ex & ~static_cast<LONG_PTR>(WS_EX_ACCEPTFILES)));
}
