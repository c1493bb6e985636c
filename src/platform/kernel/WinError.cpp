/*
 * Keeps the per-thread last-error code and translates between error systems. ErrnoToWinError folds
 * POSIX errors onto the closest Windows codes, and SetLastErrorFromErrno stores that translation.
 * SysErrorMessage turns a code into its English text as a wide string.
 */
#include "platform/kernel/WinError.h"

#include <cerrno>
#include <string>

namespace {
// thread_local gives each thread its own code, starting at 0, so one thread's failure never
// overwrites another's.
thread_local DWORD tLastError = 0;
}

DWORD GetLastError() { return tLastError; }
void SetLastError(DWORD code) { tLastError = code; }

DWORD ErrnoToWinError(int err) {
  switch (err) {
    // An errno of 0 means no error, so it maps to success instead of falling to the default.
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    // Writing to a read-only file system and opening a directory as a file both surface as access
    // denied.
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    case EBUSY:
      return ERROR_BUSY;
    case ETIMEDOUT:
      return ERROR_TIMEOUT;
    case EPIPE:
      return ERROR_BROKEN_PIPE;
    case ENOEXEC:
      return ERROR_BAD_EXE_FORMAT;
    case ENOSYS:
    case EOPNOTSUPP:
      return ERROR_NOT_SUPPORTED;
    case EIO:
      return ERROR_GEN_FAILURE;
    // ELOOP maps to ERROR_CANTOPEN; any value not listed gives ERROR_GEN_FAILURE, the same code as
    // EIO.
    case ELOOP:
      return ERROR_CANTOPEN;
    default:
      return ERROR_GEN_FAILURE;
  }
}

DWORD SetLastErrorFromErrno() {
  // Reads errno at once, so it must run before anything else can change errno; the code is both
  // stored and returned.
  const DWORD code = ErrnoToWinError(errno);
  SetLastError(code);
  return code;
}

// Codes sharing a meaning, such as ERROR_NOT_ENOUGH_MEMORY and ERROR_OUTOFMEMORY, share one text.
// Any code without a listed text gets a generic message naming the code in decimal, for example
// "Unknown error 1234.".
WideString SysErrorMessage(DWORD code) {
  const char* text = nullptr;
  switch (code) {
    case ERROR_SUCCESS:
      text = "The operation completed successfully.";
      break;
    case ERROR_INVALID_FUNCTION:
      text = "Incorrect function.";
      break;
    case ERROR_FILE_NOT_FOUND:
      text = "The system cannot find the file specified.";
      break;
    case ERROR_PATH_NOT_FOUND:
      text = "The system cannot find the path specified.";
      break;
    case ERROR_TOO_MANY_OPEN_FILES:
      text = "The system cannot open the file.";
      break;
    case ERROR_ACCESS_DENIED:
      text = "Access is denied.";
      break;
    case ERROR_INVALID_HANDLE:
      text = "The handle is invalid.";
      break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      text = "Not enough memory resources are available to process this command.";
      break;
    case ERROR_NO_MORE_FILES:
      text = "There are no more files.";
      break;
    case ERROR_SHARING_VIOLATION:
      text = "The process cannot access the file because it is being used by another process.";
      break;
    case ERROR_HANDLE_EOF:
      text = "Reached the end of the file.";
      break;
    case ERROR_NOT_SUPPORTED:
      text = "The request is not supported.";
      break;
    case ERROR_FILE_EXISTS:
      text = "The file exists.";
      break;
    case ERROR_INVALID_PARAMETER:
      text = "The parameter is incorrect.";
      break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      text = "There is not enough space on the disk.";
      break;
    case ERROR_INSUFFICIENT_BUFFER:
      text = "The data area passed to a system call is too small.";
      break;
    case ERROR_INVALID_NAME:
      text = "The filename, directory name, or volume label syntax is incorrect.";
      break;
    case ERROR_MOD_NOT_FOUND:
      text = "The specified module could not be found.";
      break;
    case ERROR_PROC_NOT_FOUND:
      text = "The specified procedure could not be found.";
      break;
    case ERROR_DIR_NOT_EMPTY:
      text = "The directory is not empty.";
      break;
    case ERROR_ALREADY_EXISTS:
      text = "Cannot create a file when that file already exists.";
      break;
    case ERROR_FILENAME_EXCED_RANGE:
      text = "The filename or extension is too long.";
      break;
    case ERROR_DIRECTORY:
      text = "The directory name is invalid.";
      break;
    case ERROR_NO_MORE_ITEMS:
      text = "No more data is available.";
      break;
    case ERROR_TIMEOUT:
      text = "This operation returned because the timeout period expired.";
      break;
    case ERROR_NOT_OWNER:
      text = "Attempt to release mutex not owned by caller.";
      break;
    case ERROR_RESOURCE_TYPE_NOT_FOUND:
      text = "The specified resource type cannot be found in the image file.";
      break;
    case ERROR_RESOURCE_NAME_NOT_FOUND:
      text = "The specified resource name cannot be found in the image file.";
      break;
    case ERROR_BAD_EXE_FORMAT:
      text = "The file is not a valid application.";
      break;
    default:
      break;
  }
  // The texts are UTF-8 literals, widened on each call.
  if (text) return UTF8ToWide(text);
  return UTF8ToWide("Unknown error " + std::to_string(code) + ".");
}
