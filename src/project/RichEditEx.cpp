#include "project/RichEditEx.h"

#include <algorithm>
#include <vector>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"

namespace {

// The '{' branch throws past this depth, so a malformed document cannot grow the group stack
// without end.
constexpr int kMaxGroupDepth = 256;

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Returns -1 for a non-hex character; a \'hh escape with such a digit is dropped as a whole.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Destinations whose content is no text of the document.
bool isSkippedDestination(const std::string& word) {
  // A group opened by one of these words gets skip set, and since nested groups copy their
  // parent's state, everything inside is dropped until that group's closing brace.
  static const char* const kSkipped[] = {"fonttbl", "colortbl", "stylesheet", "info",      "pict",
                                         "header",  "footer",   "listtable",  "themedata", "generator"};
  return std::any_of(std::begin(kSkipped), std::end(kSkipped), [&](const char* s) { return word == s; });
}

struct GroupState {
  bool skip = false;
  int ucSkip = 1;
};

}  // namespace

WideString RtfToPlainText(const AnsiString& rtf) {
  WideString out;
  std::string bytes;  // \'hh bytes waiting for their code page
  // Pending bytes are decoded before any directly emitted character, so the output keeps the order
  // of the input.
  auto flushBytes = [&] {
    if (bytes.empty()) return;
    out += AnsiToWide(bytes, CP_WINDOWS_1252);
    bytes.clear();
  };
  // The base state is never popped, so surplus closing braces are ignored.
  std::vector<GroupState> stack{GroupState{}};
  int pendingSkip = 0;  // characters still to skip after a \u
  const std::size_t n = rtf.size();
  for (std::size_t i = 0; i < n;) {
    const char c = rtf[i];
    GroupState& st = stack.back();
    if (c == '{') {
      if (stack.size() >= kMaxGroupDepth) throw EConvertError("RTF groups nested too deeply");
      // Copied before push_back, which may reallocate the vector that st refers into.
      const GroupState inherited = st;
      stack.push_back(inherited);
      ++i;
      continue;
    }
    if (c == '}') {
      if (stack.size() > 1) stack.pop_back();
      ++i;
      continue;
    }
    // Raw line breaks in RTF are no text; line breaks come only from \par and \line.
    if (c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    if (c != '\\') {
      if (pendingSkip > 0) {
        --pendingSkip;
      } else if (!st.skip) {
        bytes.push_back(c);
      }
      ++i;
      continue;
    }
    // A control word or symbol.
    if (i + 1 >= n) break;
    const char next = rtf[i + 1];
    // A control symbol is a backslash and one non-letter; both are consumed.
    if (!isLetter(next)) {
      i += 2;
      if (next == '\'') {
        const int hi = i < n ? hexValue(rtf[i]) : -1;
        const int lo = i + 1 < n ? hexValue(rtf[i + 1]) : -1;
        i += 2;
        if (hi < 0 || lo < 0) continue;
        if (pendingSkip > 0) {
          --pendingSkip;
        } else if (!st.skip) {
          // For example \'e9 gives 14 * 16 + 9 = 233, decoded later as Windows-1252 'é'.
          bytes.push_back(static_cast<char>(hi * 16 + lo));
        }
      } else if (next == '*') {
        // \* marks an optional destination, so the rest of the current group is skipped.
        st.skip = true;
      } else if (!st.skip && (next == '\\' || next == '{' || next == '}')) {
        bytes.push_back(next);
      } else if (!st.skip && next == '~') {
        flushBytes();
        out += u'\u00A0';
      }
      continue;
    }
    std::size_t j = i + 1;
    std::string word;
    while (j < n && isLetter(rtf[j]) && word.size() < 32) word.push_back(rtf[j++]);
    bool hasParam = false;
    bool negative = false;
    long param = 0;
    if (j < n && rtf[j] == '-') {
      negative = true;
      ++j;
    }
    while (j < n && isDigit(rtf[j])) {
      hasParam = true;
      // The value stops growing once it reaches 1000000, so a long digit run cannot overflow;
      // later digits are consumed and ignored.
      if (param < 1000000) param = param * 10 + (rtf[j] - '0');
      ++j;
    }
    if (negative) param = -param;
    // One space after a control word is its delimiter, not text.
    if (j < n && rtf[j] == ' ') ++j;
    i = j;
    // For {\fonttbl{\f0 Arial;}} the outer group is marked here and the inner group inherits skip,
    // so "Arial;" never reaches the output.
    if (isSkippedDestination(word)) {
      st.skip = true;
      continue;
    }
    if (st.skip) continue;
    if (word == "par" || word == "line") {
      flushBytes();
      out += u"\r\n";
    } else if (word == "tab") {
      flushBytes();
      out += u'\t';
    } else if (word == "uc" && hasParam) {
      st.ucSkip = static_cast<int>(std::clamp(param, 0L, 8L));
    } else if (word == "u" && hasParam) {
      flushBytes();
      out += static_cast<char16_t>(param < 0 ? param + 65536 : param);
      pendingSkip = st.ucSkip;
    }
  }
  flushBytes();
  // A final paragraph mark ends the document rather than adding an empty line.
  if (out.size() >= 2 && out.compare(out.size() - 2, 2, u"\r\n") == 0) out.resize(out.size() - 2);
  return out;
}

AnsiString PlainTextToRtf(const WideString& text) {
  AnsiString out = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil Arial;}}\\uc1\\pard\\f0 ";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\r') {
      // A CR LF pair is one paragraph break; a lone CR or LF is one too.
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      out += "\\par\r\n";
    } else if (c == u'\n') {
      out += "\\par\r\n";
    } else if (c == u'\t') {
      out += "\\tab ";
    } else if (c == u'\\' || c == u'{' || c == u'}') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += "\\u" + std::to_string(static_cast<std::int16_t>(c)) + "?";
    }
  }
  out += "}";
  return out;
}

// ---- TRichEdit -------------------------------------------------------------------------------

void TRichEdit::SetText(const WideString& text) {
  text_ = text;
  // The caret is kept inside the new text and any selection is dropped.
  selStart_ = std::min<int>(selStart_, static_cast<int>(text_.size()));
  selLength_ = 0;
}

void TRichEdit::SetSelStart(int start) {
  selStart_ = std::clamp(start, 0, static_cast<int>(text_.size()));
  selLength_ = 0;
}

void TRichEdit::SetSelLength(int length) {
  // The length is limited to the text after the caret.
  selLength_ = std::clamp(length, 0, static_cast<int>(text_.size()) - selStart_);
}

void TRichEdit::SelectAll() {
  selStart_ = 0;
  selLength_ = static_cast<int>(text_.size());
}

AnsiString TRichEdit::streamOut() {
  if (!selectionOnly_) return PlainTextToRtf(text_);
  return PlainTextToRtf(text_.substr(selStart_, selLength_));
}

void TRichEdit::streamIn(const AnsiString& rtf) {
  const WideString plain = RtfToPlainText(rtf);
  if (!selectionOnly_) {
    SetText(plain);
    return;
  }
  // The selection is replaced and the caret moves after the inserted text: "abcd" with start 1,
  // length 2 and "XYZ" gives "aXYZd", caret 4.
  text_.replace(selStart_, selLength_, plain);
  selStart_ += static_cast<int>(plain.size());
  selLength_ = 0;
}

namespace {

// Sets a flag for the length of a scope and puts the old value back however it ends.
class FlagOverride {
 public:
  // The constructor saves and sets the flag; the destructor restores it, also when an exception
  // leaves the scope.
  FlagOverride(bool& flag, bool value) : flag_(flag), saved_(flag) { flag_ = value; }
  ~FlagOverride() { flag_ = saved_; }
  FlagOverride(const FlagOverride&) = delete;
  FlagOverride& operator=(const FlagOverride&) = delete;

 private:
  bool& flag_;
  bool saved_;
};

}  // namespace

AnsiString TRichEdit::GetRtfText() {
  // The content goes out as RTF whatever the control's mode, which is kept.
  FlagOverride rtf(PlainText, false);
  return streamOut();
}

void TRichEdit::SetRtfText(const AnsiString& rtf) {
  FlagOverride rtfMode(PlainText, false);
  streamIn(rtf);
}

AnsiString TRichEdit::GetRtfSelText() {
  // The overrides nest: selectionOnly_ is set here and PlainText inside GetRtfText, and both are
  // restored in reverse order on return.
  FlagOverride selection(selectionOnly_, true);
  return GetRtfText();
}

void TRichEdit::SetRtfSelText(const AnsiString& rtf) {
  FlagOverride selection(selectionOnly_, true);
  SetRtfText(rtf);
}
