// Starts a program on the current X display (black root: Xvfb -br) and watches its top-level window
// paint, polling the screen every few milliseconds: when the window is mapped,
// when its first pixel differs from the blank background, and when each named
// pixel took its final colour (the colour it still has once the window has
// been still for a while, or at the time limit). Times in milliseconds from the start, one line:
//   mapped=250 first=410 frame=520 data=700
// A time is -1 when it never happened (or the pixel ended blank).
//   paint_probe --blank f5f5f7 [--pixel name x y]... [--settle ms] [--timeout ms]
//               [--dump file.ppm] -- program [args...]
// The program gets SIGTERM at the end; the probe never ends anything else.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Pixel {
  std::string name;
  int x = 0, y = 0;
  unsigned long colour = 0;
  bool seen = false;
  double changed_ms = -1;  // when it last changed colour
};

double since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

unsigned long rgb(XImage* image, int x, int y) {
  return XGetPixel(image, x, y) & 0xffffff;
}

// Colours a re-raster of the same content may tell apart by a unit or two
// (translucent blends) count as one.
bool alike(unsigned long a, unsigned long b) {
  for (int shift : {0, 8, 16}) {
    int difference = static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff);
    if (difference > 4 || difference < -4) return false;
  }
  return true;
}

// Black is the screen behind a window that has not drawn itself yet (the
// display runs with a black root).
bool drawn(unsigned long colour, unsigned long blank) {
  return colour != blank && colour != 0;
}

void dump(XImage* image, const char* file) {
  FILE* out = std::fopen(file, "wb");
  if (!out) return;
  std::fprintf(out, "P6\n%d %d\n255\n", image->width, image->height);
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x) {
      unsigned long c = rgb(image, x, y);
      unsigned char bytes[3] = {static_cast<unsigned char>(c >> 16),
                                static_cast<unsigned char>(c >> 8), static_cast<unsigned char>(c)};
      std::fwrite(bytes, 1, 3, out);
    }
  std::fclose(out);
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long blank = 0xf5f5f7;
  std::vector<Pixel> pixels;
  double settle_ms = 2000, timeout_ms = 30000;
  const char* dump_file = nullptr;
  int first_arg = argc;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--") {
      first_arg = i + 1;
      break;
    }
    if (arg == "--blank" && i + 1 < argc) {
      blank = std::strtoul(argv[++i], nullptr, 16);
    } else if (arg == "--pixel" && i + 3 < argc) {
      pixels.push_back({argv[i + 1], std::atoi(argv[i + 2]), std::atoi(argv[i + 3])});
      i += 3;
    } else if (arg == "--settle" && i + 1 < argc) {
      settle_ms = std::atof(argv[++i]);
    } else if (arg == "--timeout" && i + 1 < argc) {
      timeout_ms = std::atof(argv[++i]);
    } else if (arg == "--dump" && i + 1 < argc) {
      dump_file = argv[++i];
    } else {
      std::fprintf(stderr, "paint_probe: unknown argument %s\n", arg.c_str());
      return 2;
    }
  }
  if (first_arg >= argc) {
    std::fprintf(stderr, "paint_probe: no program given\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "paint_probe: no display\n");
    return 2;
  }
  Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);

  const auto start = Clock::now();
  pid_t child = fork();
  if (child == 0) {
    execvp(argv[first_arg], argv + first_arg);
    _exit(127);
  }

  Window window = 0;
  XWindowAttributes where{};
  double mapped_ms = -1, first_ms = -1, last_change_ms = -1;
  // (the last change of any named pixel)
  XImage* last = nullptr;
  while (since(start) < timeout_ms) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != MapNotify || window || event.xmap.override_redirect) continue;
      XWindowAttributes attributes{};
      // The main window, not a small helper window a toolkit may map.
      if (XGetWindowAttributes(display, event.xmap.window, &attributes) &&
          attributes.width >= 400 && attributes.height >= 300) {
        window = event.xmap.window;
        where = attributes;
        mapped_ms = since(start);
      }
    }
    if (window) {
      XImage* image =
          XGetImage(display, root, where.x, where.y, where.width, where.height, AllPlanes, ZPixmap);
      if (image) {
        double now = since(start);
        if (first_ms < 0) {
          for (int y = 0; y < image->height && first_ms < 0; y += 2)
            for (int x = 0; x < image->width; x += 2)
              if (drawn(rgb(image, x, y), blank)) {
                first_ms = now;
                break;
              }
        }
        for (Pixel& pixel : pixels) {
          if (pixel.x >= image->width || pixel.y >= image->height) continue;
          unsigned long colour = rgb(image, pixel.x, pixel.y);
          if (!pixel.seen || !alike(colour, pixel.colour)) {
            pixel.seen = true;
            pixel.colour = colour;
            pixel.changed_ms = now;
            last_change_ms = now;
          }
        }
        if (last) XDestroyImage(last);
        last = image;
        // Done once every named pixel has left the blank colour and kept its
        // colour for the settling time.
        bool painted = first_ms >= 0 && std::ranges::all_of(pixels, [&](const Pixel& pixel) {
                         return pixel.seen && drawn(pixel.colour, blank);
                       });
        if (painted && now - std::max(last_change_ms, first_ms) > settle_ms) break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (last && dump_file) dump(last, dump_file);
  if (last) XDestroyImage(last);

  kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  XCloseDisplay(display);

  std::printf("mapped=%.0f first=%.0f", mapped_ms, first_ms);
  for (const Pixel& pixel : pixels)
    std::printf(" %s=%.0f", pixel.name.c_str(),
                pixel.seen && drawn(pixel.colour, blank) ? pixel.changed_ms : -1.0);
  std::printf("\n");
  return 0;
}
