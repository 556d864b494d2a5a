/*
 * Passes the Windows entry point on to run_windows_app, whose result becomes the exit code.
 */
#include <windows.h>

#include "app/window/windows_app.hpp"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show_command) {
    return vl::run_windows_app(instance, show_command);
}
