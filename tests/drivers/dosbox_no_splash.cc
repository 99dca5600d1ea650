// Loaded into DOSBox by the tests (LD_PRELOAD) so that it starts without its
// logo. DOSBox 0.74 draws the logo on a 640x400 surface it asks SDL 1.2 for
// at start-up, then shows it for 600 ms in a loop that polls the clock
// without a pause: 0.6 s of a processor at every start, most of what a short
// DOSBox run costs. Refused that one surface, it skips the logo, as it does
// wherever SDL cannot give it one, and runs on as always. Every other call,
// and any other program or SDL, gets what SDL gives.
#include <dlfcn.h>

#include <cstdint>
#include <cstring>

struct SDL_Surface;

extern "C" SDL_Surface* SDL_CreateRGBSurface(
    std::uint32_t flags, int width, int height, int depth, std::uint32_t red,
    std::uint32_t green, std::uint32_t blue, std::uint32_t alpha) {
  using Create = SDL_Surface* (*)(std::uint32_t, int, int, int, std::uint32_t,
                                  std::uint32_t, std::uint32_t, std::uint32_t);
  static bool logo_refused = false;
  const auto create =
      reinterpret_cast<Create>(dlsym(RTLD_NEXT, "SDL_CreateRGBSurface"));
  if (create == nullptr) return nullptr;
  Dl_info sdl;
  Dl_info caller;
  // The logo's surface: the first of its size that the program itself, not
  // SDL 1.2 inside, asks for.
  if (!logo_refused && width == 640 && height == 400 &&
      dladdr(reinterpret_cast<void*>(create), &sdl) != 0 &&
      sdl.dli_fname != nullptr && std::strstr(sdl.dli_fname, "SDL-1.2") &&
      dladdr(__builtin_return_address(0), &caller) != 0 &&
      caller.dli_fbase != sdl.dli_fbase) {
    logo_refused = true;
    return nullptr;
  }
  return create(flags, width, height, depth, red, green, blue, alpha);
}
