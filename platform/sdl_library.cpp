// sdl_library.cpp — SDL2 opened at run time. Every SDL function the window, its game
// controllers and the viewer call is defined here under its own name: its first call looks the
// library's function up, later calls go straight to it. The program does not link SDL2, so a
// headless run never maps it; a call before the library could be loaded ends the program with
// one line (the window's open asks load_sdl first and refuses in its own words).
#include "platform/sdl_library.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {

// The runtime library of SDL2, as its package installs it.
constexpr const char* sdl_soname = "libSDL2-2.0.so.0";
void* sdl_handle = nullptr;

}  // namespace

bool load_sdl(std::string* error) {
    if (sdl_handle) return true;
    sdl_handle = dlopen(sdl_soname, RTLD_NOW | RTLD_LOCAL);
    if (sdl_handle) return true;
    const char* why = dlerror();
    if (error) *error = why ? why : std::string(sdl_soname) + ": cannot be loaded";
    return false;
}

// The library's function of that name.
void* sdl_function(const char* name) {
    std::string error;
    void* f = load_sdl(&error) ? dlsym(sdl_handle, name) : nullptr;
    if (!f) {
        if (error.empty()) error = std::string(sdl_soname) + " has no " + name;
        std::fprintf(stderr, "torulux: %s\n", error.c_str());
        std::exit(1);
    }
    return f;
}

}  // namespace platform

// One SDL function: its return type, name, parameters (named a, b, ...) and the call's arguments.
#define SDL_FORWARD(ret, name, params, args)                                                       \
    extern "C" ret name params {                                                                   \
        static const auto real = reinterpret_cast<decltype(&name)>(platform::sdl_function(#name)); \
        return real args;                                                                          \
    }

// clang-format off
SDL_FORWARD(SDL_Surface*, SDL_CreateRGBSurfaceWithFormatFrom, (void* a, int b, int c, int d, int e, Uint32 f), (a, b, c, d, e, f))
SDL_FORWARD(SDL_Renderer*, SDL_CreateRenderer, (SDL_Window* a, int b, Uint32 c), (a, b, c))
SDL_FORWARD(SDL_Texture*, SDL_CreateTexture, (SDL_Renderer* a, Uint32 b, int c, int d, int e), (a, b, c, d, e))
SDL_FORWARD(SDL_Window*, SDL_CreateWindow, (const char* a, int b, int c, int d, int e, Uint32 f), (a, b, c, d, e, f))
SDL_FORWARD(SDL_Window*, SDL_CreateWindowFrom, (const void* a), (a))
SDL_FORWARD(void, SDL_DestroyRenderer, (SDL_Renderer* a), (a))
SDL_FORWARD(void, SDL_DestroyTexture, (SDL_Texture* a), (a))
SDL_FORWARD(void, SDL_DestroyWindow, (SDL_Window* a), (a))
SDL_FORWARD(void, SDL_FreeSurface, (SDL_Surface* a), (a))
SDL_FORWARD(void*, SDL_GL_GetProcAddress, (const char* a), (a))
SDL_FORWARD(void, SDL_GameControllerClose, (SDL_GameController* a), (a))
SDL_FORWARD(SDL_Joystick*, SDL_GameControllerGetJoystick, (SDL_GameController* a), (a))
SDL_FORWARD(SDL_GameController*, SDL_GameControllerOpen, (int a), (a))
SDL_FORWARD(int, SDL_GetCurrentDisplayMode, (int a, SDL_DisplayMode* b), (a, b))
SDL_FORWARD(int, SDL_GetDisplayUsableBounds, (int a, SDL_Rect* b), (a, b))
SDL_FORWARD(const char*, SDL_GetError, (), ())
SDL_FORWARD(int, SDL_GetNumVideoDisplays, (), ())
SDL_FORWARD(int, SDL_GetRendererInfo, (SDL_Renderer* a, SDL_RendererInfo* b), (a, b))
SDL_FORWARD(int, SDL_GetRendererOutputSize, (SDL_Renderer* a, int* b, int* c), (a, b, c))
SDL_FORWARD(int, SDL_GetWindowDisplayIndex, (SDL_Window* a), (a))
SDL_FORWARD(Uint32, SDL_GetWindowFlags, (SDL_Window* a), (a))
SDL_FORWARD(Uint32, SDL_GetWindowPixelFormat, (SDL_Window* a), (a))
SDL_FORWARD(SDL_bool, SDL_GetWindowWMInfo, (SDL_Window* a, SDL_SysWMinfo* b), (a, b))
SDL_FORWARD(int, SDL_InitSubSystem, (Uint32 a), (a))
SDL_FORWARD(SDL_JoystickID, SDL_JoystickInstanceID, (SDL_Joystick* a), (a))
SDL_FORWARD(void*, SDL_LoadFunction, (void* a, const char* b), (a, b))
SDL_FORWARD(void*, SDL_LoadObject, (const char* a), (a))
SDL_FORWARD(int, SDL_LockTexture, (SDL_Texture* a, const SDL_Rect* b, void** c, int* d), (a, b, c, d))
SDL_FORWARD(int, SDL_PollEvent, (SDL_Event* a), (a))
SDL_FORWARD(int, SDL_QueryTexture, (SDL_Texture* a, Uint32* b, int* c, int* d, int* e), (a, b, c, d, e))
SDL_FORWARD(void, SDL_Quit, (), ())
SDL_FORWARD(void, SDL_QuitSubSystem, (Uint32 a), (a))
SDL_FORWARD(int, SDL_RenderClear, (SDL_Renderer* a), (a))
SDL_FORWARD(int, SDL_RenderCopy, (SDL_Renderer* a, SDL_Texture* b, const SDL_Rect* c, const SDL_Rect* d), (a, b, c, d))
SDL_FORWARD(int, SDL_RenderFillRect, (SDL_Renderer* a, const SDL_Rect* b), (a, b))
SDL_FORWARD(void, SDL_RenderPresent, (SDL_Renderer* a), (a))
SDL_FORWARD(SDL_bool, SDL_SetHint, (const char* a, const char* b), (a, b))
SDL_FORWARD(int, SDL_SetRenderDrawColor, (SDL_Renderer* a, Uint8 b, Uint8 c, Uint8 d, Uint8 e), (a, b, c, d, e))
SDL_FORWARD(int, SDL_SetRenderTarget, (SDL_Renderer* a, SDL_Texture* b), (a, b))
SDL_FORWARD(int, SDL_SetTextureScaleMode, (SDL_Texture* a, SDL_ScaleMode b), (a, b))
SDL_FORWARD(int, SDL_SetWindowFullscreen, (SDL_Window* a, Uint32 b), (a, b))
SDL_FORWARD(void, SDL_SetWindowIcon, (SDL_Window* a, SDL_Surface* b), (a, b))
SDL_FORWARD(void, SDL_SetWindowMinimumSize, (SDL_Window* a, int b, int c), (a, b, c))
SDL_FORWARD(void, SDL_SetWindowTitle, (SDL_Window* a, const char* b), (a, b))
SDL_FORWARD(int, SDL_ShowCursor, (int a), (a))
SDL_FORWARD(void, SDL_UnloadObject, (void* a), (a))
SDL_FORWARD(void, SDL_UnlockTexture, (SDL_Texture* a), (a))
SDL_FORWARD(int, SDL_UpdateTexture, (SDL_Texture* a, const SDL_Rect* b, const void* c, int d), (a, b, c, d))
SDL_FORWARD(int, SDL_WaitEventTimeout, (SDL_Event* a, int b), (a, b))
SDL_FORWARD(Uint32, SDL_WasInit, (Uint32 a), (a))
SDL_FORWARD(char*, SDL_getenv, (const char* a), (a))
SDL_FORWARD(int, SDL_setenv, (const char* a, const char* b, int c), (a, b, c))
// clang-format on
