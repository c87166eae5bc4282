#pragma once

namespace velm {

// The program's own identity, shown on the main screen and by --version.
inline constexpr const char* kVersion = "Version 1.91";
inline constexpr const char* kCompileDate = "Aug 07 1992";
inline constexpr const char* kCompileTime = "13:43:14";

const char* version_line();

}  // namespace velm
