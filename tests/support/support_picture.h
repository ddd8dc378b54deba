// support_picture: pictures for the tests that look at what the viewer shows or writes: a
// window as the X server shows it, a PNG file, and the measures by which tests compare them
// (what differs from the background, where it lies, how far two pictures differ), always with
// tolerances. A test program that uses it links Xlib and LodePNG.
#pragma once

#include <ostream>
#include <string>
#include <vector>

struct SupportRgb {
    int r, g, b;
    bool operator==(const SupportRgb &o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const SupportRgb &o) const { return !(*this == o); }
};
inline std::ostream &operator<<(std::ostream &os, const SupportRgb &c) {
    return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

// 8-bit RGB pixels, top row first.
struct SupportPicture {
    int width = 0, height = 0;
    std::vector<SupportRgb> pixels;
    bool empty() const { return pixels.empty(); }
    const SupportRgb &at(int x, int y) const { return pixels[(size_t)y * width + x]; }
};

// A PNG file decoded to 8-bit RGB; empty when it cannot be read. The colour type and bit depth
// its header declares go to the optional outputs.
SupportPicture support_read_png(const std::string &path, int *colortype = nullptr,
                                unsigned *bitdepth = nullptr);

// An exported PNG as a figure's reader sees it: header, resolution tag and, for RGBA, what the
// alpha channel says of the molecule's edges. Edge pixels are opaque ones beside a transparent
// one; their mean grey beside the inside's tells a white fringe.
struct SupportPngInfo {
    bool read = false;
    unsigned width = 0, height = 0, colortype = 99, bitdepth = 0;
    unsigned phys_defined = 0, phys_x = 0, phys_y = 0, phys_unit = 0;
    long partial = 0, edges = 0, inside = 0; // Pixels of alpha 1 to 254; edge and inside ones
    double edge_grey = 0, inside_grey = 0;   // Mean of (r + g + b) / 3
};
SupportPngInfo support_png_info(const std::string &path);

// An X window's position in its parent and its size.
struct SupportGeometry {
    int x, y, width, height;
};
// The child windows of a window (an id as xdotool prints it) on this display, bottom of the
// stacking order first.
std::vector<SupportGeometry> support_window_children(const std::string &display,
                                                     const std::string &window);
// What the screen shows where the window is, child windows included; empty while the window
// is not viewable or lies partly off the screen.
SupportPicture support_capture_window(const std::string &display, const std::string &window);

SupportPicture support_crop(const SupportPicture &p, int x, int y, int width, int height);
// Each factor x factor block averaged into one pixel (the size must divide by factor).
SupportPicture support_scale_down(const SupportPicture &p, int factor);
SupportPicture support_flip_rows(const SupportPicture &p); // Bottom row first

// The pixels that differ from the background by more than tolerance in some channel.
struct SupportShape {
    long count = 0;        // How many
    double coverage = 0;   // Their share of the picture
    double cx = 0, cy = 0; // Their centroid, in pixels from the top left corner
    int left = 0, top = 0; // Their bounding box, inclusive
    int right = -1, bottom = -1;
};
SupportShape support_shape(const SupportPicture &p, SupportRgb background, int tolerance = 16);
// Mean absolute difference per channel (0 to 255) of two pictures of one size; 255 otherwise.
double support_mean_difference(const SupportPicture &a, const SupportPicture &b);
