/*
 * Runs a request on an HTTP pool worker into a string stream unless one is already set, parses the
 * text as XML there and reports Result and Document to OnXMLDone on the main thread. The free
 * functions queue such a task or cancel queued and running tasks by callback or owning object.
 */
#include "net/HttpGet.h"

THttpGetXMLTask::THttpGetXMLTask(const WideString& URL, const AnsiString& PostData,
                                 THttpXMLDoneEvent OnXMLDone)
    : THttpTask(URL, PostData, nullptr, nullptr, nullptr, nullptr), OnXMLDone(std::move(OnXMLDone)) {}

// Also matches by OnXMLDone, since the base task was built with no OnDone or OnProgress.
bool THttpGetXMLTask::MatchesCallback(const THttpCallbackIdentity& Identity) const {
  return THttpTask::MatchesCallback(Identity) ||
         (OnXMLDone && SameHttpCallback(Identity, HttpCallbackIdentity(OnXMLDone)));
}

void THttpGetXMLTask::deliver() {
  if (!OnXMLDone || Cancelled) return;
  // Cancelled is checked again on the main thread, as a cancel may land after the call was queued.
  TThread::Synchronize(nullptr, [this] {
    if (!Cancelled) OnXMLDone(this, Result, Document);
  });
}

void THttpGetXMLTask::ReportFailure() {
  THttpTask::ReportFailure();
  Result = 2;
  Document = nullptr;
  deliver();
}

bool THttpGetXMLTask::Execute(THTTPClient* Client) {
  if (!Stream()) SetOwnedStream(new TAnsiStringStream(AnsiString()));
  bool ok = THttpTask::Execute(Client);
  // A failure becomes 3 only when the client's state reads timed out.
  Result = ok ? 1 : (Client->GetState() == kHttpStateTimedOut ? 3 : 2);
  if (!OnXMLDone || Cancelled) return ok;
  Document = nullptr;
  if (Result == 1) {
    AnsiString text;
    if (auto* s = dynamic_cast<TAnsiStringStream*>(Stream())) {
      text = s->DataString();
    } else {
      text.resize(static_cast<size_t>(Stream()->Size()));
      Stream()->SetPosition(0);
      Stream()->ReadBuffer(text.data(), static_cast<std::int64_t>(text.size()));
    }
    try {
      if (!text.empty()) Document = LoadXMLFromAnsiString(text);
    } catch (const Exception&) {
      Document = nullptr;
    }
    // Empty text never parses, so Document stays null and Result drops to 2.
    if (!Document || Document->ParseFailed() || !Document->GetDocumentElement()) {
      Document = nullptr;
      Result = 2;
    }
  }
  deliver();
  return ok;
}

bool HttpGetXML(const WideString& URL, THttpXMLDoneEvent OnXMLDone) {
  return GetHttpThreadPool()->AddTask(new THttpGetXMLTask(URL, AnsiString(), std::move(OnXMLDone)), true);
}

void CancelHttpTask(const THttpCallbackIdentity& Identity) {
  if (!Identity.Empty()) GetHttpThreadPool()->Cancel(Identity);
}

void CancelHttpTasksOf(const void* Object) {
  if (Object) GetHttpThreadPool()->CancelForObject(Object);
}
