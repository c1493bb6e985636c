// Uploads files to an FTP server: logs in over a control connection (plain, implicit TLS
// or explicit AUTH TLS/SSL), creates and changes folders and stores files over a passive
// data connection with progress reports. Driven by one thread; another thread may call
// Disconnect to cancel, which aborts the blocked call.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "net/LUSockets.h"

class NetStream;

using TFtpWorkEvent = std::function<void(TObject* Sender, std::int64_t Done, std::int64_t Total)>;

class TFtpClient : public TObject {
 public:
  TFtpClient();
  ~TFtpClient() override;

  // The server: forwarded to the control connection.
  void SetHost(const WideString& Host) { control_->SetHost(Host); }
  void SetPort(const WideString& Port) { control_->SetPort(Port); }
  TLUTCPClient& ControlConnection() { return *control_; }
  TLUTCPClient& DataConnection() { return *data_; }

  WideString UserName, Password;
  bool Passive = true;
  int BlockSize = 1024;
  int ReplyTimeout = 20000;
  int TransferType = 0;  // 0 binary, 1 ASCII
  int SecurityMode = 0;  // 0 plain, 1 implicit TLS, 2 AUTH SSL, 3 AUTH TLS
  bool ProtectData = false;
  int LastReplyCode = 0;
  int ErrorState = 0;  // 0 none, 1 socket error, 3 reply time-out or short transfer
  int ErrorCode = 0;
  AnsiString LastCommand;
  std::int64_t BytesDone = 0, BytesTotal = 0;
  int PendingBytes = 0;
  bool LoggedIn = false;
  std::atomic<bool> Aborted{false};
  TFtpWorkEvent OnWork;

  bool Connect();
  void Disconnect();

  bool SendCommand(const AnsiString& Command, const AnsiString& Argument,
                   std::initializer_list<int> ExpectedCodes);
  int SendCommandCode(const AnsiString& Command, const AnsiString& Argument, bool ReadAnswer);
  bool ReadReply();
  bool CheckReply(std::initializer_list<int> ExpectedCodes);
  // The first decimal number of each reply line, repeats of the previous one dropped.
  std::vector<int> ParseReplyCodes() const;
  // The code of the reply's final line (the one that ends it), 0 when it has none.
  int ReplyCode() const;
  const std::vector<AnsiString>& ReplyLines() const { return replyLines_; }

  bool HasFeature(const AnsiString& Name);
  bool SupportsRest();

  bool ChangeDir(const WideString& Dir);
  bool ChangeDirUp();
  bool MakeDir(const WideString& Dir);
  bool SetTransferType();
  bool SetProtection(bool On);
  bool Auth(int Mode);
  bool Pasv(AnsiString& Host, AnsiString& Port);
  void SendPret(const AnsiString& Command);
  void Quit();

  bool PutFile(const WideString& LocalFile, const WideString& RemoteName, bool Resume, std::int64_t Offset);
  bool PutStream(NetStream& Stream, const WideString& RemoteName, bool Resume);
  void PrepareDataConnection(const AnsiString& Host, const AnsiString& Port);
  void CloseDataConnection();
  std::int64_t SendData(NetStream& Stream, std::int64_t Start);

  void SocketError(TObject* Sender, int Code);
  void DoWork();

  // Longest reply we collect; a server that never ends its reply is cut off here.
  static constexpr size_t kMaxReplyLines = 1000;

 private:
  bool sendLine(const AnsiString& Command, const AnsiString& Argument);
  bool onOwnerThread() const { return owner_.load() == std::this_thread::get_id(); }
  // Where passive data connections go: the address the control connection reached.
  AnsiString dataHost() const;
  bool storeOnce(NetStream& Stream, const WideString& RemoteName, bool Resume);

  std::unique_ptr<TLUTCPClient> control_, data_;
  std::vector<AnsiString> replyLines_;
  std::optional<std::vector<AnsiString>> featureLines_;
  bool quitSent_ = false;
  bool restProbed_ = false, restSupported_ = false;
  bool disconnecting_ = false;
  std::atomic<std::thread::id> owner_;
};
