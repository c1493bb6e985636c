// A small form of the class library: a caption, labels, a framed preview and two
// buttons. On a desktop (DISPLAY set) it shows as a real window until closed; with
// "--screenshot FILE" it writes its first painted frame as PNG and exits.
#include <cstring>
#include <string>

#include "platform/present/Surface.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

namespace {

// The preview area: a gradient of colour bands, as an album thumbnail strip would look.
class TPreview : public TCustomControl {
 public:
  explicit TPreview(TComponent* owner) : TCustomControl(owner) {}

 protected:
  void Paint() override {
    TRect r = ClientRect();
    const TColor bands[] = {static_cast<TColor>(RGB(58, 110, 165)), static_cast<TColor>(RGB(90, 160, 90)),
                            static_cast<TColor>(RGB(220, 170, 60)), static_cast<TColor>(RGB(190, 80, 70))};
    int w = (r.right - r.left) / 4;
    for (int i = 0; i < 4; ++i) {
      Canvas()->Brush()->SetColor(bands[i]);
      Canvas()->FillRect(TRect{r.left + i * w, r.top, i == 3 ? r.right : r.left + (i + 1) * w, r.bottom});
    }
  }
};

template <class T>
T* Add(TCustomForm* form, const char16_t* name, const char16_t* caption, TRect r) {
  auto* c = new T(form);
  c->SetName(name);
  c->SetCaption(caption);
  c->SetBounds(r.left, r.top, r.right - r.left, r.bottom - r.top);
  c->SetParent(form);
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  std::string screenshot;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--screenshot") == 0) screenshot = argv[i + 1];
  qf::present::StartX11Presenter();

  TForm* form = nullptr;
  Application->Initialize();
  Application->Title = u"Demo window";
  Application->CreateForm(form);
  form->SetName(u"frmDemo");
  form->SetCaption(u"Demo window");
  form->SetBounds(80, 80, 480, 320);
  Add<TLabel>(form, u"lblTitle", u"Album: Summer trip", TRect{16, 12, 300, 30});
  auto* preview = Add<TPreview>(form, u"pnlPreview", u"", TRect{16, 36, 448, 220});
  preview->SetAnchors(TAnchors{akLeft, akTop, akRight, akBottom});
  Add<TLabel>(form, u"lblInfo", u"4 photos, 1 song", TRect{16, 232, 300, 250});
  auto* ok = Add<TButton>(form, u"btnOk", u"OK", TRect{280, 252, 355, 277});
  ok->Default = true;
  ok->OnClick = TNotifyEvent(form, 1, [](TObject*) { Application->Terminate(); });
  auto* cancel = Add<TButton>(form, u"btnCancel", u"Cancel", TRect{365, 252, 440, 277});
  cancel->OnClick = TNotifyEvent(form, 2, [](TObject*) { Application->Terminate(); });

  if (!screenshot.empty()) {
    form->Show();
    Application->ProcessMessages();
    bool ok = qf::present::WritePng(qf::present::CaptureWindow(form->Handle()), screenshot);
    delete form;
    qf::present::StopX11Presenter();
    return ok ? 0 : 1;
  }
  Application->Run();
  delete form;
  qf::present::StopX11Presenter();
  return 0;
}
