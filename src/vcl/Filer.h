// The class library's binary component stream ("TPF0" form streams): TFiler, the reader
// TReader and the writer TWriter. A stream holds one root component: its class and name,
// its properties (name, typed value) in declaration order, then its child components.
// Every count and length read from a stream is checked against the bytes left.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vcl/Classes.h"
#include "vcl/Component.h"

enum TValueType : std::uint8_t {
  vaNull,
  vaList,
  vaInt8,
  vaInt16,
  vaInt32,
  vaExtended,
  vaString,
  vaIdent,
  vaFalse,
  vaTrue,
  vaBinary,
  vaSet,
  vaLString,
  vaNil,
  vaCollection,
  vaSingle,
  vaCurrency,
  vaDate,
  vaWString,
  vaInt64,
  vaUTF8String,
  vaDouble
};
constexpr int kMaxValueType = vaDouble;

enum TFilerFlag { ffInherited, ffChildPos, ffInline };
using TFilerFlags = TSet<TFilerFlag>;

// "TPF0": the signature of a form stream.
constexpr std::uint8_t kFilerSignature[4] = {'T', 'P', 'F', '0'};

using TReaderProc = std::function<void(TReader*)>;
using TWriterProc = std::function<void(TWriter*)>;
using TStreamProc = std::function<void(TStream*)>;

class TFiler : public TObject {
  QF_CLASS(TFiler)
  TComponent* Root() const { return root_; }
  virtual void SetRoot(TComponent* root) { root_ = root; }
  TComponent* LookupRoot() const { return lookupRoot_; }
  void SetLookupRoot(TComponent* root) { lookupRoot_ = root; }
  TPersistent* Ancestor() const { return ancestor_; }
  void SetAncestor(TPersistent* ancestor) { ancestor_ = ancestor; }
  bool IgnoreChildren = false;

  // Called by an object's DefineProperties for each property it streams itself.
  virtual void DefineProperty(const WideString& name, const TReaderProc& readData,
                              const TWriterProc& writeData, bool hasData) = 0;
  virtual void DefineBinaryProperty(const WideString& name, const TStreamProc& readData,
                                    const TStreamProc& writeData, bool hasData) = 0;
  virtual void FlushBuffer() {}

 protected:
  TComponent* root_ = nullptr;
  TComponent* lookupRoot_ = nullptr;
  TPersistent* ancestor_ = nullptr;
};

class TReader : public TFiler {
  QF_CLASS(TReader)
  explicit TReader(TStream* stream);
  ~TReader() override;

  // Events, as the class library's reader raises them.
  std::function<void(TReader*, const WideString& message, bool& handled)> OnError;
  std::function<void(TReader*, const WideString& methodName, TMethod& method, bool& error)> OnFindMethod;
  std::function<void(TReader*, TComponent*, WideString& name)> OnSetName;
  std::function<void(TReader*, WideString& name)> OnReferenceName;
  std::function<void(TReader*, TClass, TComponent*& component)> OnCreateComponent;
  std::function<void(TReader*, const WideString& className, TClass& cls)> OnFindComponentClass;
  std::function<void(TReader*, const WideString& name, TComponent*& instance)> OnFindComponentInstance;

  TComponent* Owner() const { return owner_; }
  void SetOwner(TComponent* owner) { owner_ = owner; }
  TComponent* Parent() const { return parent_; }
  void SetParent(TComponent* parent) { parent_ = parent; }
  TStream* Stream() { return stream_; }

  // Reads the whole stream into root (created from the stream's class when null).
  TComponent* ReadRootComponent(TComponent* root);
  TComponent* ReadComponent(TComponent* component);
  // The properties and children of a component; ReadState calls it. A reader made for
  // another format may take this step over with SetReadDataHook.
  void ReadData(TComponent* instance);
  void SetReadDataHook(std::function<void(TComponent*)> hook) { readDataHook_ = std::move(hook); }
  void ReadProperty(TPersistent* instance);
  void ReadCollection(TCollection* collection);

  void ReadSignature();
  void ReadPrefix(TFilerFlags& flags, int& childPos);
  TValueType ReadValue();
  TValueType NextValue();
  bool EndOfList();
  void ReadListBegin();
  void ReadListEnd();
  std::int32_t ReadInteger();
  std::int64_t ReadInt64();
  double ReadFloat();
  float ReadSingle();
  double ReadCurrency();
  double ReadDate();
  bool ReadBoolean();
  char16_t ReadChar();
  WideString ReadString();
  WideString ReadIdent();
  std::uint32_t ReadSet(PTypeInfo setType);
  std::vector<std::uint8_t> ReadBinary();
  // A short string: one length byte and the bytes.
  std::string ReadStr();
  void SkipValue();

  void DefineProperty(const WideString& name, const TReaderProc& readData, const TWriterProc& writeData,
                      bool hasData) override;
  void DefineBinaryProperty(const WideString& name, const TStreamProc& readData, const TStreamProc& writeData,
                            bool hasData) override;

  // Offers an error to OnError; true when the handler took it.
  bool Error(const WideString& message);
  TMethod FindMethod(TComponent* root, const WideString& name);
  const WideString& PropName() const { return propName_; }

 private:
  struct Fixup {
    TObject* instance;
    PPropInfo prop;
    WideString name;
    TComponent* root;
  };
  void readBytes(void* buffer, std::size_t count);
  std::uint8_t readByte();
  std::size_t checkedCount(std::int64_t count, std::size_t unit);
  void readDataInner(TComponent* instance);
  void readPropValue(TObject* instance, PPropInfo prop);
  void readStrings(TStrings* list);
  void resolveFixups();
  TClass findComponentClass(const std::string& className);
  void enter();
  void leave() { --depth_; }

  TStream* stream_;
  TComponent* owner_ = nullptr;
  TComponent* parent_ = nullptr;
  std::vector<Fixup>* fixups_ = nullptr;
  std::vector<TComponent*>* loaded_ = nullptr;
  WideString propName_;
  std::function<void(TComponent*)> readDataHook_;
  int depth_ = 0;
};

class TWriter : public TFiler {
  QF_CLASS(TWriter)
  explicit TWriter(TStream* stream) : stream_(stream) {}

  // Writes "TPF0" and root with its owned tree.
  void WriteRootComponent(TComponent* root);
  void WriteDescendent(TComponent* root, TComponent* ancestor);
  void WriteComponent(TComponent* component);
  void WriteData(TComponent* instance);
  void WriteProperties(TPersistent* instance);
  void WriteProperty(TPersistent* instance, PPropInfo prop);
  void WriteCollection(TCollection* collection);

  void WriteSignature();
  void WritePrefix(TFilerFlags flags, int childPos);
  void WriteValue(TValueType value);
  void WriteListBegin() { WriteValue(vaList); }
  void WriteListEnd() { WriteValue(vaNull); }
  void WriteInteger(std::int64_t value);
  void WriteFloat(double value);
  void WriteExtended(double value);
  void WriteSingle(float value);
  void WriteCurrency(double value);
  void WriteDate(double value);
  void WriteBoolean(bool value) { WriteValue(value ? vaTrue : vaFalse); }
  void WriteChar(char16_t value) { WriteString(WideString(1, value)); }
  void WriteString(const WideString& value);
  void WriteUTF8String(const std::string& value);
  void WriteIdent(const WideString& ident);
  void WriteSet(PTypeInfo setType, std::uint32_t value);
  void WriteBinary(const void* data, std::size_t count);
  void WriteStr(const std::string& value);
  void WritePropName(const WideString& name);

  void DefineProperty(const WideString& name, const TReaderProc& readData, const TWriterProc& writeData,
                      bool hasData) override;
  void DefineBinaryProperty(const WideString& name, const TStreamProc& readData, const TStreamProc& writeData,
                            bool hasData) override;

  // Filer flags and child position of a component; by default ffInherited for components
  // marked csAncestor and ffInline for csInline ones.
  std::function<void(TComponent*, TFilerFlags& flags, int& childPos)> OnPrefix;
  // Writes each collection item's index before it, as streams of inherited forms do.
  bool CollectionItemOrder = false;

 private:
  void writeBytes(const void* data, std::size_t count) {
    stream_->WriteBuffer(data, static_cast<std::int64_t>(count));
  }
  WideString componentReference(TComponent* component);

  TStream* stream_;
  WideString propPath_;
};

// Sets instance's reference property prop to the component that name points at below root
// ("btnOK", "pnlTop.btnOK", "Owner"), or to nil. A name that points into another root not
// loaded yet ("frmOther.btnFar") waits as a global fixup. findInstance is asked when the
// name is not found below root.
void ResolveReference(TObject* instance, PPropInfo prop, const WideString& name, TComponent* root,
                      const std::function<void(const WideString&, TComponent*&)>& findInstance = {});

// 80-bit extended <-> double, as vaExtended values carry them.
void DoubleToExtended(double value, std::uint8_t out[10]);
double ExtendedToDouble(const std::uint8_t in[10]);

// The root's name made unique among the global components: the name itself, else
// "name_1", "name_2" ...
WideString UniqueRootName(TComponent* root, const WideString& name);

// ---- compiled form resources ---------------------------------------------------------
// The binary form of a class is a raw-data resource named after the class. Programs
// register theirs (or install a finder over the module's resource table); an empty
// registry means "no resource".

using TFormResourceFinder = std::function<bool(std::string_view name, std::vector<std::uint8_t>& bytes)>;
void RegisterFormResource(std::string_view name, std::vector<std::uint8_t> bytes);
void UnregisterFormResource(std::string_view name);
std::vector<std::string> FormResourceNames();
// Looks names up through this finder before the registry (null removes it).
void SetFormResourceFinder(TFormResourceFinder finder);
bool FindFormResource(std::string_view name, std::vector<std::uint8_t>& bytes);
// Reads the resource of that name into instance; false when there is none.
bool ReadComponentRes(std::string_view name, TComponent* instance);
// Runs readLevel for every class level of instance below stopClass (and below
// TComponent), base classes first, under the name-space lock; when instance is not
// loading already, the components read are Loaded once at the end. True when any level
// read something.
bool ReadClassLevels(TComponent* instance, TClass stopClass, const std::function<bool(TClass)>& readLevel);
// Reads the form resource of every class level of instance below rootAncestor, base
// classes first, with one Loaded pass at the end; false when no level had a resource.
bool InitInheritedComponent(TComponent* instance, TClass rootAncestor);
