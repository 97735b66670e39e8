// Starts a program and reports how long after its exec its window first shows a given look: a few pixels, each
// within a tolerance of a colour, and optionally a colour that covers at least N pixels anywhere in the window
// ("any:N=R,G,B"), for content whose place moves with the layout. Pixels are read from the X server every few
// milliseconds, so the figure is the same for any program and needs nothing inside it. Once the look is seen it prints
// one line and waits for the program to end, returning its exit status.
//
//   first_paint_probe TIMEOUT_SECONDS "X,Y=R,G,B ... [any:N=R,G,B]" -- PROGRAM [ARGS...]
//   prints: pid=<pid> window=0x<id> window_ms=<exec to window mapped> paint_ms=<exec to look seen>
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { kMaxSpots = 16, kTolerance = 24, kPollMicroseconds = 5000 };

typedef struct {
  int x, y, r, g, b;
  int anywhere;  // at least this many pixels of the colour anywhere; x and y unused
} Spot;

static int g_x_errors = 0;

// A window that is unmapped or resized under us answers with BadMatch: not painted yet, try again.
static int count_error(Display* display, XErrorEvent* event) {
  (void)display;
  (void)event;
  ++g_x_errors;
  return 0;
}

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static int parse_look(const char* text, Spot* spots) {
  int count = 0, used = 0;
  Spot s;
  while (count < kMaxSpots) {
    s.x = s.y = s.anywhere = 0;
    if (sscanf(text, " any:%d=%d,%d,%d%n", &s.anywhere, &s.r, &s.g, &s.b, &used) != 4 &&
        sscanf(text, " %d,%d=%d,%d,%d%n", &s.x, &s.y, &s.r, &s.g, &s.b, &used) != 5)
      break;
    spots[count++] = s;
    text += used;
  }
  return count;
}

static unsigned long property_of(Display* display, Window window, const char* name, Atom type, unsigned long** values) {
  Atom actual;
  int format;
  unsigned long count = 0, after;
  unsigned char* data = NULL;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False, type, &actual, &format,
                         &count, &after, &data) != Success ||
      format != 32) {
    if (data) XFree(data);
    return 0;
  }
  *values = (unsigned long*)data;
  return count;
}

// The program's top-level window, once the window manager lists it.
static Window window_of(Display* display, pid_t pid) {
  unsigned long* clients = NULL;
  const unsigned long count = property_of(display, DefaultRootWindow(display), "_NET_CLIENT_LIST", XA_WINDOW, &clients);
  Window found = 0;
  for (unsigned long i = 0; i < count && !found; ++i) {
    unsigned long* owner = NULL;
    if (property_of(display, clients[i], "_NET_WM_PID", XA_CARDINAL, &owner) == 1 && (pid_t)owner[0] == pid)
      found = clients[i];
    if (owner) XFree(owner);
  }
  if (clients) XFree(clients);
  return found;
}

static int channel(unsigned long pixel, unsigned long mask) {
  if (!mask) return 0;
  while (!(mask & 1)) {
    mask >>= 1;
    pixel >>= 1;
  }
  return (int)((pixel & mask) * 255 / mask);
}

static int near(int want, int got) { return abs(want - got) <= kTolerance; }

static int near_pixel(const Spot* spot, const XImage* image, unsigned long pixel) {
  return near(spot->r, channel(pixel, image->red_mask)) && near(spot->g, channel(pixel, image->green_mask)) &&
         near(spot->b, channel(pixel, image->blue_mask));
}

// Whether at least spot->anywhere pixels of the whole window are of the spot's colour.
static int shows_anywhere(Display* display, Window window, const Spot* spot) {
  XWindowAttributes attributes;
  g_x_errors = 0;
  if (!XGetWindowAttributes(display, window, &attributes)) return 0;
  XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  XSync(display, False);
  if (!image || g_x_errors) {
    if (image) XDestroyImage(image);
    return 0;
  }
  int found = 0;
  for (int y = 0; y < attributes.height && found < spot->anywhere; ++y)
    for (int x = 0; x < attributes.width; ++x) found += near_pixel(spot, image, XGetPixel(image, x, y));
  XDestroyImage(image);
  return found >= spot->anywhere;
}

static int shows_look(Display* display, Window window, const Spot* spots, int count) {
  for (int i = 0; i < count; ++i) {
    if (spots[i].anywhere) {
      if (!shows_anywhere(display, window, &spots[i])) return 0;
      continue;
    }
    g_x_errors = 0;
    XImage* image = XGetImage(display, window, spots[i].x, spots[i].y, 1, 1, AllPlanes, ZPixmap);
    XSync(display, False);
    if (!image || g_x_errors) {
      if (image) XDestroyImage(image);
      return 0;
    }
    const int ok = near_pixel(&spots[i], image, XGetPixel(image, 0, 0));
    XDestroyImage(image);
    if (!ok) return 0;
  }
  return 1;
}

int main(int argc, char** argv) {
  Spot spots[kMaxSpots];
  const int spot_count = argc > 4 ? parse_look(argv[2], spots) : 0;
  if (argc < 5 || strcmp(argv[3], "--") != 0 || spot_count == 0) {
    fprintf(stderr, "usage: first_paint_probe TIMEOUT_SECONDS \"X,Y=R,G,B ...\" -- PROGRAM [ARGS...]\n");
    return 2;
  }
  const double timeout_ms = atof(argv[1]) * 1e3;
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "first_paint_probe: cannot open the display\n");
    return 2;
  }
  XSetErrorHandler(count_error);

  const double started = now_ms();
  const pid_t pid = fork();
  if (pid == 0) {
    close(ConnectionNumber(display));
    execvp(argv[4], argv + 4);
    _exit(127);
  }

  Window window = 0;
  double window_ms = 0;
  int status = 0;
  const struct timespec pause = {0, kPollMicroseconds * 1000L};
  for (;;) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      fprintf(stderr, "first_paint_probe: %s ended before its window showed the look\n", argv[4]);
      return 1;
    }
    if (now_ms() - started > timeout_ms) {
      fprintf(stderr, "first_paint_probe: no look within %s s\n", argv[1]);
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return 1;
    }
    if (!window && (window = window_of(display, pid))) window_ms = now_ms() - started;
    if (window && shows_look(display, window, spots, spot_count)) break;
    nanosleep(&pause, NULL);
  }
  printf("pid=%d window=0x%lx window_ms=%.1f paint_ms=%.1f\n", (int)pid, window, window_ms, now_ms() - started);
  fflush(stdout);
  XCloseDisplay(display);

  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
