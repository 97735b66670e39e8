// What a window's page may ask of the host beyond its own origin's content: the "quellwatch" script message
// channel (open the folder of the last saved download) and desktop notifications, each for the application origin
// only. A clicked notification brings its window forward; the page's own click handler opens the record.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string_view>

namespace qw::shell::gtk {

// `origin` is a constant: it must outlive the view.
void connect_page_bridge(GtkWidget* window, WebKitWebView* view, std::string_view origin);

}  // namespace qw::shell::gtk
