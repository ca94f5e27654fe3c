/* The floor for the window's start-up: a bare SDL2 program that opens a 540 × 960 window on SDL's
 * software renderer (the window's framebuffer not put on OpenGL, as the program asks too), clears
 * it and shows it, then keeps showing frames until it is stopped. scripts/window-start.sh times
 * it beside the program.
 *   cc -O2 -o bare_window scripts/bare_window.c $(pkg-config --cflags --libs sdl2) */
#include <SDL.h>

int main(int argc, char** argv) {
    (void)argc, (void)argv;
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Window* window = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 540, 960, 0);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : NULL;
    if (!renderer) return 1;
    for (;;) {
        SDL_Event event;
        while (SDL_PollEvent(&event))
            if (event.type == SDL_QUIT) return 0;
        SDL_SetRenderDrawColor(renderer, 30, 34, 53, 255);
        SDL_RenderClear(renderer);
        SDL_RenderPresent(renderer);
        SDL_Delay(16);
    }
}
