// Writes the program's picture as a PNG of one size, for the icon theme of
// the installed program. Usage: zqx_icon_png SIZE OUT.png

#include <cstdio>
#include <cstdlib>

#include "window/AboutPage.h"

int main(int argc, char** argv) {
  const int size = argc == 3 ? std::atoi(argv[1]) : 0;
  if (size <= 0 || size > 1024) {
    std::fputs("usage: zqx_icon_png SIZE OUT.png\n", stderr);
    return 2;
  }
  if (!zqx::window::ProgramPicture(size).save(argv[2], "PNG")) {
    std::fprintf(stderr, "zqx_icon_png: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
