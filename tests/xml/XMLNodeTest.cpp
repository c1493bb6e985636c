/*
 * Exercises the DOM node layer through its interfaces: sibling and parent links, lookup of
 * attributes and children by name, and writing node values and text. It covers the rules and error
 * codes for inserting, removing and replacing children, cloning, element search, the node list and
 * the named node map. It also covers operations that raise instead of acting, subtrees that
 * outlive their document, and binding child elements to a registered node class. Errors are
 * compared as pairs of DOM code and reason through domError, and most tests start from the small
 * tree that sample parses.
 */
#include <gtest/gtest.h>

#include <functional>

#include "xml/XMLTestUtil.h"

namespace {

// Runs `body` and answers the DOM code and reason of the EXMLException it raises
// (-1, -1 when it raises none).
template <typename F>
std::pair<int, int> domError(F body) {
  try {
    body();
  } catch (const EXMLException& e) {
    return {e.Code(), e.Reason()};
  }
  return {-1, -1};
}

// r holds the three elements a, b and part and one attribute id; a holds text and b holds the
// empty element c.
IXMLDocument sample() { return Parse(u"<r id=\"1\"><a>t</a><b><c/></b><part/></r>"); }

}  // namespace

TEST(XMLNode, SiblingsAtTheEdgesAreNil) {
  IXMLDocument doc = sample();
  IXMLNode root = doc->GetDocumentElement();
  // At either end of the list the missing sibling is answered as nil, not raised.
  EXPECT_FALSE(root->LastChild()->NextSibling());
  EXPECT_FALSE(root->FirstChild()->PreviousSibling());
  EXPECT_EQ(U8(root->FirstChild()->NextSibling()->NodeName()), "b");
  EXPECT_EQ(U8(root->LastChild()->PreviousSibling()->NodeName()), "b");
  // An element made with no document and never added to a list has no siblings either.
  IXMLElement free(new TXMLElement(nullptr, u"x"));
  EXPECT_FALSE(free->NextSibling());
  EXPECT_FALSE(free->PreviousSibling());
}

TEST(XMLNode, AttributesAndLookupByName) {
  IXMLDocument doc = sample();
  IXMLNode root = doc->GetDocumentElement();
  EXPECT_EQ(U8(root->GetAttribute(u"missing")), "");
  // FindNode ignores case, so PART finds part, and the node keeps its own spelling.
  EXPECT_EQ(U8(root->ChildNodes()->FindNode(u"PART")->NodeName()), "part");
  try {
    // Unlike FindNode, ItemByName raises when nothing matches and quotes the name in its message.
    root->ChildNodes()->ItemByName(u"nothing");
    FAIL();
  } catch (const EXMLException& e) {
    EXPECT_EQ(U8(e.Message()), "Node \"nothing\" not found");
  }
  // Setting ID updates the existing id attribute instead of adding a second one, and the stored
  // name stays id.
  root->SetAttribute(u"ID", u"2");
  ASSERT_EQ(root->Attributes()->Count(), 1);
  EXPECT_EQ(U8(root->Attributes()->Item(0)->NodeName()), "id");
  EXPECT_EQ(U8(root->GetAttribute(u"id")), "2");
  // A new attribute goes after the existing ones, as the first 20 characters of the XML show.
  root->SetAttribute(u"new", u"3");
  EXPECT_EQ(U8(root->XML()).substr(0, 20), "<r id=\"2\" new=\"3\"><a");
}

TEST(XMLNode, NodeValueWriteOnElements) {
  IXMLDocument doc = sample();
  IXMLNode root = doc->GetDocumentElement();
  IXMLNode a = root->ChildNodes()->FindNode(u"a");
  // a holds only text, so its value can be replaced and becomes that text.
  a->SetNodeValue(u"changed");
  EXPECT_EQ(U8(a->XML()), "<a>changed</a>");
  IXMLNode b = root->ChildNodes()->FindNode(u"b");
  // b holds an element, so writing a value raises DOM code 7 with reason 89.
  EXPECT_EQ(domError([&] { b->SetNodeValue(u"x"); }), std::make_pair(7, 89));
  IXMLNode part = root->ChildNodes()->FindNode(u"part");
  // Even an empty value gives the empty element part a text child whose parent link points back to
  // part.
  part->SetNodeValue(u"");
  EXPECT_EQ(part->ChildNodes()->Count(), 1);
  EXPECT_EQ(part->FirstChild()->NodeType(), TEXT_NODE);
  EXPECT_EQ(part->FirstChild()->ParentNode(), part);
  // An empty SetText removes the children instead of keeping an empty text node; a non-empty one
  // leaves root a text element.
  root->SetText(u"");
  EXPECT_FALSE(root->HasChildNodes());
  root->SetText(u"only");
  EXPECT_TRUE(root->IsTextElement());
  EXPECT_EQ(U8(root->Text()), "only");
}

TEST(XMLNode, InsertionRulesAndErrors) {
  IXMLDocument doc = sample();
  IXMLNode root = doc->GetDocumentElement();
  IXMLNode b = root->ChildNodes()->FindNode(u"b");
  IXMLNode c = b->FirstChild();
  struct Case {
    const char* what;
    std::function<void()> body;
    std::pair<int, int> expected;
  };
  // Each call must raise its paired code and reason. c lies under b, not under root, and the cycle
  // cases pass the node itself or an ancestor through AppendChild, ChildNodes()->Add and
  // ReplaceChild.
  const Case cases[] = {
      {"attribute under element", [&] { root->AppendChild(doc->CreateAttribute(u"x")); }, {3, 89}},
      {"reference child elsewhere", [&] { root->InsertBefore(doc->CreateElement(u"n"), c); }, {8, 0}},
      {"node under itself", [&] { b->AppendChild(b); }, {3, 0}},
      {"ancestor under descendant", [&] { c->AppendChild(root); }, {3, 0}},
      {"ancestor through the child list", [&] { c->ChildNodes()->Add(b); }, {3, 0}},
      {"replace with an ancestor", [&] { b->ReplaceChild(root, c); }, {3, 0}},
      {"CDATA end in data", [&] { doc->CreateCDATASection(u"a]]>b"); }, {5, 50}},
  };
  for (const Case& k : cases) EXPECT_EQ(domError(k.body), k.expected) << k.what;
  // None of the failed calls may have changed root's three children.
  EXPECT_EQ(root->ChildNodes()->Count(), 3);

  // A nil reference child makes InsertBefore append, so n becomes the last child.
  IXMLNode n = root->InsertBefore(doc->CreateElement(u"n"), nullptr);
  EXPECT_EQ(root->LastChild(), n);
  // Removing a node that is not a child answers nil and leaves the count at four.
  EXPECT_FALSE(root->RemoveChild(c));
  EXPECT_EQ(root->ChildNodes()->Count(), 4);
  IXMLNode removed = root->RemoveChild(n);
  EXPECT_EQ(removed, n);
  EXPECT_FALSE(n->ParentNode());  // no link to a parent that no longer lists it
}

TEST(XMLNode, NodeUnderSecondParentStaysInFirst) {
  IXMLDocument doc = Parse(u"<r><p1/><p2/></r>");
  IXMLNode root = doc->GetDocumentElement();
  IXMLNode p1 = root->FirstChild(), p2 = root->LastChild();
  IXMLNode shared = p1->AddChild(u"s");
  // Appending a node that already has a parent leaves it in the first list. Both lists then hold
  // it, its parent link names only p2, and the XML shows s twice.
  p2->AppendChild(shared);
  EXPECT_EQ(p1->ChildNodes()->Count(), 1);
  EXPECT_EQ(p2->ChildNodes()->Count(), 1);
  EXPECT_EQ(shared->ParentNode(), p2);
  EXPECT_EQ(U8(root->XML()), "<r><p1><s/></p1><p2><s/></p2></r>");
}

TEST(XMLNode, CloneCopiesChildrenOnce) {
  IXMLDocument doc = Parse(u"<r k=\"v\">one<x>two</x>three<!--c--></r>");
  IXMLNode root = doc->GetDocumentElement();
  // A shallow clone keeps the attributes but no children.
  IXMLNode shallow = root->CloneNode(false);
  EXPECT_EQ(U8(shallow->XML()), "<r k=\"v\"/>");
  // A deep clone writes the same XML as the original and stays in the same document, and its
  // children name the clone as parent.
  IXMLNode deep = root->CloneNode(true);
  EXPECT_EQ(U8(deep->XML()), U8(root->XML()));
  EXPECT_EQ(deep->OwnerDocument(), doc);
  EXPECT_EQ(deep->FirstChild()->ParentNode(), deep);
  IXMLDocument other = NewXMLDocument();
  // Cloning with another document makes that document the owner.
  IXMLNode foreign = root->CloneNode(other.get(), true);
  EXPECT_EQ(foreign->OwnerDocument(), other);
  IXMLNode doctype = doc->CreateDocType(u"r");
  // A document type node cannot be cloned, and trying raises an Exception.
  EXPECT_THROW(doctype->CloneNode(true), Exception);
}

TEST(XMLNode, GetElementsByTagNameSkipsTheNodeItself) {
  IXMLDocument doc = Parse(u"<x><y><x/></y><X a=\"1\"/></x>");
  IXMLNode root = doc->GetDocumentElement();
  // The search ignores case, so X matches x, and skips the node it starts from: it finds the inner
  // x and X but not root.
  IXMLNodeList found = root->GetElementsByTagName(u"x");
  ASSERT_EQ(found->Count(), 2);
  EXPECT_EQ(found->Item(0)->ParentNode()->NodeName(), u"y");
  EXPECT_EQ(U8(found->Item(1)->GetAttribute(u"a")), "1");
  // Searching from the document finds the same two here.
  EXPECT_EQ(doc->GetElementsByTagName(u"x")->Count(), 2);
}

TEST(XMLNode, ChildValuesAndEnsure) {
  IXMLDocument doc = Parse(u"<r><name>n</name></r>");
  IXMLNode root = doc->GetDocumentElement();
  // ChildValue ignores case and answers an empty string for a missing child.
  EXPECT_EQ(U8(root->ChildValue(u"NAME")), "n");
  EXPECT_EQ(U8(root->ChildValue(u"none")), "");
  // SetChildValue replaces the value of an existing child and appends a new child when none
  // matches.
  root->SetChildValue(u"name", u"m");
  root->SetChildValue(u"size", u"3");
  EXPECT_EQ(U8(root->XML()), "<r><name>m</name><size>3</size></r>");
  // EnsureChild answers the existing size element without adding another.
  EXPECT_EQ(root->EnsureChild(u"size"), root->LastChild());
  EXPECT_EQ(root->ChildNodes()->Count(), 2);
  IXMLAttr attr = root->EnsureAttributeNode(u"k", u"");
  // Asking again with K finds the attribute made as k and sets its value to v.
  EXPECT_EQ(root->EnsureAttributeNode(u"K", u"v"), attr);
  EXPECT_EQ(U8(root->GetAttribute(u"k")), "v");
  EXPECT_FALSE(root->IsEmpty());
  // A new element with no children or attributes is empty, while root is not.
  EXPECT_TRUE(doc->CreateElement(u"e")->IsEmpty());
}

TEST(XMLNode, ListOperations) {
  IXMLDocument doc = Parse(u"<r><a/><b/><c/></r>");
  IXMLNodeList list = doc->GetDocumentElement()->ChildNodes();
  try {
    // An index past the end raises EListError, and its message names the index.
    list->Item(5);
    FAIL();
  } catch (const EListError& e) {
    EXPECT_EQ(U8(e.Message()), "List index out of bounds (5)");
  }
  std::string names;
  // Reset starts NextNode from the first node; the range-for and the enumerator are two more
  // passes, and each must see a, b, c.
  list->Reset();
  while (IXMLNode n = list->NextNode()) names += U8(n->NodeName());
  for (const IXMLNode& n : *list) names += U8(n->NodeName());
  for (IXMLNodeListEnumerator e = list->GetEnumerator(); e->MoveNext();)
    names += U8(e->Current()->NodeName());
  EXPECT_EQ(names, "abcabcabc");
  // RemoveByName ignores case and answers the index the removed node had; c then moves up to index
  // 1.
  EXPECT_EQ(list->RemoveByName(u"B"), 1);
  EXPECT_EQ(list->IndexOfName(u"c"), 1);
  // Inserting through the list makes the list's owner the parent of the new node.
  list->Insert(0, doc->CreateElement(u"z"));
  EXPECT_EQ(list->Item(0)->ParentNode(), doc->GetDocumentElement());
  list->Delete(0);
  EXPECT_EQ(list->Count(), 2);
  EXPECT_EQ(list->Add(nullptr), -1);  // never a nil item
  // A nil insert is ignored too, so the count stays 2.
  list->Insert(0, nullptr);
  EXPECT_EQ(list->Count(), 2);
  IXMLNamedNodeMap map = doc->GetDocumentElement()->Attributes();
  IXMLAttr one = doc->CreateAttribute(u"n");
  one->SetValue(u"1");
  // SetNamedItem replaces an attribute whose name matches without regard to case, so N replaces n
  // and the map holds one item, with the value 2.
  map->SetNamedItem(one);
  IXMLAttr two = doc->CreateAttribute(u"N");
  two->SetValue(u"2");
  map->SetNamedItem(two);
  EXPECT_EQ(map->Count(), 1);
  EXPECT_EQ(U8(map->GetNamedItem(u"n")->NodeValue()), "2");
  // RemoveNamedItem answers the node it removed.
  EXPECT_EQ(map->RemoveNamedItem(u"n"), two);
  EXPECT_EQ(map->Count(), 0);
}

TEST(XMLNode, UnsupportedOperationsRaise) {
  IXMLDocument doc = Parse(u"<r a=\"1\">t</r>");
  IXMLNode root = doc->GetDocumentElement();
  // RemoveAttribute raises an assertion failure, while entity references and text splitting raise
  // an Exception.
  EXPECT_THROW(root->RemoveAttribute(u"a"), EAssertionFailed);
  EXPECT_THROW(doc->CreateEntityReference(u"x"), Exception);
  EXPECT_THROW(root->FirstChild().As<TXMLText>()->SplitText(1), Exception);
  root->SetAttributeNode(doc->CreateAttribute(u"b"));  // does nothing
  EXPECT_EQ(root->Attributes()->Count(), 1);
  // The text node still reports its length; As answers nil when the node is not of the requested
  // class.
  EXPECT_EQ(root->FirstChild().As<TXMLText>()->Length(), 1);
  EXPECT_FALSE(root.As<TXMLText>());
}

TEST(XMLNode, SubtreesOutliveTheirDocument) {
  IXMLNode kept;
  {
    IXMLDocument doc = Parse(u"<r><a><b/></a></r>");
    // Only the subtree under a is held; the document is released at the closing brace.
    kept = doc->GetDocumentElement()->FirstChild();
  }
  // Once the document is gone, the subtree has no owner or parent link, yet its children remain
  // and it still writes its XML.
  EXPECT_FALSE(kept->OwnerDocument());
  EXPECT_FALSE(kept->ParentNode());
  EXPECT_FALSE(kept->FirstChild()->OwnerDocument());
  EXPECT_EQ(U8(kept->XML()), "<a><b/></a>");
}

namespace {
// A node class with a factory that RegisterChildNode can call for element children of a given
// name.
class TItemNode : public TXMLNode {
 public:
  explicit TItemNode(TXMLDocument* doc) : TXMLNode(doc, ELEMENT_NODE) {}
  static TXMLNode* Make(TXMLDocument* doc) { return new TItemNode(doc); }
};
}  // namespace

TEST(XMLNode, RegisteredChildClassesBindToTheChildren) {
  IXMLDocument doc = Parse(u"<r><item v=\"1\">x</item><other/></r>");
  IXMLNode root = doc->GetDocumentElement();
  // Registering after the parse still binds the existing item child. It comes back as a TItemNode
  // with its name, type, text and attribute, while other stays a plain node.
  root->RegisterChildNode(u"item", &TItemNode::Make);
  IXMLNodeList children = root->ChildNodes();
  ASSERT_EQ(children->Count(), 2);
  IXMLNode bound = children->Item(0);
  EXPECT_TRUE(bound.As<TItemNode>());
  EXPECT_EQ(U8(bound->NodeName()), "item");
  EXPECT_EQ(bound->NodeType(), ELEMENT_NODE);
  EXPECT_EQ(U8(bound->NodeValue()), "x");
  EXPECT_EQ(U8(bound->GetAttribute(u"v")), "1");
  EXPECT_FALSE(children->Item(1).As<TItemNode>());
  // One name paired with no factories raises EXMLException.
  EXPECT_THROW(root->RegisterChildNodes({u"a"}, {}), EXMLException);
}
