/*
 * Turns a DOS error number into a short English message through a single switch, with no state and
 * no other input.
 */
#include "platform/errors.hpp"

namespace velm::platform {

// Answers a string literal for any code, never null, so the caller may keep the pointer and must
// not free it. Each value can have only one label: adding a number that a named constant already
// covers does not compile.
const char* error_text(uint16_t code) {
  switch (code) {
    case 0: return "No error";
    case kErrInvalidFunction: return "Invalid function";
    case kErrFileNotFound: return "File not found";
    case kErrPathNotFound: return "Path not found";
    case kErrTooManyOpenFiles: return "Too many open files";
    case kErrAccessDenied: return "Access denied";
    case kErrInvalidHandle: return "Invalid handle";
    case 7: return "Memory control blocks destroyed";
    case kErrInsufficientMemory: return "Insufficient memory";
    case 9: return "Invalid memory block address";
    case 10: return "Invalid environment";
    case 11: return "Invalid format";
    case kErrInvalidAccess: return "Invalid access code";
    case kErrInvalidData: return "Invalid data";
    case kErrInvalidDrive: return "Invalid drive";
    case kErrCurrentDirectory: return "Attempt to remove the current directory";
    case kErrNotSameDevice: return "Not same device";
    case kErrNoMoreFiles: return "No more files";
    case kErrWriteProtect: return "Disk is write-protected";
    // State::guarded adds 19 to a critical code when no handler is set, so code 1 arrives here as
    // 20 and code 9 as 28, the printer message. With a handler set, a failed call reports
    // kErrFailOnInt24 instead.
    case 20: return "Unknown unit";
    case kErrNotReady: return "Drive not ready";
    case 22: return "Unknown command";
    case kErrCrc: return "Data error (CRC)";
    case 24: return "Bad request structure length";
    case kErrSeek: return "Seek error";
    case 26: return "Unknown media type";
    case kErrSectorNotFound: return "Sector not found";
    case 28: return "Printer out of paper";
    case kErrWriteFault: return "Write fault";
    case kErrReadFault: return "Read fault";
    case kErrGeneralFailure: return "General failure";
    case kErrSharingViolation: return "Sharing violation";
    case 33: return "Lock violation";
    case 34: return "Invalid disk change";
    case kErrDiskFull: return "Disk full";
    case kErrFileExists: return "File exists";
    case kErrCannotMake: return "Cannot make directory entry";
    case kErrFailOnInt24: return "Fail on critical error";
    case kErrNotSameFile: return "File changed since it was chosen";
    // Codes without a label end here, so a new error constant needs its own case to get a message.
    default: return "Unknown error";
  }
}

}  // namespace velm::platform
