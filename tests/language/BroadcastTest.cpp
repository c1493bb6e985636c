/*
 * Checks how TLanguageMgr::TranslateForm reaches a form and its controls through their window
 * procedures. The fixture loads a one-form language file with widths, then builds a form holding a
 * box with btnOK inside it and btnNo directly on the form. watch wraps a control's WindowProc to
 * log chosen messages and, when asked, to answer one with a result of 1 instead of passing it on.
 */
#include <gtest/gtest.h>

#include "foundation/MultiLang.h"
#include "platform/TempDir.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

namespace {

class LanguageBroadcast : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp.Write("English.xml",
              "<LanguageResource name='SUITE' LangID='1033'><Forms><frmMain Width='320'>"
              "<btnOK Width='81'/><btnNo Width='82'/></frmMain></Forms></LanguageResource>");
    mgr.LoadLanguages(tmp.W("English.xml"));
    ASSERT_TRUE(mgr.SelectLanguage(u"SUITE"));
    form = new TForm(Application);
    form->SetName(u"frmMain");
    box = new TCustomControl(form);
    box->SetName(u"boxMain");
    box->SetParent(form);
    ok = new TButton(form);
    ok->SetName(u"btnOK");
    ok->SetParent(box);
    no = new TButton(form);
    no->SetName(u"btnNo");
    no->SetParent(form);
  }
  void TearDown() override {
    // Unhooks the watchers first, because their lambdas capture the fixture and would otherwise
    // run while the forms are deleted.
    for (TControl* c : std::initializer_list<TControl*>{form, box, ok, no}) c->WindowProc = nullptr;
    while (Screen->FormCount() > 0) delete Screen->Forms(0);
  }
  // Logs 1124, 1125 and 46056; answer decides a nonzero result.
  void watch(TControl* control, const std::function<bool(TMessage&)>& answer) {
    auto prev = control->WindowProc;
    // prev is captured when the procedure is wrapped, so an unanswered message continues to the
    // control's earlier procedure.
    control->WindowProc = [this, control, prev, answer](TMessage& m) {
      if (m.Msg == WM_LANGUAGECHANGED || m.Msg == WM_TRANSLATEOBJECT || m.Msg == 46056)
        log.push_back(WideToUTF8(control->Name()) + ":" + std::to_string(m.Msg));
      if (answer && answer(m)) {
        m.Result = 1;
        return;
      }
      prev(m);
    };
  }

  TempDir tmp;
  TLanguageMgr mgr;
  TForm* form;
  TCustomControl* box;
  TButton* ok;
  TButton* no;
  std::vector<std::string> log;
};

}  // namespace

TEST_F(LanguageBroadcast, ChangedLanguageReachesEveryControl) {
  watch(form, nullptr);
  watch(box, nullptr);
  watch(ok, [](TMessage& m) { return m.Msg == WM_LANGUAGECHANGED; });
  watch(no, nullptr);
  ASSERT_TRUE(mgr.TranslateForm(form));
  EXPECT_EQ(ok->Width(), 81);
  std::vector<std::string> broadcast;
  // Drops the 1125 entries, leaving only the broadcast ones.
  for (const auto& e : log)
    if (e.find(":1125") == std::string::npos) broadcast.push_back(e);
  // The form gets no skin change; a control that handles 1124 gets none either.
  EXPECT_EQ(broadcast, (std::vector<std::string>{"frmMain:1124", "boxMain:1124", "boxMain:46056",
                                                 "btnOK:1124", "btnNo:1124", "btnNo:46056"}));
}

TEST_F(LanguageBroadcast, AFormThatTranslatesAnObjectItselfSkipsIt) {
  watch(form, [this](TMessage& m) {
    // The form claims the translate-object request for ok alone. ok therefore keeps its width
    // while the other controls take theirs from the file.
    return m.Msg == WM_TRANSLATEOBJECT && reinterpret_cast<TObject*>(m.WParam) == ok;
  });
  ASSERT_TRUE(mgr.TranslateForm(form));
  EXPECT_NE(ok->Width(), 81);
  EXPECT_EQ(no->Width(), 82);
  EXPECT_EQ(form->Width(), 320);
}
