#pragma once
// DOS error numbers and the texts the error pop-ups show for them.

#include <cstdint>

namespace velm::platform {

inline constexpr uint16_t kErrInvalidFunction = 1;
inline constexpr uint16_t kErrFileNotFound = 2;
inline constexpr uint16_t kErrPathNotFound = 3;
inline constexpr uint16_t kErrTooManyOpenFiles = 4;
inline constexpr uint16_t kErrAccessDenied = 5;
inline constexpr uint16_t kErrInvalidHandle = 6;
inline constexpr uint16_t kErrInsufficientMemory = 8;
inline constexpr uint16_t kErrInvalidAccess = 12;
inline constexpr uint16_t kErrInvalidData = 13;
inline constexpr uint16_t kErrInvalidDrive = 15;
inline constexpr uint16_t kErrCurrentDirectory = 16;
inline constexpr uint16_t kErrNotSameDevice = 17;
inline constexpr uint16_t kErrNoMoreFiles = 18;
inline constexpr uint16_t kErrWriteProtect = 19;
inline constexpr uint16_t kErrNotReady = 21;
inline constexpr uint16_t kErrCrc = 23;
inline constexpr uint16_t kErrSeek = 25;
inline constexpr uint16_t kErrSectorNotFound = 27;
inline constexpr uint16_t kErrWriteFault = 29;
inline constexpr uint16_t kErrReadFault = 30;
inline constexpr uint16_t kErrGeneralFailure = 31;
inline constexpr uint16_t kErrSharingViolation = 32;
inline constexpr uint16_t kErrDiskFull = 39;
inline constexpr uint16_t kErrFileExists = 80;
inline constexpr uint16_t kErrCannotMake = 82;
inline constexpr uint16_t kErrFailOnInt24 = 83;
// Ours, beyond DOS's numbers: a path no longer leads to the file the
// program chose (another file, a changed one, or one with other names).
inline constexpr uint16_t kErrNotSameFile = 0x100;

// The explanation shown for a DOS error number; never null.
const char* error_text(uint16_t code);

}  // namespace velm::platform
