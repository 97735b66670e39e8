// The keys users expect of any web view, handled by the window before the page sees them: F5 and Ctrl+R reload
// the page, Alt+Left and Alt+Right move back and forward in its history.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace qw::shell::gtk {

void add_page_keys(GtkWidget* window, WebKitWebView* view);

}  // namespace qw::shell::gtk
