#include "net/FtpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <string>

#include "net/NetStream.h"
#include "net/SSLClient.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool hasCode(const AnsiString& line) {
  return line.size() >= 3 && isDigit(line[0]) && isDigit(line[1]) && isDigit(line[2]);
}

// Longest command line we send; real ones are far shorter.
constexpr size_t kMaxCommandLine = 4096;

// Socket errors after which the control connection is of no further use.
bool isFatalSocketError(int code) {
  switch (code) {
    case WSAENOTSOCK:
    case WSAEADDRNOTAVAIL:
    case WSAECONNABORTED:
    case WSAECONNRESET:
    case WSAENOTCONN:
    case WSAESHUTDOWN:
    case WSAETIMEDOUT:
    case WSAEHOSTDOWN:
      return true;
    default:
      return false;
  }
}

// Closes the data connection however a store ends.
struct DataCloser {
  TFtpClient& ftp;
  ~DataCloser() { ftp.CloseDataConnection(); }
};

}  // namespace

TFtpClient::TFtpClient()
    : control_(std::make_unique<TLUTCPClient>()), data_(std::make_unique<TLUTCPClient>()) {
  owner_ = std::this_thread::get_id();
  control_->OnError = [this](TObject* sender, int code) { SocketError(sender, code); };
}

TFtpClient::~TFtpClient() {
  // Whoever frees the client closes its sockets, after the thread that used them ended.
  owner_ = std::this_thread::get_id();
  control_->ClaimOwnership();
  data_->ClaimOwnership();
  Disconnect();
}

bool TFtpClient::sendLine(const AnsiString& Command, const AnsiString& Argument) {
  AnsiString line = Argument.empty() ? Command : Command + " " + Argument;
  // A CR or LF in a folder or file name would end the command early and start another.
  if (!IsSafeProtocolText(line, kMaxCommandLine)) return false;
  LastCommand = line;
  int sent = control_->SendText(line, "\r\n");
  return sent == static_cast<int>(line.size() + 2);
}

bool TFtpClient::ReadReply() {
  replyLines_.clear();
  bool multiLine = false;
  while (control_->Connected()) {
    AnsiString line;
    if (!control_->ReadUntil(line, ReplyTimeout, "\r\n")) {
      ErrorState = 3;
      break;
    }
    replyLines_.push_back(line);
    const AnsiString& first = replyLines_.front();
    if (replyLines_.size() == 1) {
      // "123-" opens a multi-line reply; anything else is a reply of one line.
      multiLine = hasCode(line) && line.size() >= 4 && line[3] == '-';
      if (!multiLine) break;
      continue;
    }
    // Only "123 " (the first line's code and a blank) ends a multi-line reply; lines
    // inside it may start with anything, even other numbers.
    if (line.compare(0, 3, first, 0, 3) == 0 && (line.size() == 3 || line[3] == ' ')) break;
    if (replyLines_.size() >= kMaxReplyLines) {
      ErrorState = 3;
      break;
    }
  }
  LastReplyCode = ReplyCode();
  return !replyLines_.empty();
}

int TFtpClient::ReplyCode() const {
  if (replyLines_.empty() || !hasCode(replyLines_.back())) return 0;
  return std::stoi(replyLines_.back().substr(0, 3));
}

std::vector<int> TFtpClient::ParseReplyCodes() const {
  std::vector<int> codes;
  for (const auto& line : replyLines_) {
    auto b = std::find_if(line.begin(), line.end(), isDigit);
    auto e = std::find_if_not(b, line.end(), isDigit);
    int code = 0;
    for (auto it = b; it != e && code < 100000000; ++it) code = code * 10 + (*it - '0');
    if (codes.empty() || codes.back() != code) codes.push_back(code);
  }
  return codes;
}

bool TFtpClient::CheckReply(std::initializer_list<int> ExpectedCodes) {
  // The final line carries the reply's code; numbers in its text lines prove nothing.
  LastReplyCode = ReplyCode();
  return std::find(ExpectedCodes.begin(), ExpectedCodes.end(), LastReplyCode) != ExpectedCodes.end();
}

bool TFtpClient::SendCommand(const AnsiString& Command, const AnsiString& Argument,
                             std::initializer_list<int> ExpectedCodes) {
  replyLines_.clear();
  if (!sendLine(Command, Argument)) return false;
  if (!ReadReply()) return false;
  return CheckReply(ExpectedCodes);
}

int TFtpClient::SendCommandCode(const AnsiString& Command, const AnsiString& Argument, bool ReadAnswer) {
  if (!sendLine(Command, Argument) || !ReadAnswer) return 0;
  ReadReply();
  return ReplyCode();
}

bool TFtpClient::HasFeature(const AnsiString& Name) {
  if (!featureLines_) {
    featureLines_.emplace();
    SendCommandCode("FEAT", "", false);
    if (ReadReply() && replyLines_.size() > 1)
      featureLines_->assign(replyLines_.begin() + 1, replyLines_.end());
  }
  AnsiString wanted = Name;
  std::transform(wanted.begin(), wanted.end(), wanted.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
  for (const auto& line : *featureLines_) {
    auto b = line.find_first_not_of(' ');
    if (b == AnsiString::npos) continue;
    auto e = line.find(' ', b);
    if (line.compare(b, e == AnsiString::npos ? AnsiString::npos : e - b, wanted) == 0) return true;
  }
  return false;
}

bool TFtpClient::SupportsRest() {
  if (!restProbed_) {
    restProbed_ = true;
    restSupported_ = SendCommandCode("REST", "1", true) == 350;
    SendCommandCode("REST", "0", true);
  }
  return restSupported_;
}

bool TFtpClient::ChangeDir(const WideString& Dir) { return SendCommand("CWD", WideToUTF8(Dir), {200, 250}); }
bool TFtpClient::ChangeDirUp() { return SendCommand("CDUP", "", {200}); }
bool TFtpClient::MakeDir(const WideString& Dir) { return SendCommand("MKD", WideToUTF8(Dir), {257}); }
bool TFtpClient::SetTransferType() { return SendCommand("TYPE", TransferType == 1 ? "A" : "I", {200}); }
bool TFtpClient::SetProtection(bool On) { return SendCommand("PROT", On ? "P" : "C", {200}); }

bool TFtpClient::Auth(int Mode) {
  if (Mode != 2 && Mode != 3) return true;
  return SendCommand("AUTH", Mode == 2 ? "SSL" : "TLS", {234});
}

void TFtpClient::SendPret(const AnsiString& Command) {
  if (HasFeature("PRET")) SendCommandCode("PRET", Command, true);
}

void TFtpClient::Quit() {
  if (quitSent_) return;
  quitSent_ = true;
  sendLine("QUIT", "");
}

bool TFtpClient::Pasv(AnsiString& Host, AnsiString& Port) {
  if (!SendCommand("PASV", "", {227})) return false;
  AnsiString text;
  for (size_t i = 0; i < replyLines_.size(); ++i) text += (i ? "\r\n" : "") + replyLines_[i];
  auto open = text.find('('), close = text.find(')');
  AnsiString inner;
  if (open != AnsiString::npos && close != AnsiString::npos && close > open)
    inner = text.substr(open + 1, close - open - 1);
  else
    inner = text.substr(text.rfind(' ') == AnsiString::npos ? 0 : text.rfind(' ') + 1);
  int parts[6];
  size_t pos = 0;
  for (int i = 0; i < 6; ++i) {
    auto comma = inner.find(',', pos);
    AnsiString field = inner.substr(pos, comma == AnsiString::npos ? AnsiString::npos : comma - pos);
    auto b = field.find_first_not_of(' '), e = field.find_last_not_of(' ');
    field = b == AnsiString::npos ? AnsiString() : field.substr(b, e - b + 1);
    if (field.empty() || field.size() > 3 || !std::all_of(field.begin(), field.end(), isDigit)) return false;
    parts[i] = std::stoi(field);
    if (parts[i] > 255) return false;
    if (i < 5 && comma == AnsiString::npos) return false;
    pos = comma + 1;
  }
  int port = parts[4] * 256 + parts[5];
  if (port == 0) return false;
  Host = std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]) + "." +
         std::to_string(parts[3]);
  Port = std::to_string(port);
  return true;
}

AnsiString TFtpClient::dataHost() const {
  // Through a proxy the data connection asks the proxy for the server by name; directly,
  // it goes to the address the control connection reached, whatever PASV names, so a
  // reply cannot send our file to some other host.
  if (control_->IsProxied()) return WideToUTF8(control_->GetHost());
  sockaddr_storage peer{};
  socklen_t len = sizeof(peer);
  char text[INET6_ADDRSTRLEN] = {};
  if (getpeername(control_->Socket().Handle(), reinterpret_cast<sockaddr*>(&peer), &len) != 0) return {};
  if (peer.ss_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&peer)->sin_addr, text, sizeof(text));
  else if (peer.ss_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&peer)->sin6_addr, text, sizeof(text));
  return text;
}

void TFtpClient::PrepareDataConnection(const AnsiString& Host, const AnsiString& Port) {
  data_->SetHost(UTF8ToWide(Host));
  data_->SetPort(UTF8ToWide(Port));
  data_->Proxy().Assign(control_->Proxy());
  data_->SetConnectTimeout(control_->GetConnectTimeout());
  // A bulk transfer needs the send buffer the system sizes to the link; a fixed small
  // buffer (or one of a block) stalls the sender on every round trip.
  data_->Socket().SendBufSize = 0;
  data_->SetUseTLS(false);
  data_->TLSHostName = control_->GetHost();
  data_->TLSReuseFrom = control_->TLSSession();
  data_->TLSReusableSessions = true;
}

void TFtpClient::CloseDataConnection() { data_->Disconnect(); }

void TFtpClient::DoWork() {
  if (OnWork) OnWork(this, BytesDone, BytesTotal);
}

std::int64_t TFtpClient::SendData(NetStream& Stream, std::int64_t Start) {
  if (Aborted) return 0;
  if (!data_->Connected() && !data_->Connect()) return 0;
  std::vector<char> buffer(static_cast<size_t>(BlockSize > 0 ? BlockSize : 1024));
  const std::int64_t toSend = Stream.GetSize() - Start;
  std::int64_t sent = 0;
  BytesDone = Start;
  if (BytesTotal != 0) DoWork();
  // The whole rest of the stream goes out; stopping at the first "done >= total" would
  // cut a resumed file short, because done counts the bytes the server already has.
  while (data_->Connected() && !Aborted && sent < toSend) {
    int n =
        Stream.Read(buffer.data(), static_cast<int>(std::min<std::int64_t>(buffer.size(), toSend - sent)));
    if (n <= 0) break;
    PendingBytes = n;
    int out = data_->Send(buffer.data(), n);
    PendingBytes = 0;
    if (out < n) {
      ErrorState = 3;
      break;
    }
    sent += out;
    BytesDone += out;
    DoWork();
  }
  return sent;
}

bool TFtpClient::PutFile(const WideString& LocalFile, const WideString& RemoteName, bool Resume,
                         std::int64_t Offset) {
  auto stream = FileNetStream::Open(WideToUTF8(LocalFile));
  if (!stream) return false;
  bool resume = Resume && Offset > 0;
  if (resume) stream->SetPosition(Offset);
  return PutStream(*stream, RemoteName, resume);
}

bool TFtpClient::PutStream(NetStream& Stream, const WideString& RemoteName, bool Resume) {
  std::int64_t pos = Stream.GetPosition();
  const std::int64_t size = Stream.GetSize();
  if (Resume && pos >= size) {
    BytesTotal = size;
    BytesDone = pos;
    DoWork();
    return true;
  }
  const AnsiString remote = WideToUTF8(RemoteName);
  if (remote.empty() || !IsSafeProtocolText(remote, kMaxCommandLine)) return false;
  if (!SetTransferType() || !Passive) return false;
  if (SecurityMode != 0 && !SetProtection(ProtectData)) return false;
  SendPret("STOR");
  AnsiString pasvHost, pasvPort;
  if (!Pasv(pasvHost, pasvPort)) return false;
  // Progress counts the whole file, so a resumed store starts part-way.
  BytesTotal = size;
  if (Resume && pos > 0) {
    if (!SupportsRest()) return false;
    if (!SendCommand("REST", std::to_string(pos), {350})) return false;
  }
  PrepareDataConnection(dataHost(), pasvPort);
  if (!data_->Connect()) return false;
  DataCloser closer{*this};

  bool accepted = SendCommand("STOR", remote, {110, 125, 150});
  if (!accepted && Resume && pos > 0) {
    // The server will not append: start over from the beginning.
    if (!SendCommand("REST", "0", {350})) return false;
    Stream.SetPosition(0);
    pos = 0;
    accepted = SendCommand("STOR", remote, {110, 125, 150});
  }
  if (!accepted) return false;
  if (SecurityMode != 0 && ProtectData) {
    data_->SetUseTLS(true);
    if (!data_->GetUseTLS()) {
      CloseDataConnection();
      if (!Aborted) ReadReply();  // the server's answer to the broken transfer
      return false;
    }
  }
  std::int64_t sent = SendData(Stream, pos);
  // The end of the data ends the file for the server. Half-closing (rather than closing
  // with a long linger) lets the server read everything: a full close while unread bytes
  // wait on our side would reset the connection and cut the file short.
  data_->FinishSending();
  if (Aborted) return false;
  // Read the server's answer even after a short transfer, so it cannot be taken for the
  // answer to the next command.
  ReadReply();
  CloseDataConnection();
  return sent >= size - pos && CheckReply({225, 226, 250});
}

void TFtpClient::SocketError(TObject*, int Code) {
  ErrorState = 1;
  ErrorCode = Code;
  if (isFatalSocketError(Code)) Disconnect();
}

bool TFtpClient::Connect() {
  Aborted = false;
  quitSent_ = false;
  if (LoggedIn) return true;
  owner_ = std::this_thread::get_id();
  LastReplyCode = 0;
  replyLines_.clear();
  control_->TLSReusableSessions = true;
  control_->SetUseTLS(SecurityMode == 1);
  if (!control_->Connect()) return false;
  if (!ReadReply() || ReplyCode() != 220) {
    control_->Disconnect();
    return false;
  }
  if (SecurityMode != 0) {
    bool ok = true;
    if (SecurityMode == 2 || SecurityMode == 3) {
      ok = Auth(SecurityMode);
      if (ok) {
        control_->SetUseTLS(true);
        ok = control_->GetUseTLS();
      }
    }
    ok = ok && SendCommand("PBSZ", "0", {200});
    if (!ok) {
      Disconnect();
      return false;
    }
  }
  int code = SendCommandCode("USER", WideToUTF8(UserName), true);
  bool ok = code == 230 || (code == 331 && SendCommandCode("PASS", WideToUTF8(Password), true) == 230);
  if (!ok) {
    control_->Disconnect();
    return false;
  }
  LoggedIn = true;
  return true;
}

void TFtpClient::Disconnect() {
  if (!onOwnerThread()) {
    // Cancel from another thread: make the blocked call return; the owner closes.
    Aborted = true;
    control_->Abort();
    data_->Abort();
    return;
  }
  if (disconnecting_) return;
  disconnecting_ = true;
  ErrorState = 0;
  ErrorCode = 0;
  if (LoggedIn && control_->Connected()) Quit();
  data_->Disconnect();
  control_->Disconnect();
  LoggedIn = false;
  Aborted = false;
  disconnecting_ = false;
}
