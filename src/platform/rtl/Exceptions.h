// The exception classes of the class library. Every error the suite raises derives from
// Exception, whose message is WideString text as the user sees it.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "platform/rtl/UString.h"

// Keeps the message twice: as the WideString the class library uses and as its UTF-8 copy, so
// what() hands out a pointer without converting on each call. The constructors and SetMessage
// always set both.
class Exception : public std::exception {
 public:
  // utf8_ is built from message_, which works because message_ is declared first and so is
  // initialised first; reordering the fields would convert a member not yet built.
  explicit Exception(WideString message) : message_(std::move(message)), utf8_(WideToUTF8(message_)) {}
  explicit Exception(std::string_view utf8) : Exception(UTF8ToWide(utf8)) {}
  explicit Exception(const char* utf8) : Exception(std::string_view(utf8)) {}
  ~Exception() override = default;

  const WideString& Message() const { return message_; }
  void SetMessage(WideString message) {
    message_ = std::move(message);
    utf8_ = WideToUTF8(message_);
  }
  // The pointer stays valid until SetMessage is called or the object is destroyed.
  const char* what() const noexcept override { return utf8_.c_str(); }
  // The class name as the class library reports it ("EListError" ...), for log lines.
  virtual const char* ClassName() const { return "Exception"; }

 private:
  WideString message_;
  std::string utf8_;
};

// Declares Name deriving from Base, with all of Base's constructors and a ClassName returning the
// stringised name, so EFOpenError("x").ClassName() gives "EFOpenError".
#define QF_DECLARE_EXCEPTION(Name, Base)                     \
  class Name : public Base {                                 \
   public:                                                   \
    using Base::Base;                                        \
    const char* ClassName() const override { return #Name; } \
  }

QF_DECLARE_EXCEPTION(EAbort, Exception);
QF_DECLARE_EXCEPTION(EListError, Exception);
QF_DECLARE_EXCEPTION(EStringListError, Exception);
QF_DECLARE_EXCEPTION(EConvertError, Exception);
QF_DECLARE_EXCEPTION(EArgumentException, Exception);
QF_DECLARE_EXCEPTION(EArgumentOutOfRangeException, EArgumentException);
QF_DECLARE_EXCEPTION(EInvalidOperation, Exception);
QF_DECLARE_EXCEPTION(EInvalidPointer, Exception);
QF_DECLARE_EXCEPTION(EOutOfMemory, Exception);
QF_DECLARE_EXCEPTION(EThread, Exception);
QF_DECLARE_EXCEPTION(EStreamError, Exception);
// The base argument builds the catch hierarchy: an EFOpenError is also caught as EFileStreamError,
// EStreamError or Exception.
QF_DECLARE_EXCEPTION(EFileStreamError, EStreamError);
QF_DECLARE_EXCEPTION(EFCreateError, EFileStreamError);
QF_DECLARE_EXCEPTION(EFOpenError, EFileStreamError);
QF_DECLARE_EXCEPTION(EReadError, EStreamError);
QF_DECLARE_EXCEPTION(EWriteError, EStreamError);
QF_DECLARE_EXCEPTION(EFilerError, EStreamError);
QF_DECLARE_EXCEPTION(EClassNotFound, EFilerError);
QF_DECLARE_EXCEPTION(EPropertyError, Exception);
QF_DECLARE_EXCEPTION(EComponentError, Exception);
QF_DECLARE_EXCEPTION(EInOutError, Exception);
QF_DECLARE_EXCEPTION(EIntError, Exception);
QF_DECLARE_EXCEPTION(EDivByZero, EIntError);
QF_DECLARE_EXCEPTION(ERangeError, EIntError);
QF_DECLARE_EXCEPTION(EMathError, Exception);
QF_DECLARE_EXCEPTION(EInvalidOp, EMathError);
QF_DECLARE_EXCEPTION(EZeroDivide, EMathError);
QF_DECLARE_EXCEPTION(EAssertionFailed, Exception);
QF_DECLARE_EXCEPTION(ENotSupportedException, Exception);
QF_DECLARE_EXCEPTION(EResNotFound, Exception);
QF_DECLARE_EXCEPTION(EIniFileException, Exception);
QF_DECLARE_EXCEPTION(EExternal, Exception);
QF_DECLARE_EXCEPTION(EAccessViolation, EExternal);
QF_DECLARE_EXCEPTION(EInvalidGraphic, Exception);
QF_DECLARE_EXCEPTION(EInvalidGraphicOperation, Exception);
QF_DECLARE_EXCEPTION(EOutOfResources, Exception);

// A failed system call: carries the Windows-style error code.
class EOSError : public Exception {
 public:
  // Written by hand because it adds ErrorCode; base constructors are not inherited, so every
  // EOSError is built with a code.
  EOSError(WideString message, std::uint32_t errorCode)
      : Exception(std::move(message)), ErrorCode(errorCode) {}
  const char* ClassName() const override { return "EOSError"; }
  // The default of 0 never survives construction, since the only constructor sets it.
  std::uint32_t ErrorCode = 0;
};
