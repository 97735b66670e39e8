#pragma once
// What 0700 and 0600 are on Linux, on Windows: a protected access list (nothing inherited from the folder above)
// granting full control to SYSTEM, the Administrators group and the account the service runs as, and to no one
// else. A service under LocalSystem is the first of these; a developer's console run is the last.

#include <qw/result.h>

#include <filesystem>
#include <memory>
#include <string>

namespace service::platform {

// The security descriptor holding that list, for a file or directory about to be created.
using SecurityDescriptor = std::unique_ptr<void, void (*)(void*)>;
qw::Result<SecurityDescriptor> private_descriptor(bool directory);

// Replaces the access list of an existing file or directory; a directory's list is inherited by what is made in it.
qw::Status make_private(const std::filesystem::path& path, bool directory);

// FormatMessage's text for a Win32 error code, with the code.
std::string system_error_text(unsigned long code);

}  // namespace service::platform
