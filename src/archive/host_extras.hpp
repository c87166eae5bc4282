#pragma once
// What an archived file's record carries of its host names: the names of
// the file and its directory components wherever they are not simply their
// DOS forms, so that a restore after the original is gone gives them back.

#include <string>

#include "media/host_names.hpp"

namespace velm {
struct Program;
}

namespace velm::archive {

// The extras for the file `name` in the DOS directory `directory` ("C:\X\").
// Empty when every name is its DOS form, when a host name is one a restore
// would refuse, or when the names do not fit the records beside the
// directory and the description; the last two are logged, and the file
// then keeps its DOS name.
media::Extras host_extras(Program& program, const std::string& directory, const std::string& name,
                          const std::string& description);

}  // namespace velm::archive
