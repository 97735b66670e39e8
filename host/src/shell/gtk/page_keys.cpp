/*
 * Binds reload and history keys to a web view by catching key presses on its window and acting on
 * the view before the page receives them.
 */
#include "shell/gtk/page_keys.h"

namespace qw::shell::gtk {
namespace {

gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* view = WEBKIT_WEB_VIEW(data);
  // Only the standard modifiers count, so Num Lock or Caps Lock being on does not stop a match.
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  const guint key = gdk_keyval_to_lower(event->keyval);
  if ((key == GDK_KEY_F5 && modifiers == 0) || (key == GDK_KEY_r && modifiers == GDK_CONTROL_MASK)) {
    webkit_web_view_reload(view);
    return TRUE;
  }
  if (modifiers == GDK_MOD1_MASK && (key == GDK_KEY_Left || key == GDK_KEY_KP_Left)) {
    // TRUE even with no history to move through, so these keys never reach the page.
    if (webkit_web_view_can_go_back(view)) webkit_web_view_go_back(view);
    return TRUE;
  }
  if (modifiers == GDK_MOD1_MASK && (key == GDK_KEY_Right || key == GDK_KEY_KP_Right)) {
    if (webkit_web_view_can_go_forward(view)) webkit_web_view_go_forward(view);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

void add_page_keys(GtkWidget* window, WebKitWebView* view) {
  // Connected to the window, whose handlers run before it hands the key to the focused web view.
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), view);
}

}  // namespace qw::shell::gtk
