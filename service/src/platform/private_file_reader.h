#pragma once
// The settings file may hold delivery credentials: it is read only when no one but its owner and the system's
// administrators can change it or read it. Each platform checks this its own way (file modes, access lists).

#include <qw/result.h>

#include <string>

namespace service::platform {

// The file's text (at most 1 MiB), or why it is refused. A missing file that was not named explicitly is no error:
// absent is set and the text is empty. Messages begin "settings: <path>: ".
qw::Result<std::string> read_private_file(const std::string& path, bool path_was_given, bool& absent);

}  // namespace service::platform
