// The suite's own XML document object model: reference-counted nodes after the W3C DOM
// Level 1 Core with a few conveniences (child lookup by name, child values, a small XPath
// subset), a fast lenient parser, a writer with three output formats, and the document
// that loads and saves files in the code page its XML declaration names.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/XMLLookupTables.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/UString.h"

class TXMLNode;
class TXMLElement;
class TXMLAttr;
class TXMLCharacterData;
class TXMLText;
class TXMLCDATASection;
class TXMLComment;
class TXMLDocumentType;
class TXMLProcessingInstruction;
class TXMLDocumentFragment;
class TXMLDocument;
class TXMLCustomList;
class TXMLNodeList;
class TXMLNamedNodeMap;
class TXMLParseError;
class TXMLTextStream;

// Intrusive reference count shared by every node, list and record of the DOM. Counts
// change atomically, so a tree built on a worker thread may be handed to another thread.
class TXMLRefObject {
 public:
  TXMLRefObject() = default;
  TXMLRefObject(const TXMLRefObject&) = delete;
  TXMLRefObject& operator=(const TXMLRefObject&) = delete;
  void AddRef() const noexcept { refCount_.fetch_add(1, std::memory_order_relaxed); }
  void Release() const noexcept {
    if (refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  int RefCount() const noexcept { return refCount_.load(std::memory_order_relaxed); }

 protected:
  virtual ~TXMLRefObject() = default;

 private:
  mutable std::atomic<int> refCount_{0};
};

// The interface reference: a counted pointer. `As<T>()` is the interface query (nil when
// the object is not a T).
template <typename T>
class TXMLIntf {
 public:
  TXMLIntf() noexcept = default;
  TXMLIntf(std::nullptr_t) noexcept {}
  TXMLIntf(T* p) noexcept : p_(p) {
    if (p_) p_->AddRef();
  }
  TXMLIntf(const TXMLIntf& o) noexcept : TXMLIntf(o.p_) {}
  TXMLIntf(TXMLIntf&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  TXMLIntf(const TXMLIntf<U>& o) noexcept : TXMLIntf(o.get()) {}
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  TXMLIntf(TXMLIntf<U>&& o) noexcept : p_(o.detach()) {}
  ~TXMLIntf() {
    if (p_) p_->Release();
  }
  TXMLIntf& operator=(TXMLIntf o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }

  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  T* detach() noexcept {
    T* p = p_;
    p_ = nullptr;
    return p;
  }
  template <typename U>
  TXMLIntf<U> As() const noexcept {
    return TXMLIntf<U>(dynamic_cast<U*>(p_));
  }
  friend bool operator==(const TXMLIntf& a, const TXMLIntf& b) noexcept { return a.p_ == b.p_; }
  friend bool operator==(const TXMLIntf& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

 private:
  T* p_ = nullptr;
};

using IXMLNode = TXMLIntf<TXMLNode>;
using IXMLElement = TXMLIntf<TXMLElement>;
using IXMLAttr = TXMLIntf<TXMLAttr>;
using IXMLCharacterData = TXMLIntf<TXMLCharacterData>;
using IXMLText = TXMLIntf<TXMLText>;
using IXMLCDATASection = TXMLIntf<TXMLCDATASection>;
using IXMLComment = TXMLIntf<TXMLComment>;
using IXMLDocumentType = TXMLIntf<TXMLDocumentType>;
using IXMLProcessingInstruction = TXMLIntf<TXMLProcessingInstruction>;
using IXMLDocumentFragment = TXMLIntf<TXMLDocumentFragment>;
using IXMLDocument = TXMLIntf<TXMLDocument>;
using IXMLCustomList = TXMLIntf<TXMLCustomList>;
using IXMLNodeList = TXMLIntf<TXMLNodeList>;
using IXMLNamedNodeMap = TXMLIntf<TXMLNamedNodeMap>;
using IXMLParseError = TXMLIntf<TXMLParseError>;
using IXMLTextStream = TXMLIntf<TXMLTextStream>;
class TXMLNodeListEnumerator;
using IXMLNodeListEnumerator = TXMLIntf<TXMLNodeListEnumerator>;

// Node types (DOM Level 1 numbering).
enum : std::uint8_t {
  ELEMENT_NODE = 1,
  ATTRIBUTE_NODE = 2,
  TEXT_NODE = 3,
  CDATA_SECTION_NODE = 4,
  ENTITY_REFERENCE_NODE = 5,
  ENTITY_NODE = 6,
  PROCESSING_INSTRUCTION_NODE = 7,
  COMMENT_NODE = 8,
  DOCUMENT_NODE = 9,
  DOCUMENT_TYPE_NODE = 10,
  DOCUMENT_FRAGMENT_NODE = 11,
  NOTATION_NODE = 12,
};
// "ELEMENT" ... "NOTATION", indexed by node type 1 to 12.
std::u16string_view XMLNodeTypeName(int nodeType);

// DOM exception codes.
enum : int {
  INDEX_SIZE_ERR = 1,
  DOMSTRING_SIZE_ERR = 2,
  HIERARCHY_REQUEST_ERR = 3,
  WRONG_DOCUMENT_ERR = 4,
  INVALID_CHARACTER_ERR = 5,
  NO_DATA_ALLOWED_ERR = 6,
  NO_MODIFICATION_ALLOWED_ERR = 7,
  NOT_FOUND_ERR = 8,
  NOT_SUPPORTED_ERR = 9,
  INUSE_ATTRIBUTE_ERR = 10,
};

// The DOM's exception: a DOM code and a reason index into XMLErrors; the message is the
// reason formatted with the arguments.
class EXMLException : public Exception {
 public:
  EXMLException(int code, int reason, std::initializer_list<std::u16string_view> args = {});
  // A message of its own (reason 0, "%s").
  explicit EXMLException(WideString message, int code = 0);
  const char* ClassName() const override { return "EXMLException"; }
  int Code() const { return code_; }
  int Reason() const { return reason_; }

 private:
  int code_;
  int reason_;
};

// Output formats of the writer.
enum TXMLOutputFormat : std::uint8_t { xofNone = 0, xofLineBreaks = 1, xofIndented = 2 };

// A registered child node class: makes the node that stands for a child of that name.
using TXMLNodeFactory = TXMLNode* (*)(TXMLDocument* ownerDocument);
struct TNodeClassInfo {
  WideString NodeName;
  TXMLNodeFactory NodeClass = nullptr;
};
using TNodeClassArray = std::vector<TNodeClassInfo>;

// ---------------------------------------------------------------------------------------
// Lists

class TXMLCustomList : public TXMLRefObject {
 public:
  explicit TXMLCustomList(TXMLNode* owner = nullptr) : owner_(owner) {}
  ~TXMLCustomList() override;

  int Count() const { return static_cast<int>(items_.size()); }
  int Length() const { return Count(); }
  IXMLNode Item(int index) const;
  IXMLNode ItemByName(std::u16string_view name) const;
  int Add(const IXMLNode& node);
  int IndexOf(const IXMLNode& node) const;
  void Insert(int index, const IXMLNode& node);
  int Remove(const IXMLNode& node);
  void Delete(int index);
  void Clear();
  IXMLNode FindNode(std::u16string_view name) const;
  int IndexOfName(std::u16string_view name) const;
  int RemoveByName(std::u16string_view name);

  // The enumerator of the interface; range-for works over the list as well.
  IXMLNodeListEnumerator GetEnumerator();
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

  // Internal: direct access for the DOM's own code.
  std::vector<IXMLNode>& Items() { return items_; }
  const std::vector<IXMLNode>& Items() const { return items_; }
  TXMLNode* Owner() const { return owner_; }
  void ClearOwner() { owner_ = nullptr; }

 protected:
  virtual bool IsChildList() const { return false; }
  void checkIndex(int index, int limit) const;
  void attach(TXMLNode* node);
  void detach(TXMLNode* node);

  TXMLNode* owner_;
  std::vector<IXMLNode> items_;
};

// Walks a list from before its first item: MoveNext, then Current.
class TXMLNodeListEnumerator : public TXMLRefObject {
 public:
  explicit TXMLNodeListEnumerator(TXMLCustomList* list) : list_(list) {}
  IXMLNode Current() const { return list_->Item(index_); }
  bool MoveNext() { return ++index_ < list_->Count(); }

 private:
  TXMLIntf<TXMLCustomList> list_;
  int index_ = -1;
};

class TXMLNodeList : public TXMLCustomList {
 public:
  using TXMLCustomList::TXMLCustomList;
  IXMLNode AddNode(const IXMLNode& node);
  void Reset() { cursor_ = 0; }
  IXMLNode NextNode();

 protected:
  bool IsChildList() const override { return owner_ != nullptr; }

 private:
  int cursor_ = 0;
};

class TXMLNamedNodeMap : public TXMLCustomList {
 public:
  using TXMLCustomList::TXMLCustomList;
  IXMLNode GetNamedItem(std::u16string_view name) const { return FindNode(name); }
  IXMLNode SetNamedItem(const IXMLNode& node);
  IXMLNode RemoveNamedItem(std::u16string_view name);
};

// ---------------------------------------------------------------------------------------
// Nodes

class TXMLNode : public TXMLRefObject {
 public:
  TXMLNode(TXMLDocument* ownerDocument, std::uint8_t nodeType, WideString nodeName = {},
           WideString nodeValue = {});
  ~TXMLNode() override;

  IXMLNamedNodeMap Attributes();
  IXMLNodeList ChildNodes();
  IXMLNode FirstChild();
  IXMLNode LastChild();
  IXMLNode NextSibling();
  IXMLNode PreviousSibling();
  const WideString& NodeName() const;
  std::uint8_t NodeType() const;
  virtual IXMLDocument OwnerDocument() const;
  IXMLNode ParentNode() const { return IXMLNode(parent_); }
  virtual WideString NodeValue() const;
  virtual void SetNodeValue(const WideString& value);
  void SetParentNode(const IXMLNode& parent) { parent_ = parent.get(); }

  IXMLNode InsertBefore(const IXMLNode& newChild, const IXMLNode& refChild);
  IXMLNode ReplaceChild(const IXMLNode& newChild, const IXMLNode& oldChild);
  IXMLNode RemoveChild(const IXMLNode& oldChild);
  IXMLNode AppendChild(const IXMLNode& newChild);
  bool HasChildNodes() const { return childCount() > 0; }
  bool IsTextElement() const;
  IXMLNode CloneNode(bool deep);
  IXMLNode CloneNode(TXMLDocument* document, bool deep);

  WideString GetAttribute(std::u16string_view name) const;
  void SetAttribute(std::u16string_view name, const WideString& value);
  void RemoveAttribute(std::u16string_view name);
  IXMLAttr GetAttributeNode(std::u16string_view name) const;
  void SetAttributeNode(const IXMLAttr& attr);
  void RemoveAttributeNode(const IXMLAttr& attr);
  virtual IXMLNodeList GetElementsByTagName(std::u16string_view name);

  virtual WideString Text() const;
  virtual void SetText(const WideString& text);
  WideString XML();
  void WriteToStream(TXMLTextStream& stream);
  bool IsEmpty() const { return childCount() == 0 && attrCount() == 0; }
  IXMLNode InnerNode() const { return innerNode_; }
  IXMLNode SelectSingleNode(std::u16string_view expression);
  IXMLNodeList SelectNodes(std::u16string_view expression);
  WideString ChildValue(std::u16string_view name);
  void SetChildValue(std::u16string_view name, const WideString& value);
  IXMLNode AddChild(std::u16string_view name);
  IXMLNode EnsureChild(std::u16string_view name);
  IXMLAttr EnsureAttributeNode(std::u16string_view name, const WideString& value = {});

  // The internal interface.
  void ClearOwnerDocument();
  void ClearParentNode() { parent_ = nullptr; }
  void RegisterChildNode(const WideString& name, TXMLNodeFactory nodeClass);
  void RegisterChildNodes(const std::vector<WideString>& names, const std::vector<TXMLNodeFactory>& classes);
  void SetNodeTag(std::int32_t tag) { tag_ = tag; }

  // Writes this node and its subtree; reads this node's own syntax (the parser).
  virtual void WriteMarkup(TXMLTextStream& stream);

  // The owner document as a plain link (nil for free nodes; a document links itself).
  TXMLDocument* OwnerDocumentLink() const { return ownerDocument_; }
  TXMLNode* ParentLink() const { return parent_; }
  // Fast child access without touching the list objects.
  int childCount() const { return childNodes_ ? childNodes_->Count() : 0; }
  int attrCount() const { return attributes_ ? attributes_->Count() : 0; }
  TXMLNode* childAt(int i) const { return childNodes_->Items()[i].get(); }
  TXMLNamedNodeMap& attributeMap();
  TXMLNodeList& childList();
  WideString& storedName() { return nodeName_; }
  WideString& storedValue() { return nodeValue_; }

 protected:
  virtual IXMLNode makeCopy(TXMLDocument* document) const;
  void writeChildren(TXMLTextStream& stream);
  void checkInsertable(TXMLNode* newChild) const;
  bool ownerPreservesWhiteSpace() const;

  IXMLNode innerNode_;
  TXMLDocument* ownerDocument_;
  std::uint8_t nodeType_;
  IXMLNamedNodeMap attributes_;
  IXMLNodeList childNodes_;
  TXMLNode* parent_ = nullptr;
  WideString nodeName_;
  WideString nodeValue_;
  TNodeClassArray childNodeClasses_;
  std::int32_t tag_ = 0;
  bool childListStale_ = false;

  friend class TXMLCustomList;
  friend class TXMLDocument;
  friend class XMLParser;
};

class TXMLElement : public TXMLNode {
 public:
  explicit TXMLElement(TXMLDocument* ownerDocument, WideString name = {})
      : TXMLNode(ownerDocument, ELEMENT_NODE, std::move(name)) {}
  void SetNodeName(const WideString& name) { nodeName_ = name; }
  void WriteMarkup(TXMLTextStream& stream) override;
};

class TXMLAttr : public TXMLNode {
 public:
  explicit TXMLAttr(TXMLDocument* ownerDocument, WideString name = {})
      : TXMLNode(ownerDocument, ATTRIBUTE_NODE, std::move(name)) {}
  const WideString& Name() const { return NodeName(); }
  bool Specified() const { return specified_; }
  const WideString& Value() const { return nodeValue_; }
  void SetValue(const WideString& value) { SetNodeValue(value); }
  void SetNodeValue(const WideString& value) override { nodeValue_ = value; }
  WideString Text() const override { return nodeValue_; }
  void WriteMarkup(TXMLTextStream& stream) override;

 private:
  bool specified_ = true;
};

class TXMLProcessingInstruction : public TXMLNode {
 public:
  TXMLProcessingInstruction(TXMLDocument* ownerDocument, WideString target, WideString data)
      : TXMLNode(ownerDocument, PROCESSING_INSTRUCTION_NODE, std::move(target)), data_(std::move(data)) {}
  const WideString& Data() const { return data_; }
  const WideString& Target() const { return nodeName_; }
  WideString NodeValue() const override { return data_; }
  void SetNodeValue(const WideString& value) override { data_ = value; }
  void WriteMarkup(TXMLTextStream& stream) override;

 private:
  WideString data_;
  friend class XMLParser;
};

class TXMLDocumentFragment : public TXMLNode {
 public:
  explicit TXMLDocumentFragment(TXMLDocument* ownerDocument)
      : TXMLNode(ownerDocument, DOCUMENT_FRAGMENT_NODE, u"#document-fragment") {}
};

class TXMLCharacterData : public TXMLNode {
 public:
  TXMLCharacterData(TXMLDocument* ownerDocument, std::uint8_t type, WideString name, WideString data)
      : TXMLNode(ownerDocument, type, std::move(name), std::move(data)) {}
  const WideString& Data() const { return nodeValue_; }
  int Length() const { return static_cast<int>(nodeValue_.size()); }
  virtual void SetData(const WideString& data) { nodeValue_ = data; }
  void SetNodeValue(const WideString& value) override;
  void WriteMarkup(TXMLTextStream& stream) override;
  WideString SubstringData(int offset, int count);
  void AppendData(const WideString& data);
  void InsertData(int offset, const WideString& data);
  void DeleteData(int offset, int count);
  void ReplaceData(int offset, int count, const WideString& data);
};

class TXMLText : public TXMLCharacterData {
 public:
  explicit TXMLText(TXMLDocument* ownerDocument, const WideString& data = {});
  IXMLText SplitText(int offset);

 protected:
  TXMLText(TXMLDocument* ownerDocument, std::uint8_t type, WideString name, WideString data)
      : TXMLCharacterData(ownerDocument, type, std::move(name), std::move(data)) {}
};

class TXMLComment : public TXMLCharacterData {
 public:
  explicit TXMLComment(TXMLDocument* ownerDocument, const WideString& data = {});
  void WriteMarkup(TXMLTextStream& stream) override;
};

class TXMLCDATASection : public TXMLText {
 public:
  explicit TXMLCDATASection(TXMLDocument* ownerDocument, const WideString& data = {});
  void SetNodeValue(const WideString& value) override;
  void SetData(const WideString& data) override { SetNodeValue(data); }
  void WriteMarkup(TXMLTextStream& stream) override;
};

class TXMLDocumentType : public TXMLText {
 public:
  explicit TXMLDocumentType(TXMLDocument* ownerDocument, const WideString& data = {});
  void WriteMarkup(TXMLTextStream& stream) override;
};

// ---------------------------------------------------------------------------------------
// Text stream: UTF-16 characters over bytes in a code page, with one character of
// push-back and line counting for the parser, and line breaks and indentation for the
// writer. Reading works on bytes held in memory; writing collects the encoded bytes.

// What the writer does with a character the output code page cannot hold.
enum class TXMLUnencodable : std::uint8_t {
  CharRef,  // write a numeric character reference (text and attribute values)
  Raise,    // names, comments, processing instructions: raise reason 130
};

class TXMLCodec;

class TXMLTextStream : public TXMLRefObject {
 public:
  enum TMode : std::uint8_t { tsmRead = 0, tsmWrite = 1 };
  // Reading: the bytes must outlive the stream. A byte-order mark decides the encoding and
  // is skipped; without one the bytes are read in `codePage`.
  TXMLTextStream(std::string_view bytes, int codePage);
  // Reading UTF-16 text handed over directly (no byte-order mark needed).
  explicit TXMLTextStream(std::u16string_view text);
  // Writing: the byte-order mark of the code page is written first.
  explicit TXMLTextStream(int codePage);
  ~TXMLTextStream() override;

  int CurrentCodePage() const { return codePage_; }
  void SetCodePage(int codePage);
  // Writing: the code page of the bytes written from now on, as a reader switches at an
  // "xml" instruction; nothing changes once a byte-order mark fixed the code page.
  void SwitchOutputCodePage(int codePage);
  TXMLOutputFormat OutputFormat() const { return outputFormat_; }
  void SetOutputFormat(TXMLOutputFormat format) { outputFormat_ = format; }
  void IncIndent();
  void DecIndent();
  void WriteIndent(bool force);

  void UndoRead() { undoPending_ = true; }
  bool ReadChar(char16_t& c) {
    if (undoPending_) return rereadChar(c);
    if (cur_ == end_ && !refill()) return false;
    c = *cur_++;
    delivered(c);
    return true;
  }
  bool ReadText(int count, WideString& text);
  void AppendToBuffer(char16_t c) { buffer_.push_back(c); }
  WideString TakeBuffer();
  // Ends the buffer's text like TakeBuffer, for a caller that does not keep it.
  void DropBuffer();
  int BufferLength() const { return static_cast<int>(buffer_.size()); }
  void ClearBuffer() { buffer_.clear(); }
  void WriteString(std::u16string_view text, TXMLUnencodable mode = TXMLUnencodable::Raise);

  // Used after a failed parse.
  std::int64_t Position();
  const WideString& PreviousBuffer() const { return previousBuffer_; }
  WideString CurrentLineText();
  int Line() const { return line_; }
  int LinePosition() const { return linePosition_; }
  char16_t PreviousChar() const { return previousChar_; }
  // The stream read its encoding from a byte-order mark or was handed UTF-16 text: an
  // encoding declaration then no longer changes how the rest is read.
  bool EncodingFixed() const { return encodingFixed_; }
  // Whether the current code page reads 8-bit units (a declared UTF-16 cannot apply).
  bool ReadsBytes() const;

  // Writing: the encoded bytes so far (byte-order mark included).
  const std::string& Bytes();
  // Writing: whether the output code page can hold this code point.
  bool CanEncode(char32_t c);

  // Parser fast paths: the undecoded window and a way to consume from it.
  const char16_t* Cursor() const { return cur_; }
  const char16_t* WindowEnd() const { return end_; }
  bool UndoPending() const { return undoPending_; }
  bool Refill() { return refill(); }
  // Consumes [cur, to) which holds no LF: counts the characters and keeps the last one.
  void Consume(const char16_t* to) {
    if (to == cur_) return;
    linePosition_ += static_cast<int>(to - cur_);
    previousChar_ = to[-1];
    canUndo_ = true;
    cur_ = to;
  }
  std::u16string& Buffer() { return buffer_; }

 private:
  bool rereadChar(char16_t& c);
  void delivered(char16_t c) {
    previousChar_ = c;
    canUndo_ = true;
    ++linePosition_;
    if (c == u'\n') newLine();
  }
  void newLine();
  bool refill();
  std::size_t byteOffsetOfCursor(const char16_t* at);
  void startReading(int codePage);
  void flushPending();

  TMode mode_;
  int codePage_ = 65001;
  std::unique_ptr<TXMLCodec> codec_;
  bool encodingFixed_ = false;

  // Reading.
  std::string_view bytes_;
  std::size_t bytesDone_ = 0;        // bytes decoded into windows so far
  std::size_t windowByteStart_ = 0;  // byte offset of the window's first unit
  std::int64_t windowUnitBase_ = 0;  // units delivered before the window
  std::int64_t byteBias_ = 0;        // bytes before `bytes_` in the original stream
  std::u16string window_;
  const char16_t* cur_ = nullptr;
  const char16_t* end_ = nullptr;
  std::u16string_view directText_;  // UTF-16 handed over as text: the window itself
  char16_t previousChar_ = 0;
  bool undoPending_ = false;
  bool canUndo_ = false;
  int line_ = 0;
  int linePosition_ = 0;
  std::int64_t lineStartUnit_ = 0;
  std::int64_t lineStartByte_ = -1;  // known once the line's window is left
  std::u16string buffer_;
  WideString previousBuffer_;

  // Writing.
  std::int32_t indentLevel_ = -1;
  TXMLOutputFormat outputFormat_ = xofNone;
  std::u16string pending_;  // accepted text not yet encoded
  std::string out_;
};

// ---------------------------------------------------------------------------------------
// XPath subset

enum TXPathPredicateKind : std::uint8_t {
  pkEquals = 0,
  pkNotEquals = 1,
  pkHasAttribute = 2,
  pkNoAttribute = 3,
  pkSelectAttribute = 4,
  pkPosition = 5,
};

struct TXPathPredicate {
  WideString AttributeName;
  WideString Value;
  TXPathPredicateKind Kind = pkEquals;
};

struct TXPathMatch {
  std::vector<TXPathPredicate> Tests;
  WideString ElementName;
  bool Descendant = false;
};

class TXPathLite {
 public:
  explicit TXPathLite(std::u16string_view expression);
  IXMLNodeList Evaluate(TXMLNode* startNode, bool firstOnly) const;
  const std::vector<TXPathMatch>& Steps() const { return steps_; }

 private:
  void ParseExpression(std::u16string_view expression);
  static TXPathMatch ParseStep(std::u16string_view step);
  void EvaluateStep(const TXPathMatch& step, std::size_t index, TXMLNode* node, bool firstOnly,
                    std::vector<IXMLNode>& matches) const;
  static void FindDescendants(TXMLNode* node, const WideString& name, bool firstOnly,
                              std::vector<IXMLNode>& out);

  std::vector<TXPathMatch> steps_;
};

// ---------------------------------------------------------------------------------------
// Document

class TXMLParseError : public TXMLRefObject {
 public:
  int ErrorCode() const { return errorCode_; }
  int FilePos() const { return filePos_; }
  int Line() const { return line_; }
  int LinePos() const { return linePos_; }
  const WideString& Reason() const { return reason_; }
  const WideString& SrcText() const { return srcText_; }
  const WideString& URL() const { return url_; }
  void Reset() { *this = TXMLParseError(); }

 private:
  TXMLParseError& operator=(const TXMLParseError& o) {
    errorCode_ = o.errorCode_;
    filePos_ = o.filePos_;
    line_ = o.line_;
    linePos_ = o.linePos_;
    reason_ = o.reason_;
    srcText_ = o.srcText_;
    url_ = o.url_;
    return *this;
  }
  int errorCode_ = 0;
  int filePos_ = 0;
  int line_ = 0;
  int linePos_ = 0;
  WideString reason_;
  WideString srcText_;
  WideString url_;
  friend class TXMLDocument;
};

class TXMLDocument : public TXMLNode {
 public:
  TXMLDocument();
  ~TXMLDocument() override;
  static IXMLDocument Create() { return IXMLDocument(new TXMLDocument()); }
  static IXMLDocument CreateWithRoot(const WideString& rootName);

  IXMLDocumentType DocType() const { return docType_; }
  // The first element child; nil when there is none.
  IXMLElement GetDocumentElement() const;
  void SetDocumentElement(const IXMLElement& element);
  bool PreserveWhiteSpace() const { return preserveWhiteSpace_; }
  void SetPreserveWhiteSpace(bool value) { preserveWhiteSpace_ = value; }

  virtual IXMLAttr CreateAttribute(const WideString& name);
  virtual IXMLCDATASection CreateCDATASection(const WideString& data);
  virtual IXMLComment CreateComment(const WideString& data);
  virtual IXMLDocumentType CreateDocType(const WideString& data);
  virtual IXMLDocumentFragment CreateDocumentFragment();
  virtual IXMLElement CreateElement(const WideString& name);
  IXMLNode CreateEntityReference(const WideString& name);
  virtual IXMLProcessingInstruction CreateProcessingInstruction(const WideString& target,
                                                                const WideString& data);
  virtual IXMLText CreateTextNode(const WideString& data);

  // Loading answers false after a parse error and keeps the nodes read so far.
  bool LoadFromFile(const WideString& fileName);
  bool LoadXML(std::u16string_view text);
  // Reads bytes (the content of a stream): UTF-8 unless a byte-order mark says otherwise.
  bool loadFromBytes(std::string_view bytes);
  // Saving replaces the file only once the whole document was written beside it.
  void SaveToFile(const WideString& fileName, TXMLOutputFormat format = xofIndented,
                  int defaultCodePage = 65001);
  // The bytes SaveToStream writes: byte-order mark and text in the declared code page.
  std::string saveToBytes(TXMLOutputFormat format = xofIndented, int defaultCodePage = 65001);

  IXMLNode GetDocBinding(const WideString& name, TXMLNodeFactory nodeClass);
  IXMLParseError ParseError() const { return parseError_; }
  bool ParseFailed() const { return parseError_->ErrorCode() != 0 || parseFailed_; }

  WideString Version() const { return declarationItem(u"version"); }
  WideString Encoding() const { return declarationItem(u"encoding"); }
  WideString Standalone() const { return declarationItem(u"standalone"); }
  void SetVersion(const WideString& value) { setDeclarationItem(0, value); }
  void SetEncoding(const WideString& value) { setDeclarationItem(1, value); }
  void SetStandalone(const WideString& value) { setDeclarationItem(2, value); }

  IXMLDocument OwnerDocument() const override { return nullptr; }
  WideString Text() const override;
  IXMLNodeList GetElementsByTagName(std::u16string_view name) override;
  void WriteMarkup(TXMLTextStream& stream) override;
  const WideString& URL() const { return url_; }

 protected:
  IXMLNode makeCopy(TXMLDocument* document) const override;

 private:
  bool loadFrom(TXMLTextStream& stream);
  void fillParseError(const EXMLException& e, TXMLTextStream& stream);
  IXMLProcessingInstruction declaration() const;
  WideString declarationItem(std::u16string_view name) const;
  void setDeclarationItem(int item, const WideString& value);
  void setDocType(const IXMLDocumentType& docType) { docType_ = docType; }

  IXMLDocumentType docType_;
  TXMLIntf<TXMLParseError> parseError_;
  bool preserveWhiteSpace_ = true;
  bool parseFailed_ = false;
  WideString url_;
  friend class XMLParser;
};

// ---------------------------------------------------------------------------------------
// Free functions

IXMLDocument NewXMLDocument();
IXMLDocument LoadXMLFromString(std::u16string_view text);
IXMLDocument LoadXMLFromAnsiString(std::string_view data);
// Nil when the file does not exist.
IXMLDocument LoadXMLFromFile(const WideString& fileName);
bool SaveXMLToFile(const IXMLDocument& document, const WideString& fileName);

// "&quot;", "&amp;", "&lt;", "&gt;" and, when asked, "&apos;"; a line break (CR LF, a lone
// CR or a lone LF) becomes "&#10;".
WideString XMLEscapeText(std::u16string_view text, bool escapeApostrophes);
// CR LF and a lone CR become LF.
WideString NormalizeLineBreaks(std::u16string_view text);
// Every LF becomes CR LF.
WideString ExpandLineBreaks(std::u16string_view text);
WideString TrimXMLWhiteSpace(std::u16string_view text);
// The code page an XML declaration's data names, or none.
std::optional<int> EncodingFromDeclaration(std::u16string_view declarationData);

// Deepest element nesting the parser accepts; deeper input is a parse error.
constexpr int XMLMaxNestingDepth = 4096;
