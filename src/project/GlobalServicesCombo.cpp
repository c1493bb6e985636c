// The combo box helpers of the global services. They live apart from the other services
// because the combo box's header and the project model's headers both declare the text
// alignment type, so no source file can include both yet.
#include "platform/rtl/SysUtils.h"
#include "project/GlobalServices.h"
#include "vcl/StdCtrls.h"

void SelectComboItem(const WideString& text, TCustomComboBox* combo) {
  if (!combo || combo->Items()->Count() == 0) return;
  TStrings* items = combo->Items();
  for (int i = 0; i < items->Count(); ++i) {
    if (SameText((*items)[i], text)) {
      combo->SetItemIndex(i);
      return;
    }
  }
  if (combo->ItemIndex() < 0) combo->SetItemIndex(0);
}

void FreeComboItemData(TCustomComboBox* combo) {
  if (!combo) return;
  TStrings* items = combo->Items();
  for (int i = 0; i < items->Count(); ++i) {
    if (auto* data = dynamic_cast<TItemData*>(items->GetObject(i))) {
      items->PutObject(i, nullptr);
      delete data;
    }
  }
}
