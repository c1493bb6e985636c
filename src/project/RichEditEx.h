// A rich edit control that exchanges its content, or just its selection, as RTF text.
// The project model uses it without a window to turn the rich-text photo descriptions of
// older project files into plain text, so it keeps its own text model: the plain text
// with a selection, read from and written to RTF by a small reader and writer.
#pragma once

#include <string>

#include "platform/rtl/UString.h"
#include "vcl/System.h"

class TRichEdit : public TObject {
 public:
  TRichEdit() = default;

  // The content as plain text; lines separated by CR LF.
  const WideString& Text() const { return text_; }
  void SetText(const WideString& text);
  int SelStart() const { return selStart_; }
  int SelLength() const { return selLength_; }
  void SetSelStart(int start);
  void SetSelLength(int length);
  void SelectAll();
  bool PlainText = false;

  // The whole content as RTF, and replacing it from RTF (plain text mode or not).
  AnsiString GetRtfText();
  void SetRtfText(const AnsiString& rtf);
  // Only the selection as RTF; writing replaces the selection (inserts at the caret when
  // nothing is selected).
  AnsiString GetRtfSelText();
  void SetRtfSelText(const AnsiString& rtf);

 private:
  AnsiString streamOut();
  void streamIn(const AnsiString& rtf);
  WideString text_;
  int selStart_ = 0;
  int selLength_ = 0;
  bool selectionOnly_ = false;  // set while a selection transfer runs
};

// The plain text of an RTF document (groups that are no text, such as font tables and
// pictures, are skipped; nesting and lengths are bounded).
WideString RtfToPlainText(const AnsiString& rtf);
// A minimal RTF document holding text.
AnsiString PlainTextToRtf(const WideString& text);
