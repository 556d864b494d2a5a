#include <windows.h>

#include <cstdio>

// The application shell is not built yet: the program says so rather than
// pretending to be the tracker.
int main() {
    std::printf("Vorlune Dirurez: the tracker window is not built yet.\n");
    return 0;
}
