// screenshot: off-screen capture of one frame at a multiple of the view's size, saved as PNG.
// A framebuffer object with an RGB colour texture and a depth renderbuffer receives the frame;
// screenshot_save reads it back, turns it top row first and writes an 8-bit RGB PNG, tagged
// 300 dpi, under screenshots/ named by the local time. It does not draw: the renderer's frame does,
// between its setup_screenshot and finalize_screenshot. Needs a current GL context (after
// oglf_init).
#pragma once

#include <cstddef>
#include <string>

// GL names are plain unsigned ints here, so that the renderer's header stays free of GL headers.
struct Screenshot {
    unsigned int framebuffer;  // The off-screen target
    unsigned int renderbuffer; // Its depth buffer, width x height
    unsigned int texture;      // Its colour buffer: 2-D RGB, width x height, on unit 5
    unsigned char *pixels;     // width * height * 3 bytes as read back, bottom row first
    unsigned char *flipped;    // The same image top row first, as PNG stores it
    int width, height;         // Capture size in pixels
    int tainted;               // 1 when the size changed since the storage was made
    int alpha;                 // 1: RGBA with the background's alpha (batch mode), 0: RGB
    int dpi;                   // Resolution tag (pHYs) in dots per inch; 0 gives 300
};

constexpr int SCREENSHOT_DPI_DEFAULT = 300; // What a journal asks of a figure

// Stores the size of the next capture; the storage follows at that capture. No GL call.
void screenshot_set_size(Screenshot *shot, int width, int height);
// Stores whether the next capture keeps the alpha channel (RGBA PNG); the storage follows.
void screenshot_set_alpha(Screenshot *shot, int alpha);
// Start-up: makes window current, creates the GL objects and the storage for the size set.
void screenshot_setup(Screenshot *shot, int window);
// Creates framebuffer, renderbuffer and texture at the current size; an incomplete framebuffer
// ends the process with status 21 ("Framebuffer status incomplete!").
void screenshot_setup_buffers(Screenshot *shot);
// Zero-filled pixel buffers and GL storage for the current size; on a failed allocation both
// buffers stay null. Leaves framebuffer 0 bound.
void screenshot_setup_storage(Screenshot *shot);
// Remakes the storage when the size changed; tainted stays set when the allocation failed.
void screenshot_update_when_tainted(Screenshot *shot);
// 1 when a capture of the current size can be made; otherwise prints one line on standard
// error (an empty size, or one beyond the driver's texture, renderbuffer or viewport limits)
// and returns 0.
int screenshot_check_size(const Screenshot *shot);
// The flipped image as an 8-bit RGB (RGBA with alpha) PNG with a pHYs chunk of the record's
// resolution (dots per metre, rounded) in memory (*png from malloc, for the
// caller to free); LodePNG's error code, 0 on success.
unsigned screenshot_encode(const Screenshot *shot, unsigned char **png, size_t *size);
// Reads the capture back (unit 5), writes it as screenshots/<local time>.png, or with a counter
// (_2, _3, ...) when that name is taken, creating screenshots/ when it is missing. Prints
// "Screenshot saved as <path>" after a successful write, otherwise one line on standard error
// with the path and the reason; returns 1 on success. GL state is as before the call.
int screenshot_save(Screenshot *shot);
// The capture written to `path` (replaced when it exists) as screenshot_save writes its file,
// with the same lines; returns 1 on success.
int screenshot_save_as(Screenshot *shot, const char *path);
// Writes the bytes into a new file dir/<base><extension>, or dir/<base>_<n><extension> for the
// n-th of a name (up to 1000), creating dir when it is missing; never replaces a file. *path is
// the last name tried; on failure nothing is left behind and *reason says why.
bool screenshot_write_new(const char *dir, const std::string &base, const char *extension,
                          const void *data, size_t size, std::string *path, std::string *reason);
