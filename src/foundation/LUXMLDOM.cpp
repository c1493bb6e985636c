#include "foundation/LUXMLDOM.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <unordered_map>

#include "platform/kernel/FileApi.h"
#include "platform/kernel/Paths.h"
#include "platform/rtl/CodePage.h"

namespace {

char16_t asciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

bool sameTextASCII(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

bool startsWithTextASCII(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && sameTextASCII(text.substr(0, prefix.size()), prefix);
}

WideString decimalText(std::int64_t v) {
  std::string s = std::to_string(v);
  return WideString(s.begin(), s.end());
}

// Fills "%s" and "%d" placeholders in order with the arguments.
WideString formatReason(std::u16string_view reason, std::initializer_list<std::u16string_view> args) {
  WideString out;
  auto arg = args.begin();
  for (std::size_t i = 0; i < reason.size(); ++i) {
    if (reason[i] == u'%' && i + 1 < reason.size() && (reason[i + 1] == u's' || reason[i + 1] == u'd')) {
      if (arg != args.end()) out += *arg++;
      ++i;
    } else {
      out += reason[i];
    }
  }
  return out;
}

// The class library's "not yet implemented" assertion for DOM operations the suite
// never needed.
[[noreturn]] void notSupported(const char* operation) {
  throw EAssertionFailed(std::string("NYI - ") + operation);
}

[[noreturn]] void listIndexError(int index) {
  throw EListError(u"List index out of bounds (" + decimalText(index) + u")");
}

void appendCodePoint(std::u16string& out, char32_t cp) {
  if (cp > 0xFFFF) {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  } else {
    out += static_cast<char16_t>(cp);
  }
}

}  // namespace

std::u16string_view XMLNodeTypeName(int nodeType) {
  static constexpr std::u16string_view kNames[] = {u"ELEMENT",
                                                   u"ATTRIBUTE",
                                                   u"TEXT",
                                                   u"CDATA_SECTION",
                                                   u"ENTITY_REFERENCE",
                                                   u"ENTITY_NODE",
                                                   u"PROCESSING_INSTRUCTION",
                                                   u"COMMENT",
                                                   u"DOCUMENT",
                                                   u"DOCUMENT_TYPE",
                                                   u"DOCUMENT_FRAGMENT",
                                                   u"NOTATION"};
  if (nodeType < 1 || nodeType > 12) return {};
  return kNames[nodeType - 1];
}

EXMLException::EXMLException(int code, int reason, std::initializer_list<std::u16string_view> args)
    : Exception(formatReason(reason >= 0 && reason < XMLErrorCount ? XMLErrors[reason].Reason : u"%s", args)),
      code_(code),
      reason_(reason) {}

EXMLException::EXMLException(WideString message, int code)
    : Exception(std::move(message)), code_(code), reason_(xeCustom) {}

// ---------------------------------------------------------------------------------------
// Text helpers

WideString XMLEscapeText(std::u16string_view text, bool escapeApostrophes) {
  WideString out;
  out.reserve(text.size() + text.size() / 10);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    switch (c) {
      case u'\r':
        // CR LF is one line break; every other CR or LF is a break of its own, so two
        // line breaks in a row survive a round trip.
        if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        out += u"&#10;";
        break;
      case u'\n':
        out += u"&#10;";
        break;
      case u'"':
        out += u"&quot;";
        break;
      case u'&':
        out += u"&amp;";
        break;
      case u'<':
        out += u"&lt;";
        break;
      case u'>':
        out += u"&gt;";
        break;
      case u'\'':
        if (escapeApostrophes) {
          out += u"&apos;";
          break;
        }
        [[fallthrough]];
      default:
        out += c;
    }
  }
  return out;
}

WideString NormalizeLineBreaks(std::u16string_view text) {
  if (text.find(u'\r') == std::u16string_view::npos) return WideString(text);
  WideString out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r') {
      out += u'\n';
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

WideString ExpandLineBreaks(std::u16string_view text) {
  if (text.find(u'\n') == std::u16string_view::npos) return WideString(text);
  WideString out;
  out.reserve(text.size() + 16);
  for (char16_t c : text) {
    if (c == u'\n') out += u'\r';
    out += c;
  }
  return out;
}

// The same trim on a text already owned: no second copy of it is made.
static void trimXMLWhiteSpaceInPlace(WideString& text) {
  std::size_t e = text.size();
  while (e > 0 && IsXMLWhiteSpace(text[e - 1])) --e;
  text.resize(e);
  std::size_t b = 0;
  while (b < e && IsXMLWhiteSpace(text[b])) ++b;
  text.erase(0, b);
}

WideString TrimXMLWhiteSpace(std::u16string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && IsXMLWhiteSpace(text[b])) ++b;
  while (e > b && IsXMLWhiteSpace(text[e - 1])) --e;
  return WideString(text.substr(b, e - b));
}

std::optional<int> EncodingFromDeclaration(std::u16string_view declarationData) {
  WideString lower(declarationData);
  for (char16_t& c : lower) c = asciiLower(c);
  // Blanks around "=" are allowed, as in any attribute: a declaration written that way
  // must not leave the rest of its file decoded in the wrong code page.
  std::size_t q = WideString::npos;
  for (std::size_t at = lower.find(u"encoding"); at != WideString::npos;
       at = lower.find(u"encoding", at + 1)) {
    q = at + 8;
    while (q < lower.size() && IsXMLWhiteSpace(lower[q])) ++q;
    if (q < lower.size() && lower[q] == u'=') break;
    q = WideString::npos;
  }
  if (q == WideString::npos) return std::nullopt;
  ++q;
  while (q < lower.size() && IsXMLWhiteSpace(lower[q])) ++q;
  if (q >= lower.size() || (lower[q] != u'"' && lower[q] != u'\'')) return std::nullopt;
  std::size_t end = lower.find(lower[q], q + 1);
  if (end == WideString::npos) return std::nullopt;
  return CodePageFromEncoding(std::u16string_view(lower).substr(q + 1, end - q - 1));
}

// ---------------------------------------------------------------------------------------
// Lists

TXMLCustomList::~TXMLCustomList() = default;

void TXMLCustomList::checkIndex(int index, int limit) const {
  if (index < 0 || index >= limit) listIndexError(index);
}

IXMLNode TXMLCustomList::Item(int index) const {
  checkIndex(index, Count());
  return items_[index];
}

IXMLNode TXMLCustomList::ItemByName(std::u16string_view name) const {
  IXMLNode node = FindNode(name);
  if (!node) throw EXMLException(u"Node \"" + WideString(name) + u"\" not found");
  return node;
}

// A child list places the node under its owner (the same checks as AppendChild); an
// attribute map or a result list only holds it.
void TXMLCustomList::attach(TXMLNode* node) {
  if (!IsChildList() || !node) return;
  owner_->checkInsertable(node);
  node->parent_ = owner_;
}

// A node taken out of its parent's child list forgets that parent, so its parent link
// never outlives the parent. A node that sits in the list twice keeps it.
void TXMLCustomList::detach(TXMLNode* node) {
  if (!IsChildList() || !node || node->parent_ != owner_) return;
  for (const IXMLNode& item : items_) {
    if (item.get() == node) return;
  }
  node->parent_ = nullptr;
}

// A nil item would break every walk of the tree: lists never hold one.
int TXMLCustomList::Add(const IXMLNode& node) {
  if (!node) return -1;
  attach(node.get());
  items_.push_back(node);
  return Count() - 1;
}

int TXMLCustomList::IndexOf(const IXMLNode& node) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i] == node) return static_cast<int>(i);
  }
  return -1;
}

void TXMLCustomList::Insert(int index, const IXMLNode& node) {
  if (index < 0 || index > Count()) listIndexError(index);
  if (!node) return;
  attach(node.get());
  items_.insert(items_.begin() + index, node);
}

int TXMLCustomList::Remove(const IXMLNode& node) {
  int index = IndexOf(node);
  if (index >= 0) Delete(index);
  return index;
}

void TXMLCustomList::Delete(int index) {
  checkIndex(index, Count());
  IXMLNode node = std::move(items_[index]);
  items_.erase(items_.begin() + index);
  detach(node.get());
}

void TXMLCustomList::Clear() {
  std::vector<IXMLNode> old;
  old.swap(items_);
  if (IsChildList()) {
    for (const IXMLNode& n : old) {
      if (n && n->parent_ == owner_) n->parent_ = nullptr;
    }
  }
  // Released last first, as the class library frees list items.
  while (!old.empty()) old.pop_back();
}

IXMLNode TXMLCustomList::FindNode(std::u16string_view name) const {
  int index = IndexOfName(name);
  return index >= 0 ? items_[index] : IXMLNode();
}

int TXMLCustomList::IndexOfName(std::u16string_view name) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i] && sameTextASCII(items_[i]->NodeName(), name)) return static_cast<int>(i);
  }
  return -1;
}

int TXMLCustomList::RemoveByName(std::u16string_view name) {
  int index = IndexOfName(name);
  if (index >= 0) Delete(index);
  return index;
}

IXMLNodeListEnumerator TXMLCustomList::GetEnumerator() {
  return IXMLNodeListEnumerator(new TXMLNodeListEnumerator(this));
}

IXMLNode TXMLNodeList::AddNode(const IXMLNode& node) {
  Add(node);
  return node;
}

IXMLNode TXMLNodeList::NextNode() {
  if (cursor_ >= Count()) return nullptr;
  return items_[cursor_++];
}

IXMLNode TXMLNamedNodeMap::SetNamedItem(const IXMLNode& node) {
  if (!node) return nullptr;
  int index = IndexOfName(node->NodeName());
  if (index >= 0) {
    items_[index] = node;
  } else {
    items_.push_back(node);
  }
  return node;
}

IXMLNode TXMLNamedNodeMap::RemoveNamedItem(std::u16string_view name) {
  int index = IndexOfName(name);
  if (index < 0) return nullptr;
  IXMLNode node = items_[index];
  Delete(index);
  return node;
}

// ---------------------------------------------------------------------------------------
// Nodes

TXMLNode::TXMLNode(TXMLDocument* ownerDocument, std::uint8_t nodeType, WideString nodeName,
                   WideString nodeValue)
    : ownerDocument_(ownerDocument),
      nodeType_(nodeType),
      nodeName_(std::move(nodeName)),
      nodeValue_(std::move(nodeValue)) {}

TXMLNode::~TXMLNode() {
  parent_ = nullptr;
  if (childNodes_) {
    for (const IXMLNode& child : childNodes_->Items()) {
      if (child && child->parent_ == this) child->parent_ = nullptr;
    }
    childNodes_->ClearOwner();
  }
  if (attributes_) attributes_->ClearOwner();
}

TXMLNamedNodeMap& TXMLNode::attributeMap() {
  if (!attributes_) attributes_ = IXMLNamedNodeMap(new TXMLNamedNodeMap(this));
  return *attributes_;
}

TXMLNodeList& TXMLNode::childList() {
  if (!childNodes_) childNodes_ = IXMLNodeList(new TXMLNodeList(this));
  return *childNodes_;
}

IXMLNamedNodeMap TXMLNode::Attributes() {
  if (innerNode_ && !attributes_) {
    // A bound node shows the inner node's attributes through attributes bound to them.
    TXMLNamedNodeMap& map = attributeMap();
    for (const IXMLNode& a : innerNode_->attributeMap().Items()) {
      auto* bound = new TXMLAttr(ownerDocument_);
      bound->innerNode_ = a;
      map.Items().push_back(IXMLNode(bound));
    }
  }
  return IXMLNamedNodeMap(&attributeMap());
}

IXMLNodeList TXMLNode::ChildNodes() {
  if (childListStale_ || (innerNode_ && !childNodes_)) {
    childListStale_ = false;
    TXMLNode* source = innerNode_ ? innerNode_.get() : this;
    IXMLNodeList fresh(new TXMLNodeList(this));
    std::vector<IXMLNode> children =
        source->childNodes_ ? source->childNodes_->Items() : std::vector<IXMLNode>{};
    for (const IXMLNode& child : children) {
      const TNodeClassInfo* entry = nullptr;
      for (const TNodeClassInfo& info : childNodeClasses_) {
        if (child && sameTextASCII(info.NodeName, child->NodeName())) {
          entry = &info;
          break;
        }
      }
      if (!entry || !entry->NodeClass) {
        fresh->Items().push_back(child);
        continue;
      }
      IXMLNode bound(entry->NodeClass(ownerDocument_));
      bound->innerNode_ = child->innerNode_ ? child->innerNode_ : child;
      bound->parent_ = this;
      fresh->Items().push_back(bound);
    }
    if (childNodes_) childNodes_->ClearOwner();
    childNodes_ = fresh;
  }
  return IXMLNodeList(&childList());
}

IXMLNode TXMLNode::FirstChild() { return childCount() > 0 ? IXMLNode(childAt(0)) : nullptr; }

IXMLNode TXMLNode::LastChild() { return childCount() > 0 ? IXMLNode(childAt(childCount() - 1)) : nullptr; }

IXMLNode TXMLNode::NextSibling() {
  if (!parent_ || parent_->childCount() == 0) return nullptr;
  const auto& items = parent_->childList().Items();
  for (std::size_t i = 0; i + 1 < items.size(); ++i) {
    if (items[i].get() == this) return items[i + 1];
  }
  return nullptr;
}

IXMLNode TXMLNode::PreviousSibling() {
  if (!parent_ || parent_->childCount() == 0) return nullptr;
  const auto& items = parent_->childList().Items();
  for (std::size_t i = items.size() - 1; i >= 1; --i) {
    if (items[i].get() == this) return items[i - 1];
  }
  return nullptr;
}

const WideString& TXMLNode::NodeName() const { return innerNode_ ? innerNode_->NodeName() : nodeName_; }

std::uint8_t TXMLNode::NodeType() const { return innerNode_ ? innerNode_->NodeType() : nodeType_; }

IXMLDocument TXMLNode::OwnerDocument() const { return IXMLDocument(ownerDocument_); }

WideString TXMLNode::NodeValue() const {
  if (innerNode_) return innerNode_->NodeValue();
  if (nodeType_ != ELEMENT_NODE) return nodeValue_;
  WideString value;
  for (int i = 0; i < childCount(); ++i) {
    TXMLNode* child = childAt(i);
    std::uint8_t t = child->NodeType();
    if (t == ELEMENT_NODE || t == COMMENT_NODE) continue;
    // Mostly a single text child: its value is taken over rather than copied again.
    if (value.empty())
      value = child->NodeValue();
    else
      value += child->NodeValue();
  }
  return value;
}

namespace {
IXMLText newTextNode(TXMLDocument* doc, const WideString& data);
IXMLElement newElement(TXMLDocument* doc, const WideString& name);
IXMLAttr newAttribute(TXMLDocument* doc, const WideString& name);
}  // namespace

void TXMLNode::SetNodeValue(const WideString& value) {
  if (innerNode_) {
    innerNode_->SetNodeValue(value);
    return;
  }
  if (nodeType_ != ELEMENT_NODE) {
    nodeValue_ = value;
    return;
  }
  if (childCount() > 0 && !IsTextElement()) {
    throw EXMLException(NO_MODIFICATION_ALLOWED_ERR, xeBadNodeType, {XMLNodeTypeName(ELEMENT_NODE)});
  }
  if (childCount() == 1) {
    childAt(0)->SetNodeValue(value);
    return;
  }
  IXMLText text = newTextNode(ownerDocument_, value);
  text->parent_ = this;
  childList().Items().push_back(text);
}

void TXMLNode::checkInsertable(TXMLNode* newChild) const {
  if (!newChild) return;
  // Walk up through parent links first (cheap), then make sure this node is not inside
  // the new child's subtree: a node may sit in two child lists, and a cycle would make
  // every walk of the tree endless.
  for (const TXMLNode* p = this; p; p = p->parent_) {
    if (p == newChild) throw EXMLException(u"A node cannot be inserted below itself", HIERARCHY_REQUEST_ERR);
  }
  if (newChild->childCount() == 0) return;
  std::vector<const TXMLNode*> pending{newChild};
  while (!pending.empty()) {
    const TXMLNode* n = pending.back();
    pending.pop_back();
    for (int i = 0; i < n->childCount(); ++i) {
      const TXMLNode* c = n->childAt(i);
      if (c == this) throw EXMLException(u"A node cannot be inserted below itself", HIERARCHY_REQUEST_ERR);
      if (c->childCount() > 0) pending.push_back(c);
    }
  }
}

IXMLNode TXMLNode::InsertBefore(const IXMLNode& newChild, const IXMLNode& refChild) {
  if (!refChild) return AppendChild(newChild);
  int index = childNodes_ ? childNodes_->IndexOf(refChild) : -1;
  if (index < 0) throw EXMLException(NOT_FOUND_ERR, xeCustom, {u"Invalid RefChild"});
  childList().Insert(index, newChild);
  return newChild;
}

IXMLNode TXMLNode::ReplaceChild(const IXMLNode& newChild, const IXMLNode& oldChild) {
  int index = childNodes_ ? childNodes_->IndexOf(oldChild) : -1;
  if (index < 0 || !newChild) return nullptr;
  checkInsertable(newChild.get());
  auto& items = childList().Items();
  items[index] = newChild;
  if (newChild) newChild->parent_ = this;
  if (oldChild && oldChild->parent_ == this && childList().IndexOf(oldChild) < 0) oldChild->parent_ = nullptr;
  return oldChild;
}

IXMLNode TXMLNode::RemoveChild(const IXMLNode& oldChild) {
  int index = childNodes_ ? childNodes_->IndexOf(oldChild) : -1;
  if (index < 0) return nullptr;
  childNodes_->Delete(index);
  return oldChild;
}

IXMLNode TXMLNode::AppendChild(const IXMLNode& newChild) {
  if (!newChild) return nullptr;
  if (NodeType() == ELEMENT_NODE && newChild->NodeType() == ATTRIBUTE_NODE) {
    throw EXMLException(HIERARCHY_REQUEST_ERR, xeBadNodeType, {XMLNodeTypeName(ATTRIBUTE_NODE)});
  }
  childList().Add(newChild);
  return newChild;
}

bool TXMLNode::IsTextElement() const {
  if (NodeType() != ELEMENT_NODE || childCount() != 1) return false;
  std::uint8_t t = childAt(0)->NodeType();
  return t == TEXT_NODE || t == CDATA_SECTION_NODE;
}

IXMLNode TXMLNode::CloneNode(bool deep) { return CloneNode(ownerDocument_, deep); }

IXMLNode TXMLNode::CloneNode(TXMLDocument* document, bool deep) {
  std::uint8_t type = NodeType();
  switch (type) {
    case ENTITY_REFERENCE_NODE:
    case ENTITY_NODE:
    case DOCUMENT_TYPE_NODE:
      notSupported("CloneNode");
    case NOTATION_NODE:
      throw EXMLException(u"Invalid operation: cannot clone Notation node");
    default:
      if (type == 0 || type > NOTATION_NODE) return nullptr;
  }
  IXMLNode copy = makeCopy(document);
  // An element copy takes its text from its copied children only, so nothing is doubled.
  TXMLDocument* childDocument = type == DOCUMENT_NODE ? static_cast<TXMLDocument*>(copy.get()) : document;
  for (int i = 0; i < attrCount(); ++i) {
    IXMLNode a = attributes_->Items()[i]->CloneNode(childDocument, deep);
    copy->attributeMap().Items().push_back(a);
  }
  if (deep) {
    for (int i = 0; i < childCount(); ++i) {
      IXMLNode c = childAt(i)->CloneNode(childDocument, deep);
      if (!c) continue;
      c->parent_ = copy.get();
      copy->childList().Items().push_back(c);
    }
  }
  return copy;
}

IXMLNode TXMLNode::makeCopy(TXMLDocument* document) const {
  switch (NodeType()) {
    case ELEMENT_NODE:
      return newElement(document, NodeName());
    case ATTRIBUTE_NODE: {
      IXMLAttr a = newAttribute(document, NodeName());
      a->SetNodeValue(NodeValue());
      return a;
    }
    case TEXT_NODE:
      return newTextNode(document, NodeValue());
    case CDATA_SECTION_NODE:
      return document ? IXMLNode(document->CreateCDATASection(NodeValue()))
                      : IXMLNode(new TXMLCDATASection(nullptr, NodeValue()));
    case COMMENT_NODE:
      return document ? IXMLNode(document->CreateComment(NodeValue()))
                      : IXMLNode(new TXMLComment(nullptr, NodeValue()));
    case PROCESSING_INSTRUCTION_NODE:
      return document ? IXMLNode(document->CreateProcessingInstruction(NodeName(), NodeValue()))
                      : IXMLNode(new TXMLProcessingInstruction(nullptr, NodeName(), NodeValue()));
    case DOCUMENT_FRAGMENT_NODE:
      return document ? IXMLNode(document->CreateDocumentFragment())
                      : IXMLNode(new TXMLDocumentFragment(nullptr));
    default:
      return IXMLNode(new TXMLNode(document, NodeType(), NodeName(), NodeValue()));
  }
}

WideString TXMLNode::GetAttribute(std::u16string_view name) const {
  IXMLAttr attr = GetAttributeNode(name);
  return attr ? attr->NodeValue() : WideString();
}

void TXMLNode::SetAttribute(std::u16string_view name, const WideString& value) {
  IXMLAttr attr = GetAttributeNode(name);
  if (!attr) attr = newAttribute(ownerDocument_, WideString(name));
  attr->SetNodeValue(value);
  attributeMap().SetNamedItem(attr);
}

void TXMLNode::RemoveAttribute(std::u16string_view) { notSupported("RemoveAttribute"); }

IXMLAttr TXMLNode::GetAttributeNode(std::u16string_view name) const {
  if (innerNode_ && !attributes_) return innerNode_->GetAttributeNode(name);
  if (!attributes_) return nullptr;
  return attributes_->FindNode(name).As<TXMLAttr>();
}

void TXMLNode::SetAttributeNode(const IXMLAttr&) {}

void TXMLNode::RemoveAttributeNode(const IXMLAttr&) { notSupported("RemoveAttributeNode"); }

IXMLNodeList TXMLNode::GetElementsByTagName(std::u16string_view name) {
  IXMLNodeList list(new TXMLNodeList());
  // Depth first, parent before its children, without recursion.
  std::vector<std::pair<TXMLNode*, int>> stack{{this, 0}};
  while (!stack.empty()) {
    auto& [node, next] = stack.back();
    if (next >= node->childCount()) {
      stack.pop_back();
      continue;
    }
    TXMLNode* child = node->childAt(next++);
    if (child->NodeType() != ELEMENT_NODE) continue;
    if (sameTextASCII(child->NodeName(), name)) list->Items().push_back(IXMLNode(child));
    stack.push_back({child, 0});
  }
  return list;
}

bool TXMLNode::ownerPreservesWhiteSpace() const {
  return ownerDocument_ && ownerDocument_->PreserveWhiteSpace();
}

WideString TXMLNode::Text() const {
  WideString value = NodeValue();
  // Trimmed in place: loading reads every element's text through here.
  if (!ownerPreservesWhiteSpace()) trimXMLWhiteSpaceInPlace(value);
  return value;
}

void TXMLNode::SetText(const WideString& text) {
  if (childNodes_) {
    while (childNodes_->Count() > 0) childNodes_->Delete(childNodes_->Count() - 1);
  }
  if (!text.empty()) AppendChild(newTextNode(ownerDocument_, text));
}

WideString TXMLNode::XML() {
  IXMLTextStream stream(new TXMLTextStream(CP_UTF16));
  stream->SetOutputFormat(xofNone);
  WriteMarkup(*stream);
  const std::string& bytes = stream->Bytes();
  WideString text((bytes.size() - 2) / 2, u'\0');
  std::memcpy(text.data(), bytes.data() + 2, text.size() * 2);
  return text;
}

void TXMLNode::WriteToStream(TXMLTextStream& stream) { WriteMarkup(stream); }

IXMLNode TXMLNode::SelectSingleNode(std::u16string_view expression) {
  TXMLNode* start = (ownerDocument_ && !expression.empty() && expression[0] == u'/') ? ownerDocument_ : this;
  IXMLNodeList list = TXPathLite(expression).Evaluate(start, true);
  return list->Count() > 0 ? list->Items()[0] : IXMLNode();
}

IXMLNodeList TXMLNode::SelectNodes(std::u16string_view expression) {
  TXMLNode* start = (ownerDocument_ && !expression.empty() && expression[0] == u'/') ? ownerDocument_ : this;
  return TXPathLite(expression).Evaluate(start, false);
}

WideString TXMLNode::ChildValue(std::u16string_view name) {
  IXMLNode child = ChildNodes()->FindNode(name);
  return child ? child->NodeValue() : WideString();
}

void TXMLNode::SetChildValue(std::u16string_view name, const WideString& value) {
  IXMLNode child = ChildNodes()->FindNode(name);
  if (child) {
    child->SetNodeValue(value);
    return;
  }
  child = AddChild(name);
  IXMLText text = newTextNode(ownerDocument_, value);
  text->parent_ = child.get();
  child->childList().Items().push_back(text);
}

IXMLNode TXMLNode::AddChild(std::u16string_view name) {
  IXMLNode child = newElement(ownerDocument_, WideString(name));
  AppendChild(child);
  return child;
}

IXMLNode TXMLNode::EnsureChild(std::u16string_view name) {
  IXMLNode child = ChildNodes()->FindNode(name);
  return child ? child : AddChild(name);
}

IXMLAttr TXMLNode::EnsureAttributeNode(std::u16string_view name, const WideString& value) {
  IXMLAttr attr = GetAttributeNode(name);
  if (!attr) {
    attr = newAttribute(ownerDocument_, WideString(name));
    attributeMap().Add(attr);
  }
  if (!value.empty()) attr->SetNodeValue(value);
  return attr;
}

void TXMLNode::ClearOwnerDocument() {
  std::vector<TXMLNode*> pending{this};
  while (!pending.empty()) {
    TXMLNode* n = pending.back();
    pending.pop_back();
    n->ownerDocument_ = nullptr;
    if (n->attributes_) {
      for (const IXMLNode& a : n->attributes_->Items()) pending.push_back(a.get());
    }
    for (int i = 0; i < n->childCount(); ++i) pending.push_back(n->childAt(i));
  }
}

void TXMLNode::RegisterChildNode(const WideString& name, TXMLNodeFactory nodeClass) {
  auto it = std::find_if(childNodeClasses_.begin(), childNodeClasses_.end(),
                         [&](const TNodeClassInfo& info) { return info.NodeName == name; });
  if (it == childNodeClasses_.end()) {
    if (nodeClass) childNodeClasses_.push_back({name, nodeClass});
  } else if (nodeClass) {
    it->NodeClass = nodeClass;
  } else {
    childNodeClasses_.erase(it);
  }
  childListStale_ = true;
}

void TXMLNode::RegisterChildNodes(const std::vector<WideString>& names,
                                  const std::vector<TXMLNodeFactory>& classes) {
  if (names.size() != classes.size()) throw EXMLException(u"Mismatched paramaters to RegisterChildNodes");
  for (std::size_t i = 0; i < names.size(); ++i) RegisterChildNode(names[i], classes[i]);
}

void TXMLCharacterData::SetNodeValue(const WideString& value) { nodeValue_ = NormalizeLineBreaks(value); }

WideString TXMLCharacterData::SubstringData(int, int) { notSupported("SubstringData"); }
void TXMLCharacterData::AppendData(const WideString&) { notSupported("AppendData"); }
void TXMLCharacterData::InsertData(int, const WideString&) { notSupported("InsertData"); }
void TXMLCharacterData::DeleteData(int, int) { notSupported("DeleteData"); }
void TXMLCharacterData::ReplaceData(int, int, const WideString&) { notSupported("ReplaceData"); }

TXMLText::TXMLText(TXMLDocument* ownerDocument, const WideString& data)
    : TXMLCharacterData(ownerDocument, TEXT_NODE, u"#text", NormalizeLineBreaks(data)) {}

IXMLText TXMLText::SplitText(int) { notSupported("SplitText"); }

TXMLComment::TXMLComment(TXMLDocument* ownerDocument, const WideString& data)
    : TXMLCharacterData(ownerDocument, COMMENT_NODE, u"#comment", NormalizeLineBreaks(data)) {}

TXMLCDATASection::TXMLCDATASection(TXMLDocument* ownerDocument, const WideString& data)
    : TXMLText(ownerDocument, CDATA_SECTION_NODE, u"#cdata-section", {}) {
  SetNodeValue(data);
}

void TXMLCDATASection::SetNodeValue(const WideString& value) {
  if (value.find(u"]]>") != WideString::npos) throw EXMLException(INVALID_CHARACTER_ERR, xeCDataEndInContent);
  nodeValue_ = value;
}

TXMLDocumentType::TXMLDocumentType(TXMLDocument* ownerDocument, const WideString& data)
    : TXMLText(ownerDocument, DOCUMENT_TYPE_NODE, u"#doctype", NormalizeLineBreaks(data)) {}

namespace {
IXMLText newTextNode(TXMLDocument* doc, const WideString& data) {
  return doc ? doc->CreateTextNode(data) : IXMLText(new TXMLText(nullptr, data));
}
IXMLElement newElement(TXMLDocument* doc, const WideString& name) {
  return doc ? doc->CreateElement(name) : IXMLElement(new TXMLElement(nullptr, name));
}
IXMLAttr newAttribute(TXMLDocument* doc, const WideString& name) {
  return doc ? doc->CreateAttribute(name) : IXMLAttr(new TXMLAttr(nullptr, name));
}
}  // namespace

// ---------------------------------------------------------------------------------------
// Code pages. UTF-8, UTF-16 and UTF-32 are converted here; other code pages go through the
// C library's iconv: single-byte ones as a 256-entry table built once, multi-byte ones
// call by call.

class TXMLCodec {
 public:
  virtual ~TXMLCodec() = default;
  // Decodes whole characters from [in, in + len) (the rest of the input) and appends at
  // most maxUnits UTF-16 units to out; answers the bytes consumed. Malformed bytes become
  // U+FFFD.
  virtual std::size_t decode(const std::uint8_t* in, std::size_t len, std::u16string& out,
                             std::size_t maxUnits) = 0;
  virtual bool canEncode(char32_t c) = 0;
  // Encodes text whose characters all passed canEncode.
  virtual void encode(std::u16string_view text, std::string& out) = 0;
  virtual void finish(std::string&) {}
  virtual bool wide() const { return false; }
  static std::unique_ptr<TXMLCodec> create(int codePage);
};

namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

class Utf8Codec final : public TXMLCodec {
 public:
  std::size_t decode(const std::uint8_t* in, std::size_t len, std::u16string& out,
                     std::size_t maxUnits) override {
    const std::size_t base = out.size();
    out.resize(base + maxUnits);
    char16_t* dst = out.data() + base;
    char16_t* const dstEnd = dst + maxUnits;
    std::size_t i = 0;
    while (i < len && dst < dstEnd) {
      // ASCII runs, eight bytes at a time.
      while (i + 8 <= len && dst + 8 <= dstEnd) {
        std::uint64_t chunk;
        std::memcpy(&chunk, in + i, 8);
        if (chunk & 0x8080808080808080ULL) break;
        for (int k = 0; k < 8; ++k) dst[k] = in[i + k];
        dst += 8;
        i += 8;
      }
      if (i >= len || dst >= dstEnd) break;
      std::uint8_t b = in[i];
      if (b < 0x80) {
        *dst++ = b;
        ++i;
        continue;
      }
      std::size_t need = b >= 0xF0 && b <= 0xF4  ? 3
                         : b >= 0xE0 && b < 0xF0 ? 2
                         : b >= 0xC2 && b < 0xE0 ? 1
                                                 : 0;
      char32_t cp = need == 3 ? (b & 0x07) : need == 2 ? (b & 0x0F) : (b & 0x1F);
      bool ok = need > 0;
      for (std::size_t k = 1; ok && k <= need; ++k) {
        if (i + k >= len || (in[i + k] & 0xC0) != 0x80) {
          ok = false;
        } else {
          cp = (cp << 6) | (in[i + k] & 0x3F);
        }
      }
      // Overlong forms, surrogates and values past U+10FFFF are malformed.
      if (ok && ((need == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
                 (need == 3 && (cp < 0x10000 || cp > 0x10FFFF)))) {
        ok = false;
      }
      if (!ok) {
        *dst++ = kReplacement;
        ++i;
        continue;
      }
      if (cp > 0xFFFF) {
        if (dst + 2 > dstEnd) break;
        cp -= 0x10000;
        *dst++ = static_cast<char16_t>(0xD800 + (cp >> 10));
        *dst++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
      } else {
        *dst++ = static_cast<char16_t>(cp);
      }
      i += need + 1;
    }
    out.resize(static_cast<std::size_t>(dst - out.data()));
    return i;
  }
  bool canEncode(char32_t) override { return true; }
  bool wide() const override { return true; }
  void encode(std::u16string_view text, std::string& out) override {
    out.reserve(out.size() + text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      char32_t c = text[i];
      if (c < 0x80) {
        out += static_cast<char>(c);
        continue;
      }
      if (isHighSurrogate(c) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
        c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
      } else if (isHighSurrogate(c) || isLowSurrogate(c)) {
        c = kReplacement;
      }
      if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
      } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      }
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
};

class Utf16Codec final : public TXMLCodec {
 public:
  explicit Utf16Codec(bool bigEndian) : bigEndian_(bigEndian) {}
  std::size_t decode(const std::uint8_t* in, std::size_t len, std::u16string& out,
                     std::size_t maxUnits) override {
    std::size_t units = std::min(len / 2, maxUnits);
    // Never split a surrogate pair across two windows.
    if (units > 0 && units < len / 2 && isHighSurrogate(unitAt(in, units - 1))) --units;
    std::size_t base = out.size();
    out.resize(base + units);
    for (std::size_t k = 0; k < units; ++k) out[base + k] = unitAt(in, k);
    std::size_t used = units * 2;
    if (units < maxUnits && len - used == 1) {  // an odd byte at the end
      out += kReplacement;
      ++used;
    }
    return used;
  }
  bool canEncode(char32_t) override { return true; }
  bool wide() const override { return true; }
  void encode(std::u16string_view text, std::string& out) override {
    for (char16_t c : text) {
      char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
      out += bigEndian_ ? hi : lo;
      out += bigEndian_ ? lo : hi;
    }
  }

 private:
  char16_t unitAt(const std::uint8_t* in, std::size_t k) const {
    return bigEndian_ ? static_cast<char16_t>(in[2 * k] << 8 | in[2 * k + 1])
                      : static_cast<char16_t>(in[2 * k + 1] << 8 | in[2 * k]);
  }
  bool bigEndian_;
};

class Utf32Codec final : public TXMLCodec {
 public:
  std::size_t decode(const std::uint8_t* in, std::size_t len, std::u16string& out,
                     std::size_t maxUnits) override {
    std::size_t i = 0, units = 0;
    while (i + 4 <= len && units < maxUnits) {
      char32_t cp = in[i] | in[i + 1] << 8 | in[i + 2] << 16 | static_cast<char32_t>(in[i + 3]) << 24;
      if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
      if (cp > 0xFFFF && units + 2 > maxUnits) break;
      appendCodePoint(out, cp);
      units += cp > 0xFFFF ? 2 : 1;
      i += 4;
    }
    if (i < len && len - i < 4 && units < maxUnits) {
      out += kReplacement;
      i = len;
    }
    return i;
  }
  bool canEncode(char32_t) override { return true; }
  bool wide() const override { return true; }
  void encode(std::u16string_view text, std::string& out) override {
    for (std::size_t i = 0; i < text.size(); ++i) {
      char32_t c = text[i];
      if (isHighSurrogate(c) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
        c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
      } else if (isHighSurrogate(c) || isLowSurrogate(c)) {
        c = kReplacement;
      }
      for (int k = 0; k < 4; ++k) out += static_cast<char>((c >> (8 * k)) & 0xFF);
    }
  }
};

// The iconv name of a code page; one this system does not know reads as the ANSI code page.
std::string iconvName(int codePage) {
  std::string name = CodePageName(static_cast<UINT>(codePage));
  return name.empty() ? CodePageName(GetACP()) : name;
}

bool isMultiByte(int codePage) {
  switch (codePage) {
    case 932:
    case 936:
    case 949:
    case 950:
    case 1361:
    case 20932:
    case 50220:
    case 50221:
    case 50222:
    case 51932:
    case 51936:
    case 51949:
    case 54936:
      return true;
    default:
      return false;
  }
}

// One iconv descriptor pair per object; iconv descriptors are not shared between threads.
class IconvHandle {
 public:
  IconvHandle(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~IconvHandle() {
    if (ok()) iconv_close(cd_);
  }
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }
  void reset() {
    if (ok()) iconv(cd_, nullptr, nullptr, nullptr, nullptr);
  }

 private:
  iconv_t cd_;
};

// A single-byte code page as two tables made once per process and code page.
struct SingleByteTables {
  char16_t toUnicode[256];
  std::vector<std::int16_t> fromUnicode;  // -1: not in the code page
};

const SingleByteTables* singleByteTables(int codePage) {
  static std::mutex mutex;
  static std::unordered_map<int, std::unique_ptr<SingleByteTables>> cache;
  std::lock_guard<std::mutex> lock(mutex);
  auto found = cache.find(codePage);
  if (found != cache.end()) return found->second.get();
  IconvHandle cd("UTF-16LE", iconvName(codePage).c_str());
  if (!cd.ok()) return nullptr;
  auto tables = std::make_unique<SingleByteTables>();
  tables->fromUnicode.assign(65536, -1);
  for (int b = 255; b >= 0; --b) {
    char in = static_cast<char>(b);
    char16_t unit = 0;
    char* inp = &in;
    char* outp = reinterpret_cast<char*>(&unit);
    std::size_t inLeft = 1, outLeft = 2;
    cd.reset();
    // Some converters (Vietnamese, Hebrew) hold a letter back in case a combining mark
    // follows; the flush hands it out, so every byte gets its character.
    bool ok = iconv(cd.get(), &inp, &inLeft, &outp, &outLeft) != static_cast<std::size_t>(-1) &&
              iconv(cd.get(), nullptr, nullptr, &outp, &outLeft) != static_cast<std::size_t>(-1) &&
              outLeft == 0;
    tables->toUnicode[b] = ok ? unit : kReplacement;
    if (ok) tables->fromUnicode[unit] = static_cast<std::int16_t>(b);  // the lowest byte wins
  }
  const SingleByteTables* result = tables.get();
  cache.emplace(codePage, std::move(tables));
  return result;
}

class SingleByteCodec final : public TXMLCodec {
 public:
  explicit SingleByteCodec(const SingleByteTables* tables) : t_(tables) {}
  std::size_t decode(const std::uint8_t* in, std::size_t len, std::u16string& out,
                     std::size_t maxUnits) override {
    std::size_t n = std::min(len, maxUnits);
    std::size_t base = out.size();
    out.resize(base + n);
    for (std::size_t i = 0; i < n; ++i) out[base + i] = t_->toUnicode[in[i]];
    return n;
  }
  bool canEncode(char32_t c) override { return c <= 0xFFFF && t_->fromUnicode[c] >= 0; }
  void encode(std::u16string_view text, std::string& out) override {
    for (char16_t c : text) {
      std::int16_t b = t_->fromUnicode[c];
      out += static_cast<char>(b >= 0 ? b : '?');
    }
  }

 private:
  const SingleByteTables* t_;
};

class MultiByteCodec final : public TXMLCodec {
 public:
  explicit MultiByteCodec(int codePage)
      : name_(iconvName(codePage)),
        toUnicode_("UTF-16LE", name_.c_str()),
        fromUnicode_(name_.c_str(), "UTF-16LE") {}
  bool ok() const { return toUnicode_.ok() && fromUnicode_.ok(); }

  std::size_t decode(const std::uint8_t* in, std::size_t len, std::u16string& out,
                     std::size_t maxUnits) override {
    std::size_t base = out.size();
    out.resize(base + maxUnits);
    char* inp = reinterpret_cast<char*>(const_cast<std::uint8_t*>(in));
    char* outp = reinterpret_cast<char*>(out.data() + base);
    std::size_t inLeft = len, outLeft = maxUnits * 2;
    while (inLeft > 0 && outLeft >= 2) {
      if (iconv(toUnicode_.get(), &inp, &inLeft, &outp, &outLeft) != static_cast<std::size_t>(-1)) break;
      if (errno == E2BIG || outLeft < 2) break;
      // A byte the code page does not know, or a sequence cut off at the end.
      *reinterpret_cast<char16_t*>(outp) = kReplacement;
      outp += 2;
      outLeft -= 2;
      if (errno == EINVAL) {
        inp += inLeft;
        inLeft = 0;
      } else {
        ++inp;
        --inLeft;
      }
    }
    out.resize(base + (maxUnits * 2 - outLeft) / 2);
    return len - inLeft;
  }
  bool canEncode(char32_t c) override {
    if (c < 0x80) return true;
    // Control characters U+0080..U+009F become lead bytes in some of these code pages
    // and would swallow the character after them when read back.
    if (c <= 0x9F) return false;
    std::u16string unit;
    appendCodePoint(unit, c);
    std::string scratch;
    return convert(unit, scratch);
  }
  void encode(std::u16string_view text, std::string& out) override { convert(text, out); }
  void finish(std::string& out) override {
    char buf[16];
    char* outp = buf;
    std::size_t outLeft = sizeof buf;
    iconv(fromUnicode_.get(), nullptr, nullptr, &outp, &outLeft);
    out.append(buf, outp);
  }

 private:
  bool convert(std::u16string_view text, std::string& out) {
    char* inp = reinterpret_cast<char*>(const_cast<char16_t*>(text.data()));
    std::size_t inLeft = text.size() * 2;
    bool ok = true;
    char buf[1024];
    while (inLeft > 0) {
      char* outp = buf;
      std::size_t outLeft = sizeof buf;
      std::size_t r = iconv(fromUnicode_.get(), &inp, &inLeft, &outp, &outLeft);
      out.append(buf, outp);
      if (r != static_cast<std::size_t>(-1)) break;
      if (errno == E2BIG) continue;
      ok = false;
      out += '?';
      inp += 2;
      inLeft = inLeft >= 2 ? inLeft - 2 : 0;
    }
    return ok;
  }

  std::string name_;
  IconvHandle toUnicode_;
  IconvHandle fromUnicode_;
};

}  // namespace

std::unique_ptr<TXMLCodec> TXMLCodec::create(int codePage) {
  switch (codePage) {
    case 65001:
      return std::make_unique<Utf8Codec>();
    case 1200:
      return std::make_unique<Utf16Codec>(false);
    case 1201:
      return std::make_unique<Utf16Codec>(true);
    case 12000:
      return std::make_unique<Utf32Codec>();
    default:
      break;
  }
  if (isMultiByte(codePage)) {
    auto codec = std::make_unique<MultiByteCodec>(codePage);
    if (codec->ok()) return codec;
  } else if (const SingleByteTables* tables = singleByteTables(codePage)) {
    return std::make_unique<SingleByteCodec>(tables);
  }
  // A code page this system cannot convert is read as the ANSI code page.
  if (const SingleByteTables* tables = singleByteTables(1252))
    return std::make_unique<SingleByteCodec>(tables);
  return std::make_unique<Utf8Codec>();
}

// ---------------------------------------------------------------------------------------
// Text stream

namespace {
constexpr std::size_t kWindowUnits = 32768;
}

TXMLTextStream::TXMLTextStream(std::string_view bytes, int codePage) : mode_(tsmRead), bytes_(bytes) {
  InitXMLCharTable();
  startReading(codePage);
}

TXMLTextStream::TXMLTextStream(std::u16string_view text) : mode_(tsmRead), codePage_(CP_UTF16) {
  InitXMLCharTable();
  encodingFixed_ = true;
  directText_ = text;
  byteBias_ = 2;  // the byte-order mark of the UTF-16 stream this text stands for
}

TXMLTextStream::TXMLTextStream(int codePage) : mode_(tsmWrite), codePage_(codePage) {
  codec_ = TXMLCodec::create(codePage);
  switch (codePage) {
    case 1200:
      out_ = "\xFF\xFE";
      break;
    case 12000:
      out_ = std::string("\xFF\xFE\0\0", 4);
      break;
    case 65001:
      out_ = "\xEF\xBB\xBF";
      break;
    default:
      break;
  }
  // A byte-order mark fixes the code page for the reader; without one, an "xml"
  // instruction further on switches it (see SwitchOutputCodePage).
  encodingFixed_ = !out_.empty();
}

void TXMLTextStream::SwitchOutputCodePage(int codePage) {
  // The same rules as the reader's switch, so what is written reads back as it was.
  if (mode_ != tsmWrite || encodingFixed_ || codePage == codePage_) return;
  if ((codePage == 1200 || codePage == 12000) && !codec_->wide()) return;
  flushPending();
  codec_->finish(out_);
  codePage_ = codePage;
  codec_ = TXMLCodec::create(codePage);
}

TXMLTextStream::~TXMLTextStream() = default;

void TXMLTextStream::startReading(int codePage) {
  auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes_[i]); };
  std::size_t skip = 0;
  if (bytes_.size() >= 4 && at(0) == 0xFF && at(1) == 0xFE && at(2) == 0 && at(3) == 0) {
    codePage = 12000, skip = 4;
  } else if (bytes_.size() >= 2 && codePage != 12000 && at(0) == 0xFF && at(1) == 0xFE) {
    codePage = 1200, skip = 2;
  } else if (bytes_.size() >= 2 && codePage != 12000 && at(0) == 0xFE && at(1) == 0xFF) {
    codePage = 1201, skip = 2;
  } else if (bytes_.size() >= 3 && codePage != 12000 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) {
    codePage = 65001, skip = 3;
  }
  encodingFixed_ = skip > 0;
  byteBias_ = static_cast<std::int64_t>(skip);
  bytes_.remove_prefix(skip);
  codePage_ = codePage;
  codec_ = TXMLCodec::create(codePage);
}

bool TXMLTextStream::ReadsBytes() const {
  return codec_ ? !(codePage_ == 1200 || codePage_ == 1201 || codePage_ == 12000) : false;
}

void TXMLTextStream::SetCodePage(int codePage) {
  if (mode_ != tsmRead || encodingFixed_ || codePage == codePage_) return;
  // The declaration was just read in 8-bit units, so the text is not UTF-16 whatever it
  // says; switching would turn the rest into noise.
  if ((codePage == 1200 || codePage == 12000) && ReadsBytes()) return;
  const char16_t* begin = window_.data();
  std::size_t consumed = cur_ ? static_cast<std::size_t>(cur_ - begin) : 0;
  std::size_t byteAt = byteOffsetOfCursor(cur_);
  if (lineStartUnit_ >= windowUnitBase_ && lineStartByte_ < 0) {
    lineStartByte_ =
        static_cast<std::int64_t>(byteOffsetOfCursor(begin + (lineStartUnit_ - windowUnitBase_)));
  }
  windowUnitBase_ += static_cast<std::int64_t>(consumed);
  window_.clear();
  cur_ = end_ = nullptr;
  bytesDone_ = windowByteStart_ = byteAt;
  codePage_ = codePage;
  codec_ = TXMLCodec::create(codePage);
}

std::size_t TXMLTextStream::byteOffsetOfCursor(const char16_t* at) {
  if (!directText_.empty() || !cur_)
    return directText_.empty() ? bytesDone_ : static_cast<std::size_t>(at - directText_.data()) * 2;
  std::size_t units = static_cast<std::size_t>(at - window_.data());
  if (units == window_.size()) return bytesDone_;
  std::u16string scratch;
  // Decoding the window again from its first byte, up to the unit, tells where it starts.
  std::unique_ptr<TXMLCodec> fresh = TXMLCodec::create(codePage_);
  return windowByteStart_ +
         fresh->decode(reinterpret_cast<const std::uint8_t*>(bytes_.data()) + windowByteStart_,
                       bytes_.size() - windowByteStart_, scratch, units);
}

bool TXMLTextStream::refill() {
  if (mode_ != tsmRead) return false;
  if (!directText_.empty()) {
    if (cur_) return false;  // the whole text was the first window
    cur_ = directText_.data();
    end_ = cur_ + directText_.size();
    return true;
  }
  if (cur_ && lineStartUnit_ >= windowUnitBase_ && lineStartByte_ < 0) {
    lineStartByte_ =
        static_cast<std::int64_t>(byteOffsetOfCursor(window_.data() + (lineStartUnit_ - windowUnitBase_)));
  }
  if (cur_) windowUnitBase_ += static_cast<std::int64_t>(window_.size());
  windowByteStart_ = bytesDone_;
  window_.clear();
  if (bytesDone_ >= bytes_.size()) {
    cur_ = end_ = window_.data();
    return false;
  }
  // No code page gives more UTF-16 units than bytes, so a short input gets a short window.
  const std::size_t left = bytes_.size() - bytesDone_;
  bytesDone_ += codec_->decode(reinterpret_cast<const std::uint8_t*>(bytes_.data()) + bytesDone_, left,
                               window_, std::min(left, kWindowUnits));
  cur_ = window_.data();
  end_ = cur_ + window_.size();
  return cur_ != end_;
}

bool TXMLTextStream::rereadChar(char16_t& c) {
  if (!canUndo_) {
    undoPending_ = false;
    throw EXMLException(INVALID_CHARACTER_ERR, xeInternal, {u"Only one undo level is supported"});
  }
  canUndo_ = false;
  undoPending_ = false;
  c = previousChar_;
  ++linePosition_;
  if (c == u'\n') newLine();
  return true;
}

void TXMLTextStream::newLine() {
  ++line_;
  linePosition_ = 0;
  const char16_t* begin = directText_.empty() ? window_.data() : directText_.data();
  lineStartUnit_ = windowUnitBase_ + (cur_ - begin);
  lineStartByte_ = -1;
}

bool TXMLTextStream::ReadText(int count, WideString& text) {
  text.clear();
  char16_t c;
  for (int i = 0; i < count; ++i) {
    if (!ReadChar(c)) return false;
    text += c;
  }
  return true;
}

void TXMLTextStream::DropBuffer() {
  previousBuffer_.swap(buffer_);
  buffer_.clear();
}

WideString TXMLTextStream::TakeBuffer() {
  WideString taken(buffer_);
  previousBuffer_.swap(buffer_);
  buffer_.clear();
  return taken;
}

std::int64_t TXMLTextStream::Position() {
  std::int64_t pos;
  if (!directText_.empty()) {
    pos = cur_ ? (cur_ - directText_.data()) * 2 : 0;
  } else {
    pos = static_cast<std::int64_t>(cur_ ? byteOffsetOfCursor(cur_) : 0);
  }
  return byteBias_ + pos - (undoPending_ ? 1 : 0);
}

WideString TXMLTextStream::CurrentLineText() {
  const char16_t* begin = directText_.empty() ? window_.data() : directText_.data();
  if (!cur_) return {};
  if (lineStartUnit_ >= windowUnitBase_) {
    const char16_t* from = begin + (lineStartUnit_ - windowUnitBase_);
    return WideString(from, cur_);
  }
  // The line began in an earlier window: decode it again from its first byte.
  std::int64_t unitsInLine = windowUnitBase_ + (cur_ - begin) - lineStartUnit_;
  std::u16string text;
  std::unique_ptr<TXMLCodec> fresh = TXMLCodec::create(codePage_);
  if (lineStartByte_ >= 0) {
    fresh->decode(reinterpret_cast<const std::uint8_t*>(bytes_.data()) + lineStartByte_,
                  bytes_.size() - static_cast<std::size_t>(lineStartByte_), text,
                  static_cast<std::size_t>(unitsInLine));
  }
  return text;
}

void TXMLTextStream::IncIndent() {
  if (indentLevel_ == INT_MAX) indentLevel_ = 0;
  ++indentLevel_;
}

void TXMLTextStream::DecIndent() {
  --indentLevel_;
  if (indentLevel_ == 0) indentLevel_ = INT_MAX;
}

void TXMLTextStream::WriteIndent(bool force) {
  if (outputFormat_ == xofNone) return;
  if (force || indentLevel_ > 0) pending_ += u"\r\n";
  if (outputFormat_ == xofIndented && indentLevel_ > 0 && indentLevel_ < INT_MAX) {
    pending_.append(static_cast<std::size_t>(indentLevel_) * 2, u' ');
  }
}

bool TXMLTextStream::CanEncode(char32_t c) { return codec_->canEncode(c); }

void TXMLTextStream::WriteString(std::u16string_view text, TXMLUnencodable mode) {
  if (codec_->wide()) {
    pending_.append(text);
  } else {
    for (std::size_t i = 0; i < text.size(); ++i) {
      char32_t c = text[i];
      std::size_t len = 1;
      if (isHighSurrogate(text[i]) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
        c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        len = 2;
      } else if (isHighSurrogate(text[i]) || isLowSurrogate(text[i])) {
        c = kReplacement;  // half a pair is no character in any code page
      }
      if (c < 0x80 || codec_->canEncode(c)) {
        if (len == 2) {
          pending_.append(text.substr(i, 2));
        } else {
          pending_ += static_cast<char16_t>(c);
        }
      } else if (mode == TXMLUnencodable::CharRef) {
        pending_ += u"&#" + decimalText(c) + u";";
      } else {
        throw EXMLException(INVALID_CHARACTER_ERR, xeCannotSaveChar, {UTF8ToWide(iconvName(codePage_))});
      }
      i += len - 1;
    }
  }
  if (pending_.size() >= 65536) flushPending();
}

void TXMLTextStream::flushPending() {
  codec_->encode(pending_, out_);
  pending_.clear();
}

const std::string& TXMLTextStream::Bytes() {
  flushPending();
  codec_->finish(out_);
  return out_;
}

// ---------------------------------------------------------------------------------------
// Parser: one pass over the text stream, one character of push-back. Lenient where the
// suite's data files need it (repeated attributes, several roots, blanks after "<"),
// strict about names, references and quotes; every construct the input leaves open is a
// parse error, with the nodes read so far kept.

namespace {

// ASCII characters that end a fast scan; every scan also stops at LF so that the text
// stream counts lines.
struct StopSet {
  bool stop[128] = {};
  constexpr StopSet(std::u16string_view chars) {
    stop[static_cast<unsigned>(u'\n')] = true;
    for (char16_t c : chars) stop[c] = true;
  }
  bool operator()(char16_t c) const { return c < 128 && stop[c]; }
};

constexpr StopSet kTextStop(u"<&");
constexpr StopSet kQuoteStop(u"\"'&<");
constexpr StopSet kEndTagStop(u">");
constexpr StopSet kCommentStop(u"-");
constexpr StopSet kCDataStop(u"]");
constexpr StopSet kPIStop(u"?");

}  // namespace

class XMLParser {
 public:
  XMLParser(TXMLTextStream& stream, TXMLDocument* document)
      : s_(stream), doc_(document), preserve_(document ? document->PreserveWhiteSpace() : true) {}

  // The content loop, kept flat: the open elements are a stack, not a recursion, so deep
  // input costs memory in one place only and is bounded there.
  void parseContent(TXMLNode* root) {
    open_.assign(1, root);
    char16_t c;
    for (;;) {
      if (!skipWhiteSpace(c)) return endOfInput();
      if (c != u'<') {
        s_.UndoRead();
        readText(open_.back());
        continue;
      }
      if (!skipWhiteSpace(c)) throw EXMLException(INVALID_CHARACTER_ERR, xeUnexpectedEof);
      switch (c) {
        case u'!':
          readDeclaration(open_.back());
          break;
        case u'/':
          readEndTag(open_.back());
          open_.pop_back();
          if (open_.empty()) return;
          break;
        case u'?':
          readProcessingInstruction(open_.back());
          break;
        default:
          if (!IsXMLLetter(c) && c != u'_') throw EXMLException(INVALID_CHARACTER_ERR, xeBadNameStart);
          if (TXMLNode* element = readStartTag(open_.back(), c)) {
            if (open_.size() > static_cast<std::size_t>(XMLMaxNestingDepth)) {
              throw EXMLException(
                  INVALID_CHARACTER_ERR, 3,
                  {u"elements are nested more than " + decimalText(XMLMaxNestingDepth) + u" levels deep"});
            }
            open_.push_back(element);
          }
      }
    }
  }

 private:
  [[noreturn]] static void fail(int reason, std::initializer_list<std::u16string_view> args = {}) {
    throw EXMLException(INVALID_CHARACTER_ERR, reason, args);
  }

  void read(char16_t& c, int eofReason) {
    if (!s_.ReadChar(c)) fail(eofReason);
  }

  bool skipWhiteSpace(char16_t& c) {
    do {
      if (!s_.ReadChar(c)) return false;
    } while (IsXMLWhiteSpace(c));
    return true;
  }

  // Appends characters up to the next one in `stop` (not consumed) to the buffer;
  // answers false at the end of the input.
  template <typename Stop>
  bool scan(std::u16string& buf, const Stop& stop) {
    for (;;) {
      if (s_.UndoPending()) return true;
      const char16_t* p = s_.Cursor();
      const char16_t* e = s_.WindowEnd();
      const char16_t* q = p;
      while (q < e && !stop(*q)) ++q;
      buf.append(p, q);
      s_.Consume(q);
      if (q < e) return true;
      if (!s_.Refill()) return false;
    }
  }

  void scanName(std::u16string& buf) {
    scan(buf, [](char16_t c) { return !IsXMLNameChar(c); });
  }

  static void append(TXMLNode* parent, IXMLNode node) {
    node->parent_ = parent;
    auto& children = parent->childList().Items();
    if (children.empty()) children.reserve(4);
    children.push_back(std::move(node));
  }

  void endOfInput() {
    if (open_.size() <= 1) return;
    WideString names;
    for (std::size_t i = 1; i < open_.size(); ++i) {
      if (i > 1) names += u", ";
      names += open_[i]->NodeName();
    }
    fail(xeTagsNotClosed, {names});
  }

  // The node is made only once its text is known: most runs of text in an indented file
  // are the blanks between elements, which the tree does not keep.
  void readText(TXMLNode* parent) {
    std::u16string& buf = s_.Buffer();
    buf.clear();
    char16_t c;
    for (;;) {
      if (!scan(buf, kTextStop)) break;
      if (!s_.ReadChar(c)) break;
      if (c == u'<') {
        s_.UndoRead();
        break;
      }
      if (c == u'&') {
        readReference(buf);
      } else {
        buf += c;
      }
    }
    if (buf.empty()) return;
    if (!preserve_ && std::all_of(buf.begin(), buf.end(), IsXMLWhiteSpace)) {
      s_.DropBuffer();
      return;
    }
    WideString value = s_.TakeBuffer();
    if (!preserve_) trimXMLWhiteSpaceInPlace(value);
    if (value.find(u'\r') != WideString::npos) value = NormalizeLineBreaks(value);
    if (value.empty()) return;
    IXMLText text = doc_ ? doc_->CreateTextNode(WideString()) : IXMLText(new TXMLText(nullptr));
    text->nodeValue_ = std::move(value);
    append(parent, std::move(text));
  }

  static int digitValue(char16_t c, bool hex) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (!hex) return -1;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
  }

  // After "&": a character reference or a named entity. Decimal and hexadecimal values
  // are checked alike; characters past U+FFFF become surrogate pairs.
  void readReference(std::u16string& out) {
    char16_t c;
    read(c, xeUnexpectedEof);
    if (IsXMLWhiteSpace(c)) fail(xeWhiteSpaceNotAllowed);
    if (c == u'#') {
      read(c, xeUnexpectedEof);
      if (IsXMLWhiteSpace(c)) fail(xeWhiteSpaceNotAllowed);
      bool hex = c == u'x';
      std::uint32_t value = 0;
      if (!hex) {
        if (c < u'0' || c > u'9') fail(xeBadEntityChar);
        value = c - u'0';
      }
      for (;;) {
        read(c, xeUnexpectedEof);
        if (IsXMLWhiteSpace(c)) fail(xeWhiteSpaceNotAllowed);
        if (c == u';') break;
        int d = digitValue(c, hex);
        if (d < 0) fail(hex ? xeBadHexDigit : xeBadDecimalDigit);
        value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
        if (value > 0x10FFFF) fail(xeBadCharValue);
      }
      if (value <= 0xFFFF && !IsXMLChar(static_cast<char16_t>(value))) fail(xeBadCharValue);
      appendCodePoint(out, value);
      return;
    }
    if (!IsXMLNameStart(c)) fail(xeBadNameStart);
    entityName_.assign(1, c);
    for (;;) {
      read(c, xeUnexpectedEof);
      if (c == u';') break;
      if (!IsXMLNameChar(c)) fail(xeSemicolonExpected);
      entityName_ += c;
    }
    std::optional<char16_t> ch = LookupEntity(entityName_);
    if (!ch) fail(xeUndefinedEntity, {entityName_});
    out += *ch;
  }

  // After "<" and the first name character; answers the element when content follows.
  TXMLNode* readStartTag(TXMLNode* parent, char16_t first) {
    IXMLElement element = doc_ ? doc_->CreateElement(WideString()) : IXMLElement(new TXMLElement(nullptr));
    TXMLElement* e = element.get();
    append(parent, std::move(element));
    std::u16string& buf = s_.Buffer();
    buf.assign(1, first);
    char16_t c;
    for (;;) {
      scanName(buf);
      if (!s_.ReadChar(c)) {
        e->nodeName_ = s_.TakeBuffer();
        fail(xeElementNotClosed);
      }
      if (!IsXMLNameChar(c)) break;
      buf += c;
    }
    e->nodeName_ = s_.TakeBuffer();
    if (c == u'>') return e;
    if (c == u'/') return readEmptyEnd();
    if (!IsXMLWhiteSpace(c)) fail(xeBadNameChar);
    for (;;) {
      if (!skipWhiteSpace(c)) fail(xeElementNotClosed);
      if (c == u'/') return readEmptyEnd();
      if (c == u'>') return e;
      if (!IsXMLLetter(c) && c != u'_') fail(xeBadNameStart);
      readAttribute(e, c);
    }
  }

  TXMLNode* readEmptyEnd() {
    char16_t c;
    read(c, xeElementNotClosed);
    if (c == u'>') return nullptr;
    fail(IsXMLWhiteSpace(c) ? xeWhiteSpaceNotAllowed : xeGreaterThanExpected);
  }

  void readAttribute(TXMLElement* element, char16_t first) {
    std::u16string& buf = s_.Buffer();
    buf.assign(1, first);
    char16_t c;
    for (;;) {
      scanName(buf);
      read(c, xeElementNotClosed);
      if (!IsXMLNameChar(c)) break;
      buf += c;
    }
    if (c != u'=' && !IsXMLWhiteSpace(c)) fail(xeBadNameChar);
    IXMLAttr attr = doc_ ? doc_->CreateAttribute(WideString()) : IXMLAttr(new TXMLAttr(nullptr));
    TXMLAttr* a = attr.get();
    a->nodeName_ = s_.TakeBuffer();
    auto& attributes = element->attributeMap().Items();
    if (attributes.empty()) attributes.reserve(8);
    attributes.push_back(std::move(attr));
    if (c != u'=') {
      if (!skipWhiteSpace(c)) fail(xeElementNotClosed);
      if (c != u'=') fail(xeMissingEquals);
    }
    if (!skipWhiteSpace(c)) fail(xeElementNotClosed);
    if (c != u'"' && c != u'\'') fail(xeMissingQuote);
    const char16_t quote = c;
    buf.clear();
    for (;;) {
      scan(buf, kQuoteStop);
      read(c, xeLiteralNotClosed);
      if (c == quote) break;
      if (c == u'&') {
        readReference(buf);
      } else if (c == u'<') {
        fail(xeLessThanInAttribute);
      } else {
        buf += c;
      }
    }
    a->nodeValue_ = s_.TakeBuffer();
  }

  void readEndTag(TXMLNode* parent) {
    std::u16string& buf = s_.Buffer();
    buf.clear();
    char16_t c;
    for (;;) {
      scan(buf, kEndTagStop);
      read(c, xeEndTagNotClosed);
      if (c == u'>') break;
      buf += c;
    }
    WideString endName = s_.TakeBuffer();
    if (endName != parent->NodeName()) {
      throw EXMLException(HIERARCHY_REQUEST_ERR, xeEndTagMismatch, {endName, parent->NodeName()});
    }
  }

  void readProcessingInstruction(TXMLNode* parent) {
    IXMLProcessingInstruction instruction =
        doc_ ? doc_->CreateProcessingInstruction(WideString(), WideString())
             : IXMLProcessingInstruction(new TXMLProcessingInstruction(nullptr, {}, {}));
    TXMLProcessingInstruction* pi = instruction.get();
    append(parent, std::move(instruction));
    std::u16string& buf = s_.Buffer();
    char16_t c;
    read(c, xePINotClosed);
    if (!IsXMLNameStart(c)) fail(xeBadNameStart);
    buf.assign(1, c);
    for (;;) {
      read(c, xePINotClosed);
      if (IsXMLWhiteSpace(c)) break;
      if (!IsXMLNameChar(c)) fail(xeBadNameChar);
      buf += c;
    }
    pi->nodeName_ = s_.TakeBuffer();
    bool atQuestionMark = false;
    if (!skipWhiteSpace(c)) fail(xePINotClosed);
    if (c == u'?') {
      atQuestionMark = true;
    } else {
      buf += c;
    }
    for (;;) {
      if (!atQuestionMark) {
        scan(buf, kPIStop);
        read(c, xePINotClosed);
        if (c == u'?') {
          atQuestionMark = true;
        } else if (IsXMLChar(c)) {
          buf += c;
        } else {
          fail(xeBadNameChar);
        }
        continue;
      }
      read(c, xePINotClosed);
      if (c == u'>') break;
      // "??>" ends the instruction after one "?" of data.
      buf += u'?';
      if (c != u'?') {
        buf += c;
        atQuestionMark = false;
      }
    }
    pi->data_ = s_.TakeBuffer();
    if (sameTextASCII(pi->nodeName_, u"xml")) {
      if (std::optional<int> codePage = EncodingFromDeclaration(pi->data_)) s_.SetCodePage(*codePage);
    }
  }

  // After "<!": a comment, a document type or a CDATA section; anything else is skipped.
  void readDeclaration(TXMLNode* parent) {
    char16_t c;
    WideString probe;
    for (;;) {
      read(c, xeDeclarationNotClosed);
      if (c == u'-') {
        read(c, xeCommentNotClosed);
        if (c != u'-') throw Exception(u"Invalid node <!-" + WideString(1, c));
        return readComment(parent);
      }
      if (c == u'D' || c == u'[') {
        if (!s_.ReadText(6, probe)) fail(xeDeclarationNotClosed);
        if (c == u'D' && probe == u"OCTYPE") {
          s_.ClearBuffer();
          return readDocType(parent);
        }
        if (c == u'[' && probe == u"CDATA[") {
          s_.ClearBuffer();
          return readCData(parent);
        }
      }
    }
  }

  void readComment(TXMLNode* parent) {
    IXMLComment comment = doc_ ? doc_->CreateComment(WideString()) : IXMLComment(new TXMLComment(nullptr));
    TXMLComment* node = comment.get();
    append(parent, std::move(comment));
    std::u16string& buf = s_.Buffer();
    buf.clear();
    char16_t c;
    for (;;) {
      scan(buf, kCommentStop);
      read(c, xeCommentNotClosed);
      if (c != u'-') {
        buf += c;
        continue;
      }
      read(c, xeCommentNotClosed);
      if (c == u'-') break;
      buf += u'-';
      buf += c;
    }
    do {
      read(c, xeCommentNotClosed);
    } while (c != u'>');
    node->SetNodeValue(s_.TakeBuffer());
  }

  void readCData(TXMLNode* parent) {
    IXMLCDATASection section =
        doc_ ? doc_->CreateCDATASection(WideString()) : IXMLCDATASection(new TXMLCDATASection(nullptr));
    TXMLCDATASection* node = section.get();
    append(parent, std::move(section));
    std::u16string& buf = s_.Buffer();
    buf.clear();
    char16_t c;
    std::size_t brackets = 0;
    for (;;) {
      if (brackets == 0) scan(buf, kCDataStop);
      read(c, xeCDataNotClosed);
      if (c == u']') {
        ++brackets;
        continue;
      }
      if (c == u'>' && brackets >= 2) {
        buf.append(brackets - 2, u']');
        break;
      }
      buf.append(brackets, u']');
      brackets = 0;
      buf += c;
    }
    node->nodeValue_ = s_.TakeBuffer();
  }

  void readDocType(TXMLNode* parent) {
    IXMLDocumentType docType =
        doc_ ? doc_->CreateDocType(WideString()) : IXMLDocumentType(new TXMLDocumentType(nullptr));
    TXMLDocumentType* node = docType.get();
    append(parent, docType);
    std::u16string& buf = s_.Buffer();
    buf.clear();
    char16_t c;
    if (!skipWhiteSpace(c)) fail(xeDeclarationNotClosed);
    int depth = 0;
    for (;;) {
      if (c == u'>' && depth <= 0) break;
      buf += c;
      if (c == u'[') {
        ++depth;
      } else if (c == u']') {
        --depth;
      } else if (c == u'"' || c == u'\'') {
        const char16_t quote = c;
        do {
          read(c, xeDeclarationNotClosed);
          buf += c;
        } while (c != quote);
      }
      read(c, xeDeclarationNotClosed);
    }
    node->SetNodeValue(s_.TakeBuffer());
    if (doc_) doc_->setDocType(docType);
  }

  TXMLTextStream& s_;
  TXMLDocument* doc_;
  bool preserve_;
  std::vector<TXMLNode*> open_;
  std::u16string entityName_;
};

// ---------------------------------------------------------------------------------------
// Writer

void TXMLNode::writeChildren(TXMLTextStream& stream) {
  stream.IncIndent();
  for (int i = 0; i < childCount(); ++i) childAt(i)->WriteMarkup(stream);
  stream.DecIndent();
}

void TXMLNode::WriteMarkup(TXMLTextStream& stream) { writeChildren(stream); }

void TXMLElement::WriteMarkup(TXMLTextStream& stream) {
  const bool indented = stream.OutputFormat() == xofIndented;
  stream.WriteIndent(false);
  stream.WriteString(u"<");
  stream.WriteString(NodeName());
  for (int i = 0; i < attrCount(); ++i) {
    TXMLNode* attr = attributes_->Items()[i].get();
    stream.WriteString(u" ");
    stream.WriteString(attr->NodeName());
    stream.WriteString(u"=\"");
    stream.WriteString(XMLEscapeText(attr->NodeValue(), false), TXMLUnencodable::CharRef);
    stream.WriteString(u"\"");
  }
  const bool textElement = IsTextElement();
  if (childCount() == 0 || (textElement && childAt(0)->Text().empty())) {
    stream.WriteString(indented ? u" />" : u"/>");
    return;
  }
  stream.WriteString(u">");
  writeChildren(stream);
  if (!textElement) stream.WriteIndent(false);
  stream.WriteString(u"</");
  stream.WriteString(NodeName());
  stream.WriteString(u">");
}

void TXMLAttr::WriteMarkup(TXMLTextStream& stream) {
  stream.WriteString(NodeName());
  stream.WriteString(u"=\"");
  stream.WriteString(XMLEscapeText(NodeValue(), false), TXMLUnencodable::CharRef);
  stream.WriteString(u"\"");
}

void TXMLCharacterData::WriteMarkup(TXMLTextStream& stream) {
  // Normalised first, so that one line break gives one "&#10;" whatever its form.
  stream.WriteString(XMLEscapeText(NormalizeLineBreaks(NodeValue()), true), TXMLUnencodable::CharRef);
}

void TXMLCDATASection::WriteMarkup(TXMLTextStream& stream) {
  stream.WriteIndent(true);
  stream.WriteString(u"<![CDATA[");
  // A character the code page cannot hold leaves the section for a character reference.
  std::u16string_view value = nodeValue_;
  std::size_t from = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    char32_t c = value[i];
    std::size_t len = 1;
    if (isHighSurrogate(value[i]) && i + 1 < value.size() && isLowSurrogate(value[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (value[i + 1] - 0xDC00);
      len = 2;
    }
    if (c >= 0x80 && !stream.CanEncode(c)) {
      stream.WriteString(value.substr(from, i - from));
      stream.WriteString(u"]]>");
      stream.WriteString(value.substr(i, len), TXMLUnencodable::CharRef);
      stream.WriteString(u"<![CDATA[");
      from = i + len;
    }
    i += len - 1;
  }
  stream.WriteString(value.substr(from));
  stream.WriteString(u"]]>");
}

void TXMLComment::WriteMarkup(TXMLTextStream& stream) {
  // "--" inside a comment, or "-" at its end, would end it early: refuse to write it.
  if (nodeValue_.find(u"--") != WideString::npos || (!nodeValue_.empty() && nodeValue_.back() == u'-')) {
    throw EXMLException(INVALID_CHARACTER_ERR, xeCommentSyntax);
  }
  stream.WriteIndent(true);
  stream.WriteString(u"<!--");
  stream.WriteString(ExpandLineBreaks(nodeValue_));
  stream.WriteString(u"-->");
}

void TXMLProcessingInstruction::WriteMarkup(TXMLTextStream& stream) {
  if (data_.find(u"?>") != WideString::npos) throw EXMLException(INVALID_CHARACTER_ERR, xeBadPISyntax);
  stream.WriteIndent(false);
  stream.WriteString(u"<?");
  stream.WriteString(nodeName_);
  stream.WriteString(u" ");
  stream.WriteString(data_);
  stream.WriteString(u"?>");
  // A reader takes the code page of every "xml" instruction from here on; so does the writer.
  if (sameTextASCII(nodeName_, u"xml")) {
    if (std::optional<int> codePage = EncodingFromDeclaration(data_)) stream.SwitchOutputCodePage(*codePage);
  }
}

void TXMLDocumentType::WriteMarkup(TXMLTextStream& stream) {
  stream.WriteIndent(false);
  stream.WriteString(u"<!DOCTYPE ");
  stream.WriteString(nodeValue_);
  stream.WriteString(u">");
}

void TXMLDocument::WriteMarkup(TXMLTextStream& stream) {
  if (childCount() == 0) return;
  stream.IncIndent();
  for (int i = 0; i < childCount(); ++i) {
    if (i > 0) stream.WriteIndent(true);
    childAt(i)->WriteMarkup(stream);
  }
  stream.DecIndent();
}

// ---------------------------------------------------------------------------------------
// XPath subset

namespace {

// A double-quoted run starting at `open` (the opening quote): answers the index of its
// closing double quote (a doubled quote stands for one), or npos.
std::size_t closingQuote(std::u16string_view text, std::size_t open, WideString* value = nullptr) {
  for (std::size_t j = open + 1; j < text.size(); ++j) {
    if (text[j] == u'"') {
      if (j + 1 < text.size() && text[j + 1] == u'"') {
        if (value) *value += u'"';
        ++j;
        continue;
      }
      return j;
    }
    if (value) *value += text[j];
  }
  return std::u16string_view::npos;
}

bool isDecimal(std::u16string_view text) {
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

}  // namespace

TXPathLite::TXPathLite(std::u16string_view expression) {
  if (!expression.empty()) ParseExpression(expression);
}

void TXPathLite::ParseExpression(std::u16string_view expr) {
  const std::size_t len = expr.size();
  std::size_t i = (len >= 3 && expr.substr(0, 2) == u"//") ? 2 : (len >= 2 && expr[0] == u'/') ? 1 : 0;
  std::size_t stepStart = 0;
  for (; i < len; ++i) {
    char16_t c = expr[i];
    if (c == u'"' || c == u'\'') {
      std::size_t close = closingQuote(expr, i);
      if (close != std::u16string_view::npos) i = close;
    } else if (c == u'/') {
      steps_.push_back(ParseStep(expr.substr(stepStart, i - stepStart)));
      stepStart = i;
      if (i + 1 < len && expr[i + 1] == u'/') ++i;
    }
  }
  std::u16string_view last = expr.substr(stepStart);
  if (!last.empty() && last != u"/" && last != u"//") steps_.push_back(ParseStep(last));
}

TXPathMatch TXPathLite::ParseStep(std::u16string_view stepText) {
  WideString trimmed = TrimXMLWhiteSpace(stepText);
  std::u16string_view t = trimmed;
  TXPathMatch step;
  std::size_t i = 0;
  if (t.size() >= 3 && t.substr(0, 2) == u"//") {
    step.Descendant = true;
    i = 2;
  } else if (!t.empty() && t[0] == u'/') {
    i = 1;
  }
  bool nameFixed = false;
  while (i < t.size()) {
    char16_t c = t[i];
    if (c == u'@') {
      nameFixed = true;
      std::size_t next = t.find(u'@', i + 1);
      if (next == std::u16string_view::npos) next = t.size();
      step.Tests.push_back({WideString(t.substr(i + 1, next - i - 1)), {}, pkSelectAttribute});
      i = next;
      continue;
    }
    if (c != u'[') {
      if (!nameFixed) step.ElementName += c;
      ++i;
      continue;
    }
    nameFixed = true;
    if (i + 1 >= t.size()) break;
    const char16_t sign = t[i + 1];
    std::size_t end = t.find_first_of(u"=]!", i + 2);
    if (end == std::u16string_view::npos) break;
    WideString attrName(t.substr(i + 2, end - i - 2));
    if (t[end] == u']') {
      if (sign == u'@') {
        step.Tests.push_back({attrName, {}, pkHasAttribute});
      } else if (sign == u'!') {
        step.Tests.push_back({attrName, {}, pkNoAttribute});
      } else if (std::u16string_view position = t.substr(i + 1, end - i - 1); isDecimal(position)) {
        step.Tests.push_back({{}, WideString(position), pkPosition});
      }
      i = end + 1;
      continue;
    }
    TXPathPredicateKind kind = pkEquals;
    std::size_t valueAt = end + 1;
    if (t[end] == u'!') {
      if (end + 1 >= t.size() || t[end + 1] != u'=') {
        i = end + 1;
        continue;
      }
      kind = pkNotEquals;
      valueAt = end + 2;
    }
    // The character after "=" opens the value; the value runs to the closing double quote.
    WideString value;
    std::size_t close = valueAt < t.size() ? closingQuote(t, valueAt, &value) : std::u16string_view::npos;
    step.Tests.push_back({attrName, value, kind});
    i = close == std::u16string_view::npos ? t.size() : close + 1;
  }
  return step;
}

void TXPathLite::FindDescendants(TXMLNode* node, const WideString& name, bool firstOnly,
                                 std::vector<IXMLNode>& out) {
  std::vector<TXMLNode*> matched;
  for (int i = 0; i < node->childCount(); ++i) {
    TXMLNode* child = node->childAt(i);
    if (child->NodeType() == ELEMENT_NODE && sameTextASCII(child->NodeName(), name)) {
      matched.push_back(child);
      out.push_back(IXMLNode(child));
    }
  }
  if (firstOnly && !matched.empty()) return;
  for (int i = 0; i < node->childCount(); ++i) {
    TXMLNode* child = node->childAt(i);
    if (std::find(matched.begin(), matched.end(), child) != matched.end()) continue;
    std::vector<IXMLNode> found;
    FindDescendants(child, name, firstOnly, found);
    if (firstOnly && found.size() > 1) found.resize(1);
    out.insert(out.end(), found.begin(), found.end());
  }
}

void TXPathLite::EvaluateStep(const TXPathMatch& step, std::size_t index, TXMLNode* node, bool firstOnly,
                              std::vector<IXMLNode>& matches) const {
  const WideString name = TrimXMLWhiteSpace(step.ElementName);
  const bool any = name == u"*";
  std::vector<IXMLNode> candidates;
  if (step.Descendant) {
    FindDescendants(node, name, firstOnly, candidates);
  } else if (index == 0) {
    candidates.push_back(IXMLNode(node));
  } else {
    for (int i = 0; i < node->childCount(); ++i) {
      TXMLNode* child = node->childAt(i);
      if (any || (child->NodeType() == ELEMENT_NODE && sameTextASCII(child->NodeName(), name))) {
        candidates.push_back(IXMLNode(child));
      }
    }
  }
  bool hasPosition = false;
  for (const TXPathPredicate& test : step.Tests) hasPosition |= test.Kind == pkPosition;
  for (IXMLNode candidate : candidates) {
    if (!any && !sameTextASCII(candidate->NodeName(), name)) continue;
    bool passed = true;
    for (const TXPathPredicate& test : step.Tests) {
      switch (test.Kind) {
        case pkEquals:
        case pkNotEquals: {
          WideString value = candidate->GetAttribute(test.AttributeName);
          bool equal;
          if (!test.Value.empty() && test.Value.back() == u'*') {
            equal =
                startsWithTextASCII(value, std::u16string_view(test.Value).substr(0, test.Value.size() - 1));
          } else {
            equal = sameTextASCII(value, test.Value);
          }
          if (equal != (test.Kind == pkEquals)) passed = false;
          break;
        }
        case pkHasAttribute:
          if (candidate->GetAttribute(test.AttributeName).empty()) passed = false;
          break;
        case pkNoAttribute:
          if (!candidate->GetAttribute(test.AttributeName).empty()) passed = false;
          break;
        case pkPosition: {
          std::size_t n = std::stoul(std::string(test.Value.begin(), test.Value.end()).substr(0, 9));
          if (n < candidates.size()) {
            candidate = candidates[n];
          } else {
            passed = false;
          }
          break;
        }
        case pkSelectAttribute:
          if (passed) {
            if (IXMLAttr attr = candidate->GetAttributeNode(test.AttributeName)) matches.push_back(attr);
            return;
          }
          break;
      }
    }
    if (!passed) continue;
    // A position test picks one node: answer it once, not once per candidate.
    if (hasPosition && std::find(matches.begin(), matches.end(), candidate) != matches.end()) continue;
    matches.push_back(candidate);
  }
}

IXMLNodeList TXPathLite::Evaluate(TXMLNode* startNode, bool firstOnly) const {
  IXMLNodeList result(new TXMLNodeList());
  if (!startNode || steps_.empty()) return result;
  std::vector<IXMLNode> current;
  for (int i = 0; i < startNode->childCount(); ++i) current.push_back(IXMLNode(startNode->childAt(i)));
  std::size_t index = 0;
  auto& out = result->Items();
  do {
    std::vector<IXMLNode> next;
    const bool last = index + 1 == steps_.size();
    for (const IXMLNode& node : current) {
      EvaluateStep(steps_[index], index, node.get(), firstOnly, last ? out : next);
      if (firstOnly && !out.empty()) break;
    }
    current.swap(next);
    ++index;
  } while (!(firstOnly && !out.empty()) && index < steps_.size());
  return result;
}

// ---------------------------------------------------------------------------------------
// Document

TXMLDocument::TXMLDocument()
    : TXMLNode(nullptr, DOCUMENT_NODE, u"#document"), parseError_(new TXMLParseError()) {
  ownerDocument_ = this;
}

TXMLDocument::~TXMLDocument() {
  parseError_ = nullptr;
  // Every node loses its link to this document; subtrees still held by callers survive
  // without it. Nodes only this document holds are taken apart in the same walk, which
  // keeps the teardown of a large or deep tree flat and visits each node once.
  std::vector<IXMLNode> pending;
  auto dismantle = [&pending](TXMLNode* node) {
    if (node->childNodes_) {
      for (IXMLNode& child : node->childNodes_->Items()) {
        if (child && child->parent_ == node) child->parent_ = nullptr;
        pending.push_back(std::move(child));
      }
      node->childNodes_->Items().clear();
    }
    if (node->attributes_) {
      for (IXMLNode& attr : node->attributes_->Items()) pending.push_back(std::move(attr));
      node->attributes_->Items().clear();
    }
  };
  auto soleOwner = [](const TXMLNode* node, int expected) {
    return node->RefCount() == expected && (!node->childNodes_ || node->childNodes_->RefCount() == 1) &&
           (!node->attributes_ || node->attributes_->RefCount() == 1);
  };
  if (soleOwner(this, 0)) {
    dismantle(this);
  } else {
    for (int i = 0; i < childCount(); ++i) childAt(i)->ClearOwnerDocument();
  }
  if (docType_) docType_->ClearOwnerDocument();
  while (!pending.empty()) {
    IXMLNode node = std::move(pending.back());
    pending.pop_back();
    if (!node) continue;
    if (soleOwner(node.get(), 1)) {
      node->ownerDocument_ = nullptr;
      dismantle(node.get());
    } else {
      node->ClearOwnerDocument();
    }
  }
}

IXMLDocument TXMLDocument::CreateWithRoot(const WideString& rootName) {
  IXMLDocument doc = Create();
  IXMLElement root = doc->CreateElement(rootName);
  root->parent_ = doc.get();
  doc->childList().Items().push_back(root);
  return doc;
}

IXMLElement TXMLDocument::GetDocumentElement() const {
  for (int i = 0; i < childCount(); ++i) {
    if (childAt(i)->NodeType() == ELEMENT_NODE) return IXMLNode(childAt(i)).As<TXMLElement>();
  }
  return nullptr;
}

void TXMLDocument::SetDocumentElement(const IXMLElement& element) {
  if (!element) return;
  for (int i = 0; i < childCount(); ++i) {
    if (childAt(i)->NodeType() == ELEMENT_NODE) {
      ReplaceChild(element, IXMLNode(childAt(i)));
      return;
    }
  }
  AppendChild(element);
}

IXMLAttr TXMLDocument::CreateAttribute(const WideString& name) { return IXMLAttr(new TXMLAttr(this, name)); }

IXMLCDATASection TXMLDocument::CreateCDATASection(const WideString& data) {
  return IXMLCDATASection(new TXMLCDATASection(this, data));
}

IXMLComment TXMLDocument::CreateComment(const WideString& data) {
  return IXMLComment(new TXMLComment(this, data));
}

IXMLDocumentType TXMLDocument::CreateDocType(const WideString& data) {
  docType_ = IXMLDocumentType(new TXMLDocumentType(this, data));
  return docType_;
}

IXMLDocumentFragment TXMLDocument::CreateDocumentFragment() {
  return IXMLDocumentFragment(new TXMLDocumentFragment(this));
}

IXMLElement TXMLDocument::CreateElement(const WideString& name) {
  return IXMLElement(new TXMLElement(this, name));
}

IXMLNode TXMLDocument::CreateEntityReference(const WideString&) { notSupported("CreateEntityReference"); }

IXMLProcessingInstruction TXMLDocument::CreateProcessingInstruction(const WideString& target,
                                                                    const WideString& data) {
  return IXMLProcessingInstruction(new TXMLProcessingInstruction(this, target, data));
}

IXMLText TXMLDocument::CreateTextNode(const WideString& data) { return IXMLText(new TXMLText(this, data)); }

IXMLNode TXMLDocument::makeCopy(TXMLDocument*) const { return IXMLNode(new TXMLDocument()); }

WideString TXMLDocument::Text() const {
  IXMLElement root = GetDocumentElement();
  return root ? root->Text() : WideString();
}

IXMLNodeList TXMLDocument::GetElementsByTagName(std::u16string_view name) {
  IXMLElement root = GetDocumentElement();
  return root ? root->GetElementsByTagName(name) : IXMLNodeList(new TXMLNodeList());
}

IXMLNode TXMLDocument::GetDocBinding(const WideString& name, TXMLNodeFactory nodeClass) {
  RegisterChildNode(name, nodeClass);
  IXMLNodeList children = ChildNodes();
  for (const IXMLNode& child : *children) {
    if (child->NodeType() == ELEMENT_NODE) return child;
  }
  IXMLElement root = CreateElement(name);
  AppendChild(root);
  IXMLNodeList bound = ChildNodes();
  return bound->Item(bound->Count() - 1);
}

bool TXMLDocument::loadFrom(TXMLTextStream& stream) {
  parseError_->Reset();
  parseFailed_ = false;
  if (childNodes_) childNodes_->Clear();
  bool result = true;
  try {
    XMLParser(stream, this).parseContent(this);
  } catch (const EXMLException& e) {
    fillParseError(e, stream);
    result = false;
  }
  url_.clear();
  return result;
}

void TXMLDocument::fillParseError(const EXMLException& e, TXMLTextStream& stream) {
  parseFailed_ = true;
  TXMLParseError& record = *parseError_;
  record.errorCode_ = e.Reason();
  record.filePos_ = static_cast<int>(stream.Position());
  record.line_ = stream.Line() + 1;
  record.linePos_ = stream.LinePosition();
  record.reason_ = e.Reason() >= 0 && e.Reason() < XMLErrorCount ? XMLErrors[e.Reason()].Reason : e.Message();
  record.srcText_ = stream.CurrentLineText();
  if (record.srcText_.empty()) record.srcText_ = stream.PreviousBuffer();
  if (record.srcText_.empty() && stream.PreviousChar() != 0)
    record.srcText_ = WideString(1, stream.PreviousChar());
  record.url_ = url_;
}

bool TXMLDocument::loadFromBytes(std::string_view bytes) {
  IXMLTextStream stream(new TXMLTextStream(bytes, CP_UTF8_XML));
  return loadFrom(*stream);
}

bool TXMLDocument::LoadXML(std::u16string_view text) {
  IXMLTextStream stream(new TXMLTextStream(text));
  return loadFrom(*stream);
}

namespace {

// The platform's path mapping: either delimiter, and names written on a system that
// ignores case found in any case.
std::string nativePath(const WideString& fileName) { return ToNativePath(fileName); }

std::string readWholeFile(const WideString& fileName) {
  std::string path = nativePath(fileName);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    int err = fd < 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : errno;
    if (fd >= 0) ::close(fd);
    throw EFOpenError(u"Cannot open file \"" + fileName + u"\". " + UTF8ToWide(std::strerror(err)));
  }
  std::string data;
  data.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      throw EReadError(u"Stream read error: " + UTF8ToWide(std::strerror(err)));
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return data;
}

// Writes the bytes to a new file beside the target and renames it over the target, so the
// old file stays whole until the new one is complete.
void replaceFile(const WideString& fileName, const std::string& bytes) {
  const std::string path = nativePath(fileName);
  struct stat st {};
  const int err = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)        ? EISDIR
                  : WriteFileAtomic(path, bytes, ExistingFileMode(path, 0644)) ? 0
                                                                               : errno;
  if (err != 0)
    throw EFCreateError(u"Cannot create file \"" + fileName + u"\". " + UTF8ToWide(std::strerror(err)));
}

}  // namespace

bool TXMLDocument::LoadFromFile(const WideString& fileName) {
  url_ = fileName;
  std::string data;
  try {
    data = readWholeFile(fileName);
  } catch (...) {
    url_.clear();
    throw;
  }
  IXMLTextStream stream(new TXMLTextStream(data, CP_UTF8_XML));
  return loadFrom(*stream);
}

std::string TXMLDocument::saveToBytes(TXMLOutputFormat format, int defaultCodePage) {
  // The declaration is read for its code page exactly as loading reads it, so what is
  // saved always loads back in the code page it was written in.
  IXMLProcessingInstruction decl = declaration();
  int codePage = (decl ? EncodingFromDeclaration(decl->Data()) : std::nullopt).value_or(defaultCodePage);
  IXMLTextStream stream(new TXMLTextStream(codePage));
  stream->SetOutputFormat(format);
  WriteMarkup(*stream);
  return stream->Bytes();
}

void TXMLDocument::SaveToFile(const WideString& fileName, TXMLOutputFormat format, int defaultCodePage) {
  replaceFile(fileName, saveToBytes(format, defaultCodePage));
}

IXMLProcessingInstruction TXMLDocument::declaration() const {
  if (childCount() == 0) return nullptr;
  TXMLNode* first = childAt(0);
  if (first->NodeType() != PROCESSING_INSTRUCTION_NODE || first->NodeName() != u"xml") return nullptr;
  return IXMLNode(first).As<TXMLProcessingInstruction>();
}

WideString TXMLDocument::declarationItem(std::u16string_view name) const {
  IXMLProcessingInstruction decl = declaration();
  if (!decl) return {};
  std::u16string_view data = decl->Data();
  std::size_t at = data.find(name);
  if (at == std::u16string_view::npos) return {};
  std::size_t open = data.find_first_of(u"\"'", at + name.size());
  if (open == std::u16string_view::npos) return {};
  std::size_t close = data.find_first_of(u"\"'", open + 1);
  if (close == std::u16string_view::npos) return {};
  return WideString(data.substr(open + 1, close - open - 1));
}

void TXMLDocument::setDeclarationItem(int item, const WideString& value) {
  IXMLProcessingInstruction old = declaration();
  WideString items[3] = {u"1.0", {}, {}};
  if (old) {
    items[0] = Version();
    if (items[0].empty()) items[0] = u"1.0";
    items[1] = Encoding();
    items[2] = Standalone();
  }
  items[item] = value;
  static constexpr std::u16string_view kNames[3] = {u"version", u"encoding", u"standalone"};
  WideString data;
  for (int i = 0; i < 3; ++i) {
    if (items[i].empty()) continue;
    if (!data.empty()) data += u' ';
    data += WideString(kNames[i]) + u"=\"" + items[i] + u"\"";
  }
  IXMLProcessingInstruction decl = CreateProcessingInstruction(u"xml", data);
  if (old) {
    ReplaceChild(decl, old);
  } else {
    childList().Insert(0, decl);
  }
}

// ---------------------------------------------------------------------------------------
// Free functions

IXMLDocument NewXMLDocument() { return TXMLDocument::Create(); }

IXMLDocument LoadXMLFromString(std::u16string_view text) {
  IXMLDocument doc = TXMLDocument::Create();
  doc->LoadXML(text);
  return doc;
}

IXMLDocument LoadXMLFromAnsiString(std::string_view data) {
  IXMLDocument doc = TXMLDocument::Create();
  doc->loadFromBytes(data);
  return doc;
}

IXMLDocument LoadXMLFromFile(const WideString& fileName) {
  struct stat st {};
  if (::stat(nativePath(fileName).c_str(), &st) != 0) return nullptr;
  IXMLDocument doc = TXMLDocument::Create();
  doc->LoadFromFile(fileName);
  return doc;
}

bool SaveXMLToFile(const IXMLDocument& document, const WideString& fileName) {
  document->SaveToFile(fileName, xofIndented, CP_UTF8_XML);
  return true;
}
