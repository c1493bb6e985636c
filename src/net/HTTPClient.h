// The suite's HTTP/1.1 client: GET, HEAD and POST over one TLUTCPClient that is kept open
// between requests while the server allows it, with redirects, conditional and range
// requests, chunked and compressed bodies, cookies and form, multipart and binary bodies.
// One client serves one thread at a time; Abort may come from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "net/C32Func.h"
#include "net/LUSockets.h"
#include "platform/rtl/UString.h"
#include "vcl/Classes.h"

using THttpProgressEvent = std::function<void(TObject* Sender, std::int64_t Received, std::int64_t Total)>;

// One part of a request body. The stream is not owned.
struct TMultiPartFormData {
  WideString Name;
  WideString FileName;
  TStream* Stream = nullptr;
};

// Request states (GetState).
constexpr int kHttpStateDone = 0;
constexpr int kHttpStateSendFailed = 1;
constexpr int kHttpStateTimedOut = 2;
constexpr int kHttpStateClosed = 3;
constexpr int kHttpStateBusy = 4;

// Header kinds of GetHeader / GetHeaderInt.
enum THttpHeaderKind {
  hkStatus = 0,
  hkConnection = 1,
  hkContentLength = 2,
  hkContentRange = 3,
  hkTransferEncoding = 4,
  hkDate = 5,
  hkContentEncoding = 6,
  hkKeepAlive = 7,
  hkLastModified = 8,
};

// Limits on what a server may send.
constexpr size_t kMaxHttpHeaderLineLength = 16384;
constexpr size_t kMaxHttpHeaderLines = 200;
constexpr int kMaxHttpRedirects = 5;
constexpr std::int64_t kDefaultMaxDecodedSize = std::int64_t{1} << 31;

class THTTPClient : public TObject {
 public:
  THTTPClient();
  ~THTTPClient() override;

  WideString Referer;
  WideString Accept = u"*/*";
  WideString UserAgent = u"Mozilla/4.0 (compatible; MSIE 6.00)";
  int Timeout = 60000;  // ms, for each piece of the response
  THttpProgressEvent OnProgress;
  bool AutoReferer = false;
  bool KeepAlive = true;
  bool AcceptGzip = true;
  // A compressed body that would decode to more than this fails (a "zip bomb" guard).
  std::int64_t MaxDecodedSize = kDefaultMaxDecodedSize;
  // Set by an owner that cancels from another thread: while it reads true, a request
  // fails as aborted. Abort alone can land before the request connects, when there is no
  // socket to shut down yet and the new request clears the abort; this flag is seen later.
  const std::atomic<bool>* CancelFlag = nullptr;

  bool Request(const WideString& URL, const std::vector<TMultiPartFormData>& Parts, TDateTime IfModifiedSince,
               bool UseRange, std::int64_t Start, std::int64_t Count, bool Head);
  bool RequestWithText(const WideString& URL, const AnsiString& PostText, TDateTime IfModifiedSince,
                       bool UseRange, std::int64_t Start, std::int64_t Count, bool Head);
  // Reads the body of the current response into Stream (decoded); the number of body
  // bytes read from the wire, or -1 when the body is incomplete or cannot be decoded.
  std::int64_t ReadHttpBody(TStream* Stream);

  void Abort();
  void Disconnect();

  int GetState() const { return state_; }
  void SetState(int Value) { state_ = Value; }
  bool Aborted() const { return aborted_.load(); }
  TDateTime GetLastModified() const;
  WideString GetHeader(int Kind) const;
  std::int64_t GetHeaderInt(int Kind, std::int64_t Default) const;
  bool IsChunked() const;
  bool IsKeepAlive() const;
  // 1 deflate, 2 gzip, 0 none.
  int GetContentEncoding() const;
  int GetKeepAliveParams(int& Max) const;
  int KeepAliveLeft() const;
  void StoreCookies(const WideString& Host);

  int StatusCode() const { return status_; }
  std::int64_t ContentLength() const { return contentLength_; }
  std::int64_t Received() const { return received_; }
  const WideString& DocumentName() const { return documentName_; }
  const std::vector<WideString>& HeaderLines() const { return headers_; }
  bool Reused() const { return reused_; }
  TLUTCPClient& Connection() { return *connection_; }

  static constexpr int kBufferSize = 8192;  // request bodies are sent in pieces of this size
  static constexpr int kBodyReadSize = 65536;
  static constexpr int kMinorVersion = 1;

 private:
  bool connectTo(const WideString& Host, const WideString& Port, bool Tls);
  bool requestOnce(const WideString& URL, const std::vector<TMultiPartFormData>& Parts,
                   TDateTime IfModifiedSince, bool UseRange, std::int64_t Start, std::int64_t Count,
                   bool Head, int Redirects, int Repeats);
  bool sendRequest(const AnsiString& Method, const AnsiString& Path,
                   const std::vector<TMultiPartFormData>& Parts, TDateTime IfModifiedSince, bool UseRange,
                   std::int64_t Start, std::int64_t Count);
  bool sendOnce(const AnsiString& Header, const std::vector<TMultiPartFormData>& Parts);
  bool sendMultipart(const std::vector<TMultiPartFormData>& Parts);
  bool readHeaders();
  std::int64_t readByLength(TStream* Stream, bool HasLength);
  std::int64_t readChunked(TStream* Stream);
  bool readAll(char* Buffer, int Count, TStream* Stream);
  void progress();
  void discardBody();
  bool waitForData();
  void touch();
  void closeAfterTimeout();
  bool cancelRequested() const { return CancelFlag && CancelFlag->load(); }

  std::unique_ptr<TLUTCPClient> connection_;
  WideString documentName_;
  WideString hostHeader_;  // Host header value of the current request
  bool currentHttps_ = false;
  std::int64_t received_ = 0;
  std::int64_t contentLength_ = 0;
  bool hasContentLength_ = false;
  int status_ = 0;
  std::atomic<int> state_{0};  // Abort sets it from another thread
  bool head_ = false;
  bool bodyPending_ = false;  // a response body not read yet is still on the connection
  std::vector<WideString> headers_;
  std::atomic<bool> aborted_{false};
  bool reused_ = false;
  int lastKeepAliveTimeout_ = 0;
  std::uint64_t lastActivityTick_ = 0;
};

// Decoders of compressed bodies. Both check what the format carries (gzip CRC and
// length, zlib Adler-32) and stop with false on corrupt or truncated data or when the
// output would pass MaxSize; the data decoded so far stays in Dest.
// Where the client's trace lines go (requests, redirects, decoder errors); none by default.
void SetHttpDebugOutput(std::function<void(const AnsiString&)> Sink);
void HttpDebugOutput(const AnsiString& Text);

bool GzipDecode(TStream* Source, TStream* Dest, std::int64_t MaxSize = kDefaultMaxDecodedSize);
// zlib-wrapped deflate, or raw deflate as some servers send it.
bool DeflateDecode(TStream* Source, TStream* Dest, std::int64_t MaxSize = kDefaultMaxDecodedSize);

bool HttpRequestToStream(THTTPClient* Client, const WideString& URL, const AnsiString& PostText,
                         TStream* Stream, TDateTime IfModifiedSince, bool UseRange, std::int64_t Start,
                         std::int64_t Count);
bool HttpDownloadFile(THTTPClient* Client, const WideString& URL, const AnsiString& PostText,
                      const WideString& LocalFile, bool Conditional, bool UseRange, std::int64_t Start,
                      std::int64_t Count);
bool HttpGetFile(THTTPClient* Client, const WideString& URL, const WideString& LocalFile, bool Conditional,
                 bool UseRange, std::int64_t Start, std::int64_t Count);
