// One-call asynchronous GET of an XML document on the HTTP worker pool: the answer is
// parsed on the worker and handed to the caller on the main thread.
#pragma once

#include "foundation/LUXMLDOM.h"
#include "net/HttpThreadPool.h"

// Result: 1 success, 2 failed (HTTP error, empty or unparsable document), 3 timed out.
using THttpXMLDoneEvent = TMethodPointer<void(TObject* Sender, BYTE Result, IXMLDocument Document)>;

class THttpGetXMLTask : public THttpTask {
 public:
  THttpGetXMLTask(const WideString& URL, const AnsiString& PostData, THttpXMLDoneEvent OnXMLDone);

  bool Execute(THTTPClient* Client) override;
  bool MatchesCallback(const THttpCallbackIdentity& Identity) const override;
  void ReportFailure() override;

  THttpXMLDoneEvent OnXMLDone;
  BYTE Result = 0;
  IXMLDocument Document;

 private:
  void deliver();
};

bool HttpGetXML(const WideString& URL, THttpXMLDoneEvent OnXMLDone);
void CancelHttpTask(const THttpCallbackIdentity& Identity);
void CancelHttpTasksOf(const void* Object);
