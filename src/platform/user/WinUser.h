// The window manager of the platform layer: window classes and procedures, the window
// tree, per-thread message queues, timers, input state, the paint cycle and the
// non-client model, in the shapes and numeric values the rest of the suite speaks.
#pragma once

#include "platform/WinDef.h"
#include "platform/gdi/Gdi.h"  // rectangles, system colours, DCs

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);
using WNDENUMPROC = BOOL (*)(HWND, LPARAM);
using LPCWSTR = const WCHAR*;
using LPWSTR = WCHAR*;

// ---- messages -------------------------------------------------------------------------
constexpr UINT WM_NULL = 0x0000;
// Message numbers keep their Win32 values, so code that switches on an id or tests an id range
// behaves as it would on the platform; the list is sparse and names only the ids this layer uses.
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_SETREDRAW = 0x000B;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_SETTINGCHANGE = 0x001A;
constexpr UINT WM_ACTIVATEAPP = 0x001C;
constexpr UINT WM_CANCELMODE = 0x001F;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_MOUSEACTIVATE = 0x0021;
constexpr UINT WM_GETMINMAXINFO = 0x0024;
constexpr UINT WM_SETFONT = 0x0030;
constexpr UINT WM_GETFONT = 0x0031;
constexpr UINT WM_WINDOWPOSCHANGING = 0x0046;
constexpr UINT WM_WINDOWPOSCHANGED = 0x0047;
constexpr UINT WM_NOTIFY = 0x004E;
constexpr UINT WM_CONTEXTMENU = 0x007B;
constexpr UINT WM_STYLECHANGING = 0x007C;
constexpr UINT WM_STYLECHANGED = 0x007D;
constexpr UINT WM_GETICON = 0x007F;
constexpr UINT WM_SETICON = 0x0080;
constexpr UINT WM_NCCREATE = 0x0081;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_NCCALCSIZE = 0x0083;
constexpr UINT WM_NCHITTEST = 0x0084;
constexpr UINT WM_NCPAINT = 0x0085;
constexpr UINT WM_NCACTIVATE = 0x0086;
constexpr UINT WM_GETDLGCODE = 0x0087;
// Each non-client mouse message sits a fixed distance below its client twin: client 0x200+k pairs
// with non-client 0xA0+k for k from 0 to 9, so WM_LBUTTONDOWN 0x201 matches WM_NCLBUTTONDOWN 0xA1
// and WM_MBUTTONDBLCLK 0x209 matches WM_NCMBUTTONDBLCLK 0xA9.
constexpr UINT WM_NCMOUSEMOVE = 0x00A0;
constexpr UINT WM_NCLBUTTONDOWN = 0x00A1;
constexpr UINT WM_NCLBUTTONUP = 0x00A2;
constexpr UINT WM_NCLBUTTONDBLCLK = 0x00A3;
constexpr UINT WM_NCRBUTTONDOWN = 0x00A4;
constexpr UINT WM_NCRBUTTONUP = 0x00A5;
constexpr UINT WM_NCRBUTTONDBLCLK = 0x00A6;
constexpr UINT WM_NCMBUTTONDOWN = 0x00A7;
constexpr UINT WM_NCMBUTTONUP = 0x00A8;
constexpr UINT WM_NCMBUTTONDBLCLK = 0x00A9;
constexpr UINT WM_NCMOUSELEAVE = 0x02A2;
// WM_KEYFIRST and WM_KEYLAST bound an inclusive filter range, 0x100 to 0x109, for the filterMin
// and filterMax arguments of PeekMessageW and GetMessageW; the range also covers ids between the
// named ones.
constexpr UINT WM_KEYFIRST = 0x0100;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
// The system-key variants sit four above the plain ones: WM_KEYDOWN 0x100 becomes WM_SYSKEYDOWN
// 0x104, WM_KEYUP 0x101 becomes 0x105, and WM_CHAR 0x102 becomes 0x106.
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_SYSCHAR = 0x0106;
constexpr UINT WM_KEYLAST = 0x0109;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_HSCROLL = 0x0114;
constexpr UINT WM_VSCROLL = 0x0115;
constexpr UINT WM_INITMENU = 0x0116;
constexpr UINT WM_INITMENUPOPUP = 0x0117;
constexpr UINT WM_MENUSELECT = 0x011F;
constexpr UINT WM_ENTERIDLE = 0x0121;
// The seven colour-query messages are contiguous from 0x132 to 0x138, so the test msg >=
// WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC catches every one of them.
constexpr UINT WM_CTLCOLORMSGBOX = 0x0132;
constexpr UINT WM_CTLCOLOREDIT = 0x0133;
constexpr UINT WM_CTLCOLORLISTBOX = 0x0134;
constexpr UINT WM_CTLCOLORBTN = 0x0135;
constexpr UINT WM_CTLCOLORDLG = 0x0136;
constexpr UINT WM_CTLCOLORSCROLLBAR = 0x0137;
constexpr UINT WM_CTLCOLORSTATIC = 0x0138;
// Each button has a down, up and double-click triple starting at 0x201: left 0x201..0x203, right
// 0x204..0x206, middle 0x207..0x209. So (msg - 0x201) % 3 gives 0 for down, 1 for up and 2 for
// double-click; for example, 0x205 gives 4 % 3 = 1, which is up.
constexpr UINT WM_MOUSEFIRST = 0x0200;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
// WM_MOUSELAST equals WM_MOUSEWHEEL, so the mouse filter range ends at the wheel; WM_PARENTNOTIFY
// 0x210 and the later ids fall outside it.
constexpr UINT WM_MOUSEWHEEL = 0x020A;
constexpr UINT WM_MOUSELAST = 0x020A;
constexpr UINT WM_PARENTNOTIFY = 0x0210;
constexpr UINT WM_ENTERMENULOOP = 0x0211;
constexpr UINT WM_EXITMENULOOP = 0x0212;
constexpr UINT WM_SIZING = 0x0214;
constexpr UINT WM_CAPTURECHANGED = 0x0215;
constexpr UINT WM_MOVING = 0x0216;
constexpr UINT WM_ENTERSIZEMOVE = 0x0231;
constexpr UINT WM_EXITSIZEMOVE = 0x0232;
constexpr UINT WM_DROPFILES = 0x0233;
constexpr UINT WM_MOUSEHOVER = 0x02A1;
constexpr UINT WM_MOUSELEAVE = 0x02A3;
constexpr UINT WM_CUT = 0x0300;
constexpr UINT WM_COPY = 0x0301;
constexpr UINT WM_PASTE = 0x0302;
constexpr UINT WM_CLEAR = 0x0303;
constexpr UINT WM_PRINT = 0x0317;
constexpr UINT WM_PRINTCLIENT = 0x0318;
// WM_USER and WM_APP start the two private id ranges, written as WM_USER + n or WM_APP + n. They
// are listed out of numeric order, but only their values matter.
constexpr UINT WM_APP = 0x8000;
constexpr UINT WM_USER = 0x0400;

// WM_PRINT flags.
constexpr LPARAM PRF_CHECKVISIBLE = 0x1;
// These bits combine in the lParam of WM_PRINT; for example, PRF_CLIENT | PRF_ERASEBKGND is 0xC
// and asks for the client area with its background erased.
constexpr LPARAM PRF_NONCLIENT = 0x2;
constexpr LPARAM PRF_CLIENT = 0x4;
constexpr LPARAM PRF_ERASEBKGND = 0x8;
constexpr LPARAM PRF_CHILDREN = 0x10;

// WM_SIZE kinds, WM_ACTIVATE states, WM_MOUSEACTIVATE answers.
constexpr WPARAM SIZE_RESTORED = 0;
// SIZE_ values travel in the wParam of WM_SIZE, and WA_ values in the low word of the WM_ACTIVATE
// wParam. MA_ values are what a window procedure returns from WM_MOUSEACTIVATE.
constexpr WPARAM SIZE_MINIMIZED = 1;
constexpr WPARAM SIZE_MAXIMIZED = 2;
constexpr WPARAM WA_INACTIVE = 0;
constexpr WPARAM WA_ACTIVE = 1;
constexpr WPARAM WA_CLICKACTIVE = 2;
constexpr LRESULT MA_ACTIVATE = 1;
constexpr LRESULT MA_NOACTIVATE = 3;

// ---- styles ---------------------------------------------------------------------------
constexpr DWORD WS_OVERLAPPED = 0x00000000;
// WS_OVERLAPPED is zero, so style & WS_OVERLAPPED is always zero; a window is overlapped when it
// has neither WS_POPUP nor WS_CHILD.
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_MINIMIZE = 0x20000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
constexpr DWORD WS_MAXIMIZE = 0x01000000;
// WS_CAPTION is WS_BORDER | WS_DLGFRAME (0x800000 | 0x400000 = 0xC00000). A caption test must
// compare (style & WS_CAPTION) == WS_CAPTION, because a plain border sets half of the mask.
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_DLGFRAME = 0x00400000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
// WS_GROUP shares bit 0x20000 with WS_MINIMIZEBOX, and WS_TABSTOP shares bit 0x10000 with
// WS_MAXIMIZEBOX. The bit means group or tab stop on a dialog control and a caption box on a
// captioned window.
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
// This works out to 0x00CF0000: caption 0xC00000, system menu 0x80000, thick frame 0x40000 and the
// two box bits 0x30000.
constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
// The value is 0x80880000. It has WS_BORDER but not WS_DLGFRAME, so by the test above it has no
// caption.
constexpr DWORD WS_POPUPWINDOW = WS_POPUP | WS_BORDER | WS_SYSMENU;

// Extended styles live in their own DWORD, read through GWL_EXSTYLE, so their bits may repeat WS_
// values without clashing; WS_EX_NOACTIVATE 0x08000000 has the same value as WS_DISABLED.
constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001;
constexpr DWORD WS_EX_NOPARENTNOTIFY = 0x00000004;
constexpr DWORD WS_EX_TOPMOST = 0x00000008;
constexpr DWORD WS_EX_ACCEPTFILES = 0x00000010;
constexpr DWORD WS_EX_TRANSPARENT = 0x00000020;
constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
constexpr DWORD WS_EX_WINDOWEDGE = 0x00000100;
constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;
constexpr DWORD WS_EX_CONTROLPARENT = 0x00010000;
constexpr DWORD WS_EX_STATICEDGE = 0x00020000;
constexpr DWORD WS_EX_APPWINDOW = 0x00040000;
constexpr DWORD WS_EX_LEFTSCROLLBAR = 0x00004000;
constexpr DWORD WS_EX_LAYERED = 0x00080000;
constexpr DWORD WS_EX_NOACTIVATE = 0x08000000;

// Class styles go in the style field of WNDCLASSEXW and WNDCLASSW, not in the window style, so
// their small values never mix with WS_ bits.
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr UINT CS_DBLCLKS = 0x0008;
constexpr UINT CS_OWNDC = 0x0020;
constexpr UINT CS_PARENTDC = 0x0080;
constexpr UINT CS_NOCLOSE = 0x0200;
constexpr UINT CS_SAVEBITS = 0x0800;
constexpr UINT CS_GLOBALCLASS = 0x4000;

// ---- window longs, GetWindow, ShowWindow, SetWindowPos --------------------------------
constexpr int GWLP_WNDPROC = -4;
// Negative indexes name the built-in window slots. Each GWLP_ and GWL_ pair shares one value, so
// GWLP_ID and GWL_ID both reach slot -12. Nonnegative indexes address the cbWndExtra bytes.
constexpr int GWLP_HINSTANCE = -6;
constexpr int GWLP_HWNDPARENT = -8;
constexpr int GWL_HWNDPARENT = -8;
constexpr int GWLP_ID = -12;
constexpr int GWL_ID = -12;
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWLP_USERDATA = -21;
constexpr int GWL_USERDATA = -21;

// GW_HWNDFIRST, GW_HWNDLAST, GW_HWNDNEXT and GW_HWNDPREV walk a window's siblings in z-order,
// GW_CHILD gives the topmost child, and GW_OWNER follows ownership rather than parenthood.
constexpr UINT GW_HWNDFIRST = 0;
constexpr UINT GW_HWNDLAST = 1;
constexpr UINT GW_HWNDNEXT = 2;
constexpr UINT GW_HWNDPREV = 3;
constexpr UINT GW_OWNER = 4;
constexpr UINT GW_CHILD = 5;
constexpr UINT GW_ENABLEDPOPUP = 6;

constexpr int SW_NORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
// SW_MAXIMIZE and SW_SHOWMAXIMIZED share 3, so a handler cannot tell them apart and treats both as
// one command.
constexpr int SW_MAXIMIZE = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;
constexpr int SW_SHOWDEFAULT = 10;

// The flags combine by OR; for example, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED
// is 0x27 and keeps the window where it is while its non-client area is recomputed after a style
// change.
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOREDRAW = 0x0008;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_FRAMECHANGED = 0x0020;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;
constexpr UINT SWP_NOCOPYBITS = 0x0100;
constexpr UINT SWP_NOOWNERZORDER = 0x0200;
constexpr UINT SWP_NOSENDCHANGING = 0x0400;
constexpr UINT SWP_DEFERERASE = 0x2000;
constexpr UINT SWP_ASYNCWINDOWPOS = 0x4000;

// These sentinels are small integers cast to handles and are recognised only by their value, never
// dereferenced. Because HWND_TOP is null, passing nullptr as insertAfter puts the window at the
// top. A real window whose handle equalled one of these values would be taken for the sentinel.
inline const HWND HWND_TOP = reinterpret_cast<HWND>(0);
inline const HWND HWND_BOTTOM = reinterpret_cast<HWND>(1);
inline const HWND HWND_TOPMOST = reinterpret_cast<HWND>(-1);
inline const HWND HWND_NOTOPMOST = reinterpret_cast<HWND>(-2);
inline const HWND HWND_MESSAGE = reinterpret_cast<HWND>(-3);
inline const HWND HWND_BROADCAST = reinterpret_cast<HWND>(0xFFFF);

// The cast yields INT_MIN on two's-complement targets. Passed as x, or as width, it asks
// CreateWindowExW for a default position, or a default size.
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000);

// ---- hit-test codes, system commands ---------------------------------------------------
constexpr LRESULT HTERROR = -2;
// WM_NCHITTEST answers with these codes. Several pairs are aliases (HTGROWBOX and HTSIZE are 4,
// HTMINBUTTON and HTREDUCE are 8, HTMAXBUTTON and HTZOOM are 9). The sizing edges form the
// contiguous block HTLEFT 10 to HTBOTTOMRIGHT 17, so one range test finds any resize border.
constexpr LRESULT HTTRANSPARENT = -1;
constexpr LRESULT HTNOWHERE = 0;
constexpr LRESULT HTCLIENT = 1;
constexpr LRESULT HTCAPTION = 2;
constexpr LRESULT HTSYSMENU = 3;
constexpr LRESULT HTGROWBOX = 4;
constexpr LRESULT HTSIZE = 4;
constexpr LRESULT HTMENU = 5;
constexpr LRESULT HTHSCROLL = 6;
constexpr LRESULT HTVSCROLL = 7;
constexpr LRESULT HTMINBUTTON = 8;
constexpr LRESULT HTREDUCE = 8;
constexpr LRESULT HTMAXBUTTON = 9;
constexpr LRESULT HTZOOM = 9;
constexpr LRESULT HTLEFT = 10;
constexpr LRESULT HTRIGHT = 11;
constexpr LRESULT HTTOP = 12;
constexpr LRESULT HTTOPLEFT = 13;
constexpr LRESULT HTTOPRIGHT = 14;
constexpr LRESULT HTBOTTOM = 15;
constexpr LRESULT HTBOTTOMLEFT = 16;
constexpr LRESULT HTBOTTOMRIGHT = 17;
constexpr LRESULT HTBORDER = 18;
constexpr LRESULT HTOBJECT = 19;
constexpr LRESULT HTCLOSE = 20;
constexpr LRESULT HTHELP = 21;

// SC_ commands arrive in the wParam of WM_SYSCOMMAND. Handlers compare wParam & 0xFFF0, because
// the low four bits are reserved; a move started from the caption, for example, may carry SC_MOVE
// plus a low bit.
constexpr WPARAM SC_SIZE = 0xF000;
constexpr WPARAM SC_MOVE = 0xF010;
constexpr WPARAM SC_MINIMIZE = 0xF020;
constexpr WPARAM SC_MAXIMIZE = 0xF030;
constexpr WPARAM SC_NEXTWINDOW = 0xF040;
constexpr WPARAM SC_CLOSE = 0xF060;
constexpr WPARAM SC_KEYMENU = 0xF100;
constexpr WPARAM SC_RESTORE = 0xF120;

// WM_NCCALCSIZE answer flag.
constexpr LRESULT WVR_VALIDRECTS = 0x0400;

// ---- system metrics and parameters -----------------------------------------------------
constexpr int SM_CXSCREEN = 0;
// Metric indexes have aliases with the same value: SM_CXDLGFRAME and SM_CXFIXEDFRAME are 7, and
// SM_CXFRAME and SM_CXSIZEFRAME are 32, so either name reads the same metric.
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXVSCROLL = 2;
constexpr int SM_CYHSCROLL = 3;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXBORDER = 5;
constexpr int SM_CYBORDER = 6;
constexpr int SM_CXDLGFRAME = 7;
constexpr int SM_CXFIXEDFRAME = 7;
constexpr int SM_CYDLGFRAME = 8;
constexpr int SM_CYFIXEDFRAME = 8;
constexpr int SM_CYVTHUMB = 9;
constexpr int SM_CXHTHUMB = 10;
constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
constexpr int SM_CXCURSOR = 13;
constexpr int SM_CYCURSOR = 14;
constexpr int SM_CYMENU = 15;
constexpr int SM_CXFULLSCREEN = 16;
constexpr int SM_CYFULLSCREEN = 17;
constexpr int SM_CYVSCROLL = 20;
constexpr int SM_CXHSCROLL = 21;
constexpr int SM_CXMIN = 28;
constexpr int SM_CYMIN = 29;
constexpr int SM_CXSIZE = 30;
constexpr int SM_CYSIZE = 31;
constexpr int SM_CXFRAME = 32;
constexpr int SM_CXSIZEFRAME = 32;
constexpr int SM_CYFRAME = 33;
constexpr int SM_CYSIZEFRAME = 33;
constexpr int SM_CXDOUBLECLK = 36;
constexpr int SM_CYDOUBLECLK = 37;
constexpr int SM_CXEDGE = 45;
constexpr int SM_CYEDGE = 46;
constexpr int SM_CXSMICON = 49;
constexpr int SM_CYSMICON = 50;
constexpr int SM_CYSMCAPTION = 51;
constexpr int SM_CXDRAG = 68;
constexpr int SM_CYDRAG = 69;
constexpr int SM_XVIRTUALSCREEN = 76;
constexpr int SM_YVIRTUALSCREEN = 77;
constexpr int SM_CXVIRTUALSCREEN = 78;
constexpr int SM_CYVIRTUALSCREEN = 79;
constexpr int SM_CMONITORS = 80;

constexpr UINT SPI_GETWORKAREA = 0x0030;
constexpr UINT SPI_GETKEYBOARDCUES = 0x100A;
constexpr UINT SPI_GETTOOLTIPANIMATION = 0x1016;
constexpr UINT SPI_GETTOOLTIPFADE = 0x1018;

// These pick the fallback for MonitorFromWindow, MonitorFromPoint and MonitorFromRect when the
// input touches no monitor: null, the primary monitor, or the nearest one.
constexpr DWORD MONITOR_DEFAULTTONULL = 0;
constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;
constexpr DWORD MONITORINFOF_PRIMARY = 1;

// ---- queue --------------------------------------------------------------------------------
constexpr UINT PM_NOREMOVE = 0x0000;
// PM_NOREMOVE is zero, so a peek that leaves the message queued simply omits PM_REMOVE; PM_NOYIELD
// ORs onto either.
constexpr UINT PM_REMOVE = 0x0001;
constexpr UINT PM_NOYIELD = 0x0002;

constexpr UINT SMTO_NORMAL = 0x0000;
constexpr UINT SMTO_BLOCK = 0x0001;
constexpr UINT SMTO_ABORTIFHUNG = 0x0002;

// ---- paint ----------------------------------------------------------------------------
constexpr UINT RDW_INVALIDATE = 0x0001;
// Most RDW_ bits come in opposing pairs (invalidate or validate, erase or no erase, internal paint
// or not, all children or no children, frame or no frame). A typical full repaint is
// RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN = 0x485.
constexpr UINT RDW_INTERNALPAINT = 0x0002;
constexpr UINT RDW_ERASE = 0x0004;
constexpr UINT RDW_VALIDATE = 0x0008;
constexpr UINT RDW_NOINTERNALPAINT = 0x0010;
constexpr UINT RDW_NOERASE = 0x0020;
constexpr UINT RDW_NOCHILDREN = 0x0040;
constexpr UINT RDW_ALLCHILDREN = 0x0080;
constexpr UINT RDW_UPDATENOW = 0x0100;
constexpr UINT RDW_ERASENOW = 0x0200;
constexpr UINT RDW_FRAME = 0x0400;
constexpr UINT RDW_NOFRAME = 0x0800;

// DCX_ flags shape the clip of a DC from GetDCEx. DCX_WINDOW covers the whole window including the
// non-client area, and DCX_EXCLUDERGN or DCX_INTERSECTRGN states how the clip argument combines
// with it.
constexpr DWORD DCX_WINDOW = 0x00000001;
constexpr DWORD DCX_CACHE = 0x00000002;
constexpr DWORD DCX_NORESETATTRS = 0x00000004;
constexpr DWORD DCX_CLIPCHILDREN = 0x00000008;
constexpr DWORD DCX_CLIPSIBLINGS = 0x00000010;
constexpr DWORD DCX_PARENTCLIP = 0x00000020;
constexpr DWORD DCX_EXCLUDERGN = 0x00000040;
constexpr DWORD DCX_INTERSECTRGN = 0x00000080;
constexpr DWORD DCX_USESTYLE = 0x00010000;
constexpr DWORD DCX_NODELETERGN = 0x00040000;

// ---- input ------------------------------------------------------------------------------
constexpr WPARAM MK_LBUTTON = 0x0001;
// MK_ bits report the buttons and modifiers held, in the wParam of client mouse messages. They are
// not VK codes: the middle button is MK_MBUTTON 0x10 but VK_MBUTTON 4.
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;
constexpr WPARAM MK_MBUTTON = 0x0010;

// Virtual-key codes index GetKeyState, GetAsyncKeyState and the 256-byte array filled by
// GetKeyboardState; VK_MENU is the Alt key.
constexpr int VK_LBUTTON = 0x01;
constexpr int VK_RBUTTON = 0x02;
constexpr int VK_CANCEL = 0x03;
constexpr int VK_MBUTTON = 0x04;
constexpr int VK_BACK = 0x08;
constexpr int VK_TAB = 0x09;
constexpr int VK_RETURN = 0x0D;
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_MENU = 0x12;
constexpr int VK_PAUSE = 0x13;
constexpr int VK_CAPITAL = 0x14;
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_SPACE = 0x20;
constexpr int VK_PRIOR = 0x21;
constexpr int VK_NEXT = 0x22;
constexpr int VK_END = 0x23;
constexpr int VK_HOME = 0x24;
constexpr int VK_LEFT = 0x25;
constexpr int VK_UP = 0x26;
constexpr int VK_RIGHT = 0x27;
constexpr int VK_DOWN = 0x28;
constexpr int VK_INSERT = 0x2D;
constexpr int VK_DELETE = 0x2E;
constexpr int VK_F1 = 0x70;
constexpr int VK_F2 = 0x71;
constexpr int VK_F4 = 0x73;
constexpr int VK_F5 = 0x74;
constexpr int VK_F10 = 0x79;
constexpr int VK_F12 = 0x7B;
// The sided keys alternate left and right from 0xA0, so VK_SHIFT + (vk - 0xA0) / 2 maps a sided
// code to its generic one; for example, VK_RCONTROL 0xA3 gives 0x10 + 1 = 0x11, which is
// VK_CONTROL.
constexpr int VK_LSHIFT = 0xA0;
constexpr int VK_RSHIFT = 0xA1;
constexpr int VK_LCONTROL = 0xA2;
constexpr int VK_RCONTROL = 0xA3;
constexpr int VK_LMENU = 0xA4;
constexpr int VK_RMENU = 0xA5;

// TME_QUERY and TME_CANCEL use the top two bits and modify a request built from the low ones, for
// example TME_LEAVE | TME_CANCEL. HOVER_DEFAULT, all ones, in dwHoverTime asks for the system
// hover delay.
constexpr DWORD TME_HOVER = 0x00000001;
constexpr DWORD TME_LEAVE = 0x00000002;
constexpr DWORD TME_NONCLIENT = 0x00000010;
constexpr DWORD TME_QUERY = 0x40000000;
constexpr DWORD TME_CANCEL = 0x80000000;
constexpr DWORD HOVER_DEFAULT = 0xFFFFFFFF;

// Standard cursors (LoadCursor with a null instance).
inline HCURSOR MakeIntCursor(WORD id) { return reinterpret_cast<HCURSOR>(static_cast<std::uintptr_t>(id)); }
// Standard cursor ids travel as the value of a name pointer rather than as text, so
// MakeIntCursor(IDC_ARROW_ID) is the handle-typed value 32512.
constexpr WORD IDC_ARROW_ID = 32512;
constexpr WORD IDC_IBEAM_ID = 32513;
constexpr WORD IDC_WAIT_ID = 32514;
constexpr WORD IDC_CROSS_ID = 32515;
constexpr WORD IDC_UPARROW_ID = 32516;
constexpr WORD IDC_SIZENWSE_ID = 32642;
constexpr WORD IDC_SIZENESW_ID = 32643;
constexpr WORD IDC_SIZEWE_ID = 32644;
constexpr WORD IDC_SIZENS_ID = 32645;
constexpr WORD IDC_SIZEALL_ID = 32646;
constexpr WORD IDC_NO_ID = 32648;
constexpr WORD IDC_HAND_ID = 32649;
constexpr WORD IDC_APPSTARTING_ID = 32650;
constexpr WORD IDC_HELP_ID = 32651;
// These are macros because reinterpret_cast is not allowed in a constexpr initializer. Each use
// expands to a pointer-typed value equal to the id, which must never be read as a string.
#define IDC_ARROW reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(IDC_ARROW_ID))
#define IDC_IBEAM reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(IDC_IBEAM_ID))
#define IDC_WAIT reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(IDC_WAIT_ID))
#define IDC_CROSS reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(IDC_CROSS_ID))
#define IDC_SIZENWSE reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(IDC_SIZENWSE_ID))
#define IDC_SIZENESW reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(IDC_SIZENESW_ID))
#define IDC_SIZEWE reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(IDC_SIZEWE_ID))
#define IDC_SIZENS reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(IDC_SIZENS_ID))
#define IDC_SIZEALL reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(IDC_SIZEALL_ID))
#define IDC_HAND reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(IDC_HAND_ID))

// ---- scroll bars ------------------------------------------------------------------------
constexpr int SB_HORZ = 0;
// SB_HORZ and SB_VERT select a window's own scroll bars, SB_CTL means the handle is itself a
// scroll-bar control, and SB_BOTH (for ShowScrollBar) acts on both bars at once.
constexpr int SB_VERT = 1;
constexpr int SB_CTL = 2;
constexpr int SB_BOTH = 3;
constexpr UINT SIF_RANGE = 0x0001;
constexpr UINT SIF_PAGE = 0x0002;
constexpr UINT SIF_POS = 0x0004;
constexpr UINT SIF_DISABLENOSCROLL = 0x0008;
constexpr UINT SIF_TRACKPOS = 0x0010;
// SIF_ALL is 0x17 and leaves out SIF_DISABLENOSCROLL 0x8, which changes how a bar reacts and must
// be added on its own.
constexpr UINT SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;
// These request codes arrive in the low word of the wParam of WM_HSCROLL and WM_VSCROLL. They
// reuse small numbers, such as SB_LINEDOWN being 1 like SB_VERT, so they are read only in that
// message.
constexpr WPARAM SB_LINEUP = 0;
constexpr WPARAM SB_LINEDOWN = 1;
constexpr WPARAM SB_PAGEUP = 2;
constexpr WPARAM SB_PAGEDOWN = 3;
constexpr WPARAM SB_THUMBPOSITION = 4;
constexpr WPARAM SB_THUMBTRACK = 5;
constexpr WPARAM SB_TOP = 6;
constexpr WPARAM SB_BOTTOM = 7;
constexpr WPARAM SB_ENDSCROLL = 8;
constexpr UINT ESB_ENABLE_BOTH = 0;
// 3 disables both arrows and 0 enables both.
constexpr UINT ESB_DISABLE_BOTH = 3;

// ---- message boxes ------------------------------------------------------------------------
constexpr UINT MB_OK = 0x0;
// The type packs fields by nibble: buttons in the low nibble, the icon in the next and the default
// button in the next. For example, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 is 0x124.
// MB_ICONHAND and MB_ICONERROR are the same icon.
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_RETRYCANCEL = 0x5;
constexpr UINT MB_ICONHAND = 0x10;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr UINT MB_DEFBUTTON2 = 0x100;
constexpr UINT MB_TASKMODAL = 0x2000;
// MessageBoxW answers with one of these ids, naming the button pressed.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// ---- records --------------------------------------------------------------------------
struct WNDCLASSEXW {
  // cbSize defaults to the size of its own record, so a default-constructed record is already
  // valid. A copy that is zeroed by hand needs the field set again. SCROLLINFO, TRACKMOUSEEVENT,
  // MONITORINFO, FLASHWINFO, WINDOWPLACEMENT and TPMPARAMS follow the same rule.
  UINT cbSize = sizeof(WNDCLASSEXW);
  UINT style = 0;
  WNDPROC lpfnWndProc = nullptr;
  // cbClsExtra and cbWndExtra reserve per-class and per-window bytes, reached by nonnegative
  // indexes of the window-long calls.
  int cbClsExtra = 0;
  int cbWndExtra = 0;
  HINSTANCE hInstance = nullptr;
  HICON hIcon = nullptr;
  HCURSOR hCursor = nullptr;
  HBRUSH hbrBackground = nullptr;
  LPCWSTR lpszMenuName = nullptr;
  LPCWSTR lpszClassName = nullptr;
  HICON hIconSm = nullptr;
};
// This is the same class record without cbSize and the small icon; RegisterClassW takes it.
struct WNDCLASSW {
  UINT style = 0;
  WNDPROC lpfnWndProc = nullptr;
  int cbClsExtra = 0;
  int cbWndExtra = 0;
  HINSTANCE hInstance = nullptr;
  HICON hIcon = nullptr;
  HCURSOR hCursor = nullptr;
  HBRUSH hbrBackground = nullptr;
  LPCWSTR lpszMenuName = nullptr;
  LPCWSTR lpszClassName = nullptr;
};

// The fields run cy, cx, y, x, the reverse of the CreateWindowExW arguments, to keep the platform
// layout; set them by name. lpCreateParams carries the param argument.
struct CREATESTRUCTW {
  void* lpCreateParams = nullptr;
  HINSTANCE hInstance = nullptr;
  HMENU hMenu = nullptr;
  HWND hwndParent = nullptr;
  int cy = 0;
  int cx = 0;
  int y = 0;
  int x = 0;
  LONG style = 0;
  LPCWSTR lpszName = nullptr;
  LPCWSTR lpszClass = nullptr;
  DWORD dwExStyle = 0;
};

// flags holds SWP_ bits that say which fields count; with SWP_NOSIZE, for example, cx and cy are
// ignored.
struct WINDOWPOS {
  HWND hwnd = nullptr;
  HWND hwndInsertAfter = nullptr;
  int x = 0;
  int y = 0;
  int cx = 0;
  int cy = 0;
  UINT flags = 0;
};

// On input, rgrc[0] is the proposed window rectangle, and the handler shrinks it to the client
// rectangle; rgrc[1] and rgrc[2] carry the old window and client rectangles, used when the answer
// is WVR_VALIDRECTS.
struct NCCALCSIZE_PARAMS {
  RECT rgrc[3];
  WINDOWPOS* lppos = nullptr;
};

// Each POINT here holds a size as x = width and y = height; the track sizes bound interactive
// resizing, and ptReserved is not used.
struct MINMAXINFO {
  POINT ptReserved;
  POINT ptMaxSize;
  POINT ptMaxPosition;
  POINT ptMinTrackSize;
  POINT ptMaxTrackSize;
};

// BeginPaint fills this record. rcPaint is the update box in client coordinates, and a nonzero
// fErase means the background still has to be painted by the caller.
struct PAINTSTRUCT {
  HDC hdc = nullptr;
  BOOL fErase = FALSE;
  RECT rcPaint;
  BOOL fRestore = FALSE;
  BOOL fIncUpdate = FALSE;
  BYTE rgbReserved[32] = {};
};

// The lParam of WM_STYLECHANGING and WM_STYLECHANGED points at this pair, and their wParam tells
// whether it holds GWL_STYLE or GWL_EXSTYLE values.
struct STYLESTRUCT {
  DWORD styleOld = 0;
  DWORD styleNew = 0;
};

// fMask picks the fields read or written. The thumb position ranges over nMin to nMax - nPage + 1,
// so nMin 0, nMax 99 and nPage 10 allow positions 0 to 90.
struct SCROLLINFO {
  UINT cbSize = sizeof(SCROLLINFO);
  UINT fMask = 0;
  int nMin = 0;
  int nMax = 0;
  UINT nPage = 0;
  int nPos = 0;
  int nTrackPos = 0;
};

// dwHoverTime is in milliseconds, or HOVER_DEFAULT for the system delay.
struct TRACKMOUSEEVENT {
  DWORD cbSize = sizeof(TRACKMOUSEEVENT);
  DWORD dwFlags = 0;
  HWND hwndTrack = nullptr;
  DWORD dwHoverTime = 0;
};

// rcWork is the part of rcMonitor left for windows, and dwFlags carries MONITORINFOF_PRIMARY on
// the primary monitor.
struct MONITORINFO {
  DWORD cbSize = sizeof(MONITORINFO);
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags = 0;
};

// ---- classes and windows --------------------------------------------------------------
ATOM RegisterClassExW(const WNDCLASSEXW* wc);
ATOM RegisterClassW(const WNDCLASSW* wc);
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE inst);
BOOL GetClassInfoExW(HINSTANCE inst, LPCWSTR className, WNDCLASSEXW* wc);
int GetClassNameW(HWND wnd, LPWSTR buffer, int maxCount);
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE inst, void* param);
// It forwards with an extended style of zero, so it is exactly CreateWindowExW without extended
// styles.
inline HWND CreateWindowW(LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                          int height, HWND parent, HMENU menu, HINSTANCE inst, void* param) {
  return CreateWindowExW(0, className, windowName, style, x, y, width, height, parent, menu, inst, param);
}
BOOL DestroyWindow(HWND wnd);
BOOL IsWindow(HWND wnd);
LONG_PTR GetWindowLongPtrW(HWND wnd, int index);
LONG_PTR SetWindowLongPtrW(HWND wnd, int index, LONG_PTR value);
// The cast keeps only the low 32 bits, which is enough for GWL_STYLE, GWL_EXSTYLE and GWL_ID;
// pointer-valued slots such as GWLP_WNDPROC and GWLP_USERDATA need the Ptr forms.
inline LONG GetWindowLongW(HWND wnd, int index) { return static_cast<LONG>(GetWindowLongPtrW(wnd, index)); }
// The previous value it returns is cut to 32 bits in the same way.
inline LONG SetWindowLongW(HWND wnd, int index, LONG value) {
  return static_cast<LONG>(SetWindowLongPtrW(wnd, index, value));
}
// Subclassing calls through here to the earlier procedure that SetWindowLongPtrW returned when
// GWLP_WNDPROC was replaced.
LRESULT CallWindowProcW(WNDPROC proc, HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProcW(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
HWND GetParent(HWND wnd);
HWND SetParent(HWND wnd, HWND newParent);
HWND GetAncestor(HWND wnd, UINT flags);
// GA_PARENT gives the parent but never the owner, GA_ROOT climbs the parent chain to its top, and
// GA_ROOTOWNER also follows owners.
constexpr UINT GA_PARENT = 1;
constexpr UINT GA_ROOT = 2;
constexpr UINT GA_ROOTOWNER = 3;
HWND GetWindow(HWND wnd, UINT cmd);
HWND GetTopWindow(HWND wnd);
HWND GetDesktopWindow();
BOOL IsChild(HWND parent, HWND wnd);
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName);
HWND FindWindowExW(HWND parent, HWND childAfter, LPCWSTR className, LPCWSTR windowName);
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam);
BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam);
BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM lParam);
// It returns the thread id and writes the process id through the pointer.
DWORD GetWindowThreadProcessId(HWND wnd, DWORD* processId);
int GetWindowTextW(HWND wnd, LPWSTR buffer, int maxCount);
int GetWindowTextLengthW(HWND wnd);
BOOL SetWindowTextW(HWND wnd, LPCWSTR text);
// Properties are per window and keyed by name; RemovePropW hands back the stored handle without
// freeing it.
BOOL SetPropW(HWND wnd, LPCWSTR name, HANDLE data);
HANDLE GetPropW(HWND wnd, LPCWSTR name);
HANDLE RemovePropW(HWND wnd, LPCWSTR name);
int GetDlgCtrlID(HWND wnd);
HWND GetDlgItem(HWND dlg, int id);

// ---- position and visibility --------------------------------------------------------
BOOL GetWindowRect(HWND wnd, RECT* rc);
// A client rectangle starts at 0,0 in client coordinates, so its right and bottom are the width
// and height.
BOOL GetClientRect(HWND wnd, RECT* rc);
BOOL ClientToScreen(HWND wnd, POINT* pt);
BOOL ScreenToClient(HWND wnd, POINT* pt);
// The return packs the offset applied to each point: dx in the low word and dy in the high word.
int MapWindowPoints(HWND from, HWND to, POINT* pts, UINT count);
BOOL MoveWindow(HWND wnd, int x, int y, int width, int height, BOOL repaint);
BOOL SetWindowPos(HWND wnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL ShowWindow(HWND wnd, int cmd);
BOOL IsWindowVisible(HWND wnd);
BOOL IsIconic(HWND wnd);
BOOL IsZoomed(HWND wnd);
BOOL EnableWindow(HWND wnd, BOOL enable);
BOOL IsWindowEnabled(HWND wnd);
BOOL BringWindowToTop(HWND wnd);
HWND WindowFromPoint(POINT pt);
HWND ChildWindowFromPoint(HWND parent, POINT pt);
// It grows a client rectangle outward to the window rectangle that the given styles and menu would
// need.
BOOL AdjustWindowRectEx(RECT* rc, DWORD style, BOOL menu, DWORD exStyle);
struct WINDOWPLACEMENT {
  UINT length = sizeof(WINDOWPLACEMENT);
  UINT flags = 0;
  UINT showCmd = 0;
  POINT ptMinPosition;
  POINT ptMaxPosition;
  RECT rcNormalPosition;
};
BOOL GetWindowPlacement(HWND wnd, WINDOWPLACEMENT* wp);
BOOL SetWindowPlacement(HWND wnd, const WINDOWPLACEMENT* wp);

// ---- regions and layered windows -------------------------------------------------------
// A window region is kept as its rectangle list (window coordinates), so the hit model
// and the presenter can test points without the drawing layer.
int SetWindowRgn(HWND wnd, HRGN rgn, BOOL redraw);
int GetWindowRgn(HWND wnd, HRGN rgn);
// The flags choose which of key and alpha apply; alpha 0 is fully transparent and 255 is opaque.
constexpr DWORD LWA_COLORKEY = 0x1;
constexpr DWORD LWA_ALPHA = 0x2;
BOOL SetLayeredWindowAttributes(HWND wnd, COLORREF key, BYTE alpha, DWORD flags);
BOOL GetLayeredWindowAttributes(HWND wnd, COLORREF* key, BYTE* alpha, DWORD* flags);

// ---- messages ---------------------------------------------------------------------------
LRESULT SendMessageW(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The message's result is written through result; flags take SMTO_ values.
LRESULT SendMessageTimeoutW(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                            DWORD_PTR* result);
// PostMessageW queues the message and returns at once, whereas SendMessageW calls the window
// procedure and waits for its result.
BOOL PostMessageW(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// filterMin and filterMax are inclusive, and 0,0 admits every message.
BOOL PeekMessageW(MSG* msg, HWND wnd, UINT filterMin, UINT filterMax, UINT removeMsg);
// It answers zero when it takes WM_QUIT and -1 on error, so a message loop must test for a result
// greater than zero.
BOOL GetMessageW(MSG* msg, HWND wnd, UINT filterMin, UINT filterMax);
// It turns key messages into WM_CHAR or WM_SYSCHAR, which are posted for a later read.
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageW(const MSG* msg);
BOOL WaitMessage();
BOOL InSendMessage();
DWORD GetQueueStatus(UINT flags);
DWORD GetMessageTime();
DWORD GetMessagePos();
UINT RegisterWindowMessageW(LPCWSTR name);
constexpr UINT QS_ALLINPUT = 0x04FF;

// ---- timers -----------------------------------------------------------------------------
UINT_PTR SetTimer(HWND wnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
// With a window, a second call using the same id replaces that timer; WM_TIMER carries the id in
// wParam.
BOOL KillTimer(HWND wnd, UINT_PTR id);

// ---- focus, activation, capture, keyboard, mouse ------------------------------------------
HWND SetFocus(HWND wnd);
// It returns the window that had the focus before the change.
HWND GetFocus();
HWND SetActiveWindow(HWND wnd);
HWND GetActiveWindow();
BOOL SetForegroundWindow(HWND wnd);
HWND GetForegroundWindow();
HWND GetLastActivePopup(HWND wnd);
HWND SetCapture(HWND wnd);
BOOL ReleaseCapture();
HWND GetCapture();
// A negative result means the key is down, and the low bit holds the toggle, as for VK_CAPITAL.
// The state is the one seen when the last message was read, while GetAsyncKeyState reads the state
// at the moment of the call.
SHORT GetKeyState(int vk);
SHORT GetAsyncKeyState(int vk);
BOOL GetKeyboardState(BYTE* state);
BOOL GetCursorPos(POINT* pt);
BOOL SetCursorPos(int x, int y);
BOOL ClipCursor(const RECT* rc);
BOOL GetClipCursor(RECT* rc);
BOOL TrackMouseEvent(TRACKMOUSEEVENT* tme);
UINT GetDoubleClickTime();
HCURSOR LoadCursorW(HINSTANCE inst, LPCWSTR name);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
BOOL DestroyCursor(HCURSOR cursor);
// It moves a display counter up or down and returns it; the cursor shows while the counter is zero
// or more.
int ShowCursor(BOOL show);
HICON LoadIconW(HINSTANCE inst, LPCWSTR name);
BOOL DestroyIcon(HICON icon);
// The caret belongs to one window at a time and is driven by CreateCaret, ShowCaret, HideCaret and
// DestroyCaret.
BOOL CreateCaret(HWND wnd, HBITMAP bitmap, int width, int height);
BOOL DestroyCaret();
BOOL ShowCaret(HWND wnd);
BOOL HideCaret(HWND wnd);
BOOL SetCaretPos(int x, int y);
BOOL GetCaretPos(POINT* pt);
UINT GetCaretBlinkTime();
BOOL SetCaretBlinkTime(UINT ms);
constexpr DWORD FLASHW_STOP = 0;
constexpr DWORD FLASHW_CAPTION = 1;
constexpr DWORD FLASHW_TRAY = 2;
// FLASHW_ALL is FLASHW_CAPTION | FLASHW_TRAY (1 | 2).
constexpr DWORD FLASHW_ALL = 3;
struct FLASHWINFO {
  UINT cbSize = sizeof(FLASHWINFO);
  HWND hwnd = nullptr;
  DWORD dwFlags = 0;
  UINT uCount = 0;
  DWORD dwTimeout = 0;
};
BOOL FlashWindowEx(const FLASHWINFO* info);

// Window animations. Nothing animates here: the window takes its end state at once, as
// when the desktop's animations are off.
constexpr DWORD AW_HOR_POSITIVE = 0x1, AW_HOR_NEGATIVE = 0x2, AW_VER_POSITIVE = 0x4, AW_VER_NEGATIVE = 0x8,
                AW_CENTER = 0x10, AW_HIDE = 0x10000, AW_ACTIVATE = 0x20000, AW_SLIDE = 0x40000,
                AW_BLEND = 0x80000;
// AW_HIDE hides the window; without it the window is shown, and with AW_ACTIVATE it is also
// activated.
BOOL AnimateWindow(HWND wnd, DWORD timeMs, DWORD flags);

// The desktop window manager: there is no compositing one, so composition reports off
// and window attributes are accepted without effect (both answer S_OK, 0).
constexpr DWORD DWMWA_NCRENDERING_POLICY = 2;
// The DWORD value to pass with DWMWA_NCRENDERING_POLICY to turn non-client rendering off.
constexpr DWORD DWMNCRP_DISABLED = 1;
HRESULT DwmIsCompositionEnabled(BOOL* enabled);
HRESULT DwmSetWindowAttribute(HWND wnd, DWORD attribute, const void* value, DWORD size);

// ---- paint ------------------------------------------------------------------------------
BOOL InvalidateRect(HWND wnd, const RECT* rc, BOOL erase);
// A null rectangle marks the whole client area, and erase asks for the background to be erased,
// which BeginPaint reports in fErase.
BOOL InvalidateRgn(HWND wnd, HRGN rgn, BOOL erase);
BOOL ValidateRect(HWND wnd, const RECT* rc);
BOOL ValidateRgn(HWND wnd, HRGN rgn);
int GetUpdateRgn(HWND wnd, HRGN rgn, BOOL erase);
BOOL RedrawWindow(HWND wnd, const RECT* rc, HRGN rgn, UINT flags);
BOOL UpdateWindow(HWND wnd);
BOOL GetUpdateRect(HWND wnd, RECT* rc, BOOL erase);
// BeginPaint and EndPaint must pair within one WM_PAINT; because BeginPaint validates the update
// region, WM_PAINT is not repeated for the same area.
HDC BeginPaint(HWND wnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND wnd, const PAINTSTRUCT* ps);
// Each GetDC, GetWindowDC or GetDCEx is matched by one ReleaseDC on the same window.
HDC GetDC(HWND wnd);
HDC GetWindowDC(HWND wnd);
HDC GetDCEx(HWND wnd, HRGN clip, DWORD flags);
int ReleaseDC(HWND wnd, HDC dc);
HWND WindowFromDC(HDC dc);
// Only one window can be locked at a time, and a null handle unlocks it.
BOOL LockWindowUpdate(HWND wnd);

// ---- non-client, system metrics, monitors -------------------------------------------------
int GetSystemMetrics(int index);
BOOL SystemParametersInfoW(UINT action, UINT param, void* data, UINT winIni);
HMONITOR MonitorFromWindow(HWND wnd, DWORD flags);
HMONITOR MonitorFromPoint(POINT pt, DWORD flags);
HMONITOR MonitorFromRect(const RECT* rc, DWORD flags);
BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info);

// ---- scroll bars ------------------------------------------------------------------------
int SetScrollInfo(HWND wnd, int bar, const SCROLLINFO* si, BOOL redraw);
// On input fMask says which fields to fill.
BOOL GetScrollInfo(HWND wnd, int bar, SCROLLINFO* si);
int SetScrollPos(HWND wnd, int bar, int pos, BOOL redraw);
int GetScrollPos(HWND wnd, int bar);
BOOL SetScrollRange(HWND wnd, int bar, int minPos, int maxPos, BOOL redraw);
BOOL GetScrollRange(HWND wnd, int bar, int* minPos, int* maxPos);
// SB_BOTH shows or hides both of the window's bars at once.
BOOL ShowScrollBar(HWND wnd, int bar, BOOL show);
BOOL EnableScrollBar(HWND wnd, UINT bar, UINT arrows);

// ---- message boxes ------------------------------------------------------------------------
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// ---- menus ------------------------------------------------------------------------------
constexpr UINT MF_STRING = 0x0000;
// MF_STRING, MF_BYCOMMAND, MF_ENABLED and MF_UNCHECKED are all zero and so cannot be tested with
// &; an item is addressed by command unless MF_BYPOSITION is set.
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_SEPARATOR = 0x0800;
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_BYPOSITION = 0x0400;
constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT MF_UNCHECKED = 0x0000;
constexpr UINT TPM_LEFTALIGN = 0x0000;
constexpr UINT TPM_RIGHTBUTTON = 0x0002;
constexpr UINT TPM_NONOTIFY = 0x0080;
// With TPM_RETURNCMD the chosen command is the return value, and TPM_NONOTIFY suppresses the menu
// notifications.
constexpr UINT TPM_RETURNCMD = 0x0100;
struct TPMPARAMS {
  UINT cbSize = sizeof(TPMPARAMS);
  RECT rcExclude;
};
HMENU CreateMenu();
HMENU CreatePopupMenu();
BOOL DestroyMenu(HMENU menu);
// With MF_POPUP, idOrPopup carries the submenu handle cast to UINT_PTR instead of a command id.
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCWSTR text);
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
int GetMenuItemCount(HMENU menu);
UINT GetMenuItemID(HMENU menu, int position);
HMENU GetSubMenu(HMENU menu, int position);
int GetMenuStringW(HMENU menu, UINT item, LPWSTR buffer, int maxCount, UINT flags);
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
// It returns the previous check state.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT check);
BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable);
BOOL IsMenu(HMENU menu);
// The window's system menu (restore, move, size, minimize, maximize, close); revert
// rebuilds the standard one.
HMENU GetSystemMenu(HWND wnd, BOOL revert);
HMENU GetMenu(HWND wnd);
BOOL SetMenu(HWND wnd, HMENU menu);
// Shows a popup menu at a screen point. Headless, the menu responder (test kit) picks
// the command; without one the menu is dismissed. With TPM_RETURNCMD the command is
// answered, else it is posted to the owner as WM_COMMAND (WM_SYSCOMMAND for the system menu).
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, const TPMPARAMS* params);
// The unnamed int and the RECT argument are ignored; the call forwards with null params, so no
// exclusion rectangle applies.
inline BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
  return TrackPopupMenuEx(menu, flags, x, y, owner, nullptr);
}

// ---- clipboard (text) and dropped files --------------------------------------------------
constexpr UINT CF_TEXT = 1;
// CF_UNICODETEXT holds wide text, and CF_HDROP holds a dropped-file list.
constexpr UINT CF_UNICODETEXT = 13;
constexpr UINT CF_HDROP = 15;
BOOL OpenClipboard(HWND owner);
// CloseClipboard ends the access that OpenClipboard began.
BOOL CloseClipboard();
BOOL EmptyClipboard();
BOOL IsClipboardFormatAvailable(UINT format);
using HDROP = struct HDROP__*;
// Dropped files: the handle WM_DROPFILES carries in wParam. DragQueryFileW with index
// 0xFFFFFFFF answers the count; with a null buffer, the length of one name.
UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR buffer, UINT size);
// The drop point is written in client coordinates of the window that received the drop; once
// DragFinish has run, the handle must not be used again.
BOOL DragQueryPoint(HDROP drop, POINT* pt);
void DragFinish(HDROP drop);
void DragAcceptFiles(HWND wnd, BOOL accept);
