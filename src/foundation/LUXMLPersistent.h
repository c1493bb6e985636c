// Forms and frames read from ".xfm" files: the XML form reader TXMLReader and the entry
// LoadFormFromXfm that reads one file per class level of a form, base classes first.
// The reader works inside the class library's component streaming (owners, parents,
// DefineProperties, ReadState, Loaded, the global name space and its fixups), as the
// binary reader does.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vcl/Filer.h"

namespace xfm {
struct Node;
}

class TXMLReader : public TFiler {
  QF_CLASS(TXMLReader)
  TXMLReader();
  ~TXMLReader() override;

  // Loads the file when it exists; true when its document element is "xform". A file
  // that does not parse is logged and counts as no XML form.
  bool Open(const WideString& fileName);
  // Same for XML text already in memory (name is used in log lines).
  bool OpenText(const std::string& utf8OrBomText, const WideString& name = {});
  // Reads the root component element into root; null when no root element was opened.
  TComponent* ReadRootComponent(TComponent* root);
  void SetRoot(TComponent* root) override;

  void DefineProperty(const WideString& name, const TReaderProc& readData, const TWriterProc& writeData,
                      bool hasData) override;
  void DefineBinaryProperty(const WideString& name, const TStreamProc& readData, const TStreamProc& writeData,
                            bool hasData) override;

  const xfm::Node* CurrentElement() const { return current_; }

  // The class library reader's events.
  std::function<void(TReader*, const WideString& message, bool& handled)> OnError;
  std::function<void(TReader*, const WideString& methodName, TMethod& method, bool& error)> OnFindMethod;
  std::function<void(TReader*, TClass, TComponent*& component)> OnCreateComponent;
  std::function<void(TReader*, const WideString& className, TClass& cls)> OnFindComponentClass;
  std::function<void(TReader*, TComponent*, WideString& name)> OnSetName;
  std::function<void(TReader*, WideString& name)> OnReferenceName;
  std::function<void(TReader*, const WideString& name, TComponent*& instance)> OnFindComponentInstance;

 private:
  struct Fixup {
    TObject* instance;
    PPropInfo prop;
    WideString name;
    TComponent* root;
  };
  void readComponentState(TComponent* component);
  void readObjectAndFixup(TPersistent* object, const xfm::Node* element);
  void readObject(TPersistent* object, const xfm::Node* element);
  void readProperties(TPersistent* object, const xfm::Node* element);
  void readProperty(TPersistent* object, const WideString& name, const WideString& text,
                    const xfm::Node* element);
  void readPropertyInner(TPersistent* object, const WideString& name, const WideString& text,
                         const xfm::Node* element);
  void readPropValue(TObject* object, PPropInfo prop, const WideString& text, const xfm::Node* element);
  void readNestedObject(TPersistent* object, const xfm::Node* element);
  void readCollection(TCollection* collection, const xfm::Node* element);
  void readChildren(TComponent* object, const xfm::Node* element);
  void readComponent(const xfm::Node* element);
  TClass findComponentClass(const WideString& className);
  void resolveFixups();
  bool offerError(const WideString& message);
  void makeHelperReader(TReader& reader);
  const xfm::Node* definedPropertyElement(const WideString& name);

  std::unique_ptr<xfm::Node> document_;
  const xfm::Node* rootElement_ = nullptr;
  const xfm::Node* current_ = nullptr;
  std::vector<TComponent*>* loaded_ = nullptr;
  std::vector<Fixup>* fixups_ = nullptr;
  TComponent* owner_ = nullptr;
  TComponent* parent_ = nullptr;
  TPersistent* defining_ = nullptr;
  WideString definedFilter_;  // only this defined property, when set
  bool definedMatched_ = false;
  const xfm::Node* definedElement_ = nullptr;  // the element of a defined property read by name
  std::vector<const xfm::Node*> handled_;
  WideString fileName_;
};

// Reads the ".xfm" file of every class level of instance below stopClass (base classes
// first) from folder, or from the program's folder when folder is empty. True when at
// least one level was read; fileName then names the most derived level's file.
bool LoadFormFromXfm(TComponent* instance, TClass stopClass, const WideString& folder, WideString& fileName);
// One file into instance with a new reader; true when the file opened as an XML form.
bool ReadComponentFromXfm(const WideString& fileName, TComponent* instance);

// Where the reader's log lines ("WARN: ..." for files that are no XML form, read
// procedures that failed) go; stderr when not set.
void SetXfmLogProc(std::function<void(const WideString&)> proc);

// Decodes hexadecimal digit pairs with white space (code 32 and below) between pairs.
// False at the first chunk that starts with no valid pair; out keeps what was decoded.
bool ReadHexBinary(std::u16string_view text, std::vector<std::uint8_t>& out);
