/* Frame times of the native window, for the comparison with the browser's: preloaded into the
 * program (LD_PRELOAD), it notes the time from the end of each SDL_RenderPresent to the start of
 * the next one (a frame's work, without the wait for the display) and writes one figure a line,
 * in milliseconds, to the file named by TWOTAPS_PRESENT_TIMES when the program ends.
 *   cc -O2 -shared -fPIC -o present_times.so web/test/present_times.c -ldl */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double lastEnd = -1.0;
static double times[1 << 20];
static int count = 0;

static double nowMs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

void SDL_RenderPresent(void* renderer) {
    static void (*real)(void*) = NULL;
    if (!real) real = (void (*)(void*))dlsym(RTLD_NEXT, "SDL_RenderPresent");
    const double start = nowMs();
    if (lastEnd >= 0 && count < (int)(sizeof times / sizeof times[0])) times[count++] = start - lastEnd;
    real(renderer);
    lastEnd = nowMs();
}

__attribute__((destructor)) static void writeTimes(void) {
    const char* path = getenv("TWOTAPS_PRESENT_TIMES");
    FILE* out = path ? fopen(path, "w") : NULL;
    if (!out) return;
    for (int i = 0; i < count; ++i) fprintf(out, "%.3f\n", times[i]);
    fclose(out);
}
