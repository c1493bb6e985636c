// The X11 presenter: shows each visible top-level window as an X11 window.
#include "platform/present/Surface.h"

namespace qf::present {

bool StartX11Presenter() { return false; }
void StopX11Presenter() {}
void PumpX11Events() {}

}  // namespace qf::present
