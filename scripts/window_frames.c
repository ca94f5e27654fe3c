/* Frame figures of the native window, preloaded into the program (LD_PRELOAD) by
 * scripts/window-frames.sh. A frame ends where its picture goes to the window (SDL_RenderPresent,
 * or SDL_UpdateWindowSurface / SDL_UpdateWindowSurfaceRects for a software window). For each frame
 * it notes the wall time since the previous one, that time less what the program slept in
 * SDL_Delay (the frame's work; the frame-rate limiter sleeps there), and the CPU time of the main
 * thread and of the whole process over it. When the program ends it writes one line a frame,
 * "interval work thread process" in milliseconds, to the file named by TWOTAPS_FRAME_TIMES.
 * With TWOTAPS_STOP_AFTER=N the program is ended once its Nth frame is shown, and the file named by
 * TWOTAPS_FRAME_FACTS gets "first MS" (CLOCK_MONOTONIC when the first frame was shown) and
 * "rss KB" (resident memory then).
 *   cc -O2 -shared -fPIC -o window_frames.so scripts/window_frames.c -ldl */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

struct Frame {
    float interval, work, thread, process;
};

static struct Frame frames[1 << 20];
static int count = 0;
static double lastEnd = -1.0, lastThread = 0.0, lastProcess = 0.0, slept = 0.0;
static int depth = 0; /* a present that calls another hooked present counts once */
static int shown = 0;
static double firstShown = -1.0;
static void writeFrames(void);

static double ms(clockid_t clock) {
    struct timespec t;
    clock_gettime(clock, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static double processMs(void) {
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

static void frameEnd(void) {
    const double now = ms(CLOCK_MONOTONIC), thread = ms(CLOCK_THREAD_CPUTIME_ID), process = processMs();
    if (lastEnd >= 0 && count < (int)(sizeof frames / sizeof frames[0])) {
        const double interval = now - lastEnd;
        frames[count++] = (struct Frame){(float)interval, (float)(interval - slept), (float)(thread - lastThread),
                                         (float)(process - lastProcess)};
    }
    lastEnd = now, lastThread = thread, lastProcess = process, slept = 0.0;
    if (++shown == 1) firstShown = now;
    const char* stopAfter = getenv("TWOTAPS_STOP_AFTER");
    if (!stopAfter || shown < atoi(stopAfter)) return;
    const char* path = getenv("TWOTAPS_FRAME_FACTS");
    FILE* facts = path ? fopen(path, "w") : NULL;
    FILE* status = fopen("/proc/self/status", "r");
    char line[256];
    long rss = -1;
    while (status && fgets(line, sizeof line, status))
        if (sscanf(line, "VmRSS: %ld", &rss) == 1) break;
    if (status) fclose(status);
    if (facts) {
        fprintf(facts, "first %.3f\nrss %ld\n", firstShown, rss);
        fclose(facts);
    }
    writeFrames();
    _exit(0);
}

#define REAL(name, type) \
    static __typeof__(type) real = NULL; \
    if (!real) real = (type)dlsym(RTLD_NEXT, name)

void SDL_RenderPresent(void* renderer) {
    REAL("SDL_RenderPresent", void (*)(void*));
    ++depth;
    real(renderer);
    if (--depth == 0) frameEnd();
}

int SDL_UpdateWindowSurface(void* window) {
    REAL("SDL_UpdateWindowSurface", int (*)(void*));
    ++depth;
    const int result = real(window);
    if (--depth == 0) frameEnd();
    return result;
}

int SDL_UpdateWindowSurfaceRects(void* window, const void* rects, int count) {
    REAL("SDL_UpdateWindowSurfaceRects", int (*)(void*, const void*, int));
    ++depth;
    const int result = real(window, rects, count);
    if (--depth == 0) frameEnd();
    return result;
}

void SDL_Delay(unsigned int delay) {
    REAL("SDL_Delay", void (*)(unsigned int));
    const double start = ms(CLOCK_MONOTONIC);
    real(delay);
    if (gettid() == getpid()) slept += ms(CLOCK_MONOTONIC) - start; /* the main thread's sleeps only */
}

__attribute__((destructor)) static void writeFrames(void) {
    static int written = 0;
    if (written++) return;
    const char* path = getenv("TWOTAPS_FRAME_TIMES");
    FILE* out = path ? fopen(path, "w") : NULL;
    if (!out) return;
    for (int i = 0; i < count; ++i)
        fprintf(out, "%.3f %.3f %.3f %.3f\n", frames[i].interval, frames[i].work, frames[i].thread, frames[i].process);
    fclose(out);
}
