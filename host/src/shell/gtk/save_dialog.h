// The web view's downloads, handled by the host: only a file the page itself made (its own blob: or a data:
// address) is offered, and only through the save dialog, whose default name is the page's suggested name.
// Cancelling writes nothing; an existing file is replaced only after the dialog's own confirmation. The dialog starts
// in the user's Downloads folder, and the page is told how its download ended (saved where, cancelled, failed).
#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

namespace qw::shell::gtk {

// `origin` is a constant: it must outlive the context.
void handle_downloads(WebKitWebContext* context, std::string_view origin);

// Opens the folder of the file last saved by the desktop's file manager; false when nothing could open it (no file
// manager, or no save yet).
bool open_download_folder();

}  // namespace qw::shell::gtk
