#pragma once
// What the utilities that act on archived originals keep between calls:
// the selection form of "Remove files after archival" and "prEpare files
// for auto-restore", which shows its last values again for the whole run.

#include <string>

namespace velm::maintain {

struct OriginalsForm {
  std::string drive = "*";
  std::string path = "*";
  std::string pattern = "*.*";
  std::string before_text;  // the latest archive date admitted
  std::string after_text;   // the earliest
};

struct MaintainState {
  OriginalsForm form;
};

}  // namespace velm::maintain
