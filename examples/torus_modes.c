/* torus_modes.c — the torus in each of the seven fill modes, one PNG each (torus-N.png), in the
 * 4:3 shape of the picture, through libtorulux's C interface and libpng.
 * Usage: torus_modes HEIGHT_PAGE [OUTDIR] */
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <torulux.h>

/* Draws the torus once per fill mode and saves each picture as an 8-bit RGB PNG. One pixel buffer,
   sized up front, is refilled on each pass from a fresh view and handed to write_png, which
   returns 1 only once the file has closed without error. The first failure ends the run with
   status 1. */
static int write_png(const char* path, const uint8_t* rgb, int width, int height) {
    FILE* f = fopen(path, "wb");
    if (!f) return 0;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
    png_infop info = png ? png_create_info_struct(png) : NULL;
    /* libpng reports an error by jumping back to this setjmp, so a failing png call below ends in
       this cleanup, as does a failed create call. */
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(f);
        return 0;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    /* Rows are packed without padding: at width 320, row 2 starts at byte 1920. */
    for (int y = 0; y < height; y++) png_write_row(png, rgb + (size_t)y * (size_t)width * 3);
    png_write_end(png, NULL);
    png_destroy_write_struct(&png, &info);
    /* Buffered bytes may only be written out here, so a full disk can first show as a failed
       close. */
    return fclose(f) == 0;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: torus_modes HEIGHT_PAGE [OUTDIR]\n");
        return 2;
    }
    const char* dir = argc > 2 ? argv[2] : ".";
    int width, height;
    /* Shape, 1 and 3 must match the torulux_to_rgb call below, which fills a buffer of this size. */
    const size_t size = torulux_rgb_size(TORULUX_SHAPE_4_3, 1, 3, &width, &height);
    uint8_t frame[TORULUX_FRAME_SIZE], palette[TORULUX_PALETTE_SIZE];
    uint8_t* rgb = malloc(size);
    if (!rgb) return 1;
    for (int mode = 0; mode < 7; mode++) {
        torulux_view view;
        torulux_view_init(&view);
        view.fill_mode = mode;
        view.page.path = argv[1];
        char path[4096];
        snprintf(path, sizeof path, "%s/torus-%d.png", dir, mode);
        /* Rendering comes first because the conversion reads the frame and palette it fills; if it
           fails, the conversion is skipped. */
        if (torulux_render(&view, frame, sizeof frame, palette, sizeof palette) != TORULUX_OK ||
            torulux_to_rgb(frame, palette, TORULUX_SHAPE_4_3, 1, 3, rgb, size) != TORULUX_OK) {
            fprintf(stderr, "torus_modes: %s\n", torulux_error());
            free(rgb);
            return 1;
        }
        if (!write_png(path, rgb, width, height)) {
            fprintf(stderr, "torus_modes: cannot write '%s'\n", path);
            free(rgb);
            return 1;
        }
        printf("%s\n", path);
    }
    free(rgb);
    return 0;
}
