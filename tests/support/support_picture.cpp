// support_picture: window captures through Xlib, PNG files through LodePNG, picture measures.
#include "support/support_picture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <cstring>

#include <lodepng.h>

// Turns PNG files and X windows into RGB pictures and measures pictures. LodePNG decodes the
// files, while a capture reads the root window's image over a connection opened for that one call.
// Crop, scale and flip build new pictures, and the shape and difference measures walk the same
// row-by-row pixel layout. Trouble is told through the result, such as an empty picture or a
// difference of 255, so a caller has to look at it before relying on the pixels.
SupportPicture support_read_png(const std::string &path, int *colortype, unsigned *bitdepth) {
    SupportPicture picture;
    unsigned char *file = nullptr, *rgb = nullptr;
    size_t size = 0;
    if (lodepng_load_file(&file, &size, path.c_str()) != 0) return picture;
    LodePNGState state;
    lodepng_state_init(&state);
    unsigned width = 0, height = 0;
    // Inspecting parses the header alone, so these are the file's own colour type and depth,
    // before decode24 converts the pixels to RGB. The outputs stay untouched if the header does
    // not parse.
    if (lodepng_inspect(&width, &height, &state, file, size) == 0) {
        if (colortype) *colortype = state.info_png.color.colortype;
        if (bitdepth) *bitdepth = state.info_png.color.bitdepth;
    }
    lodepng_state_cleanup(&state);
    if (lodepng_decode24(&rgb, &width, &height, file, size) == 0) {
        picture.width = (int)width;
        picture.height = (int)height;
        picture.pixels.resize((size_t)width * height);
        for (size_t i = 0; i < picture.pixels.size(); i++)
            picture.pixels[i] = {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
    }
    free(file);
    free(rgb);
    return picture;
}

SupportPngInfo support_png_info(const std::string &path) {
    SupportPngInfo info;
    unsigned char *file = nullptr, *rgba = nullptr;
    size_t size = 0;
    if (lodepng_load_file(&file, &size, path.c_str()) != 0) return info;
    LodePNGState state;
    lodepng_state_init(&state);
    // The raw side asks for 8-bit RGBA whatever the file stores, while info_png goes on describing
    // the file. A file without transparency decodes to alpha 255 throughout and so yields no edge
    // pixels.
    state.info_raw.colortype = LCT_RGBA;
    state.info_raw.bitdepth = 8;
    unsigned w = 0, h = 0;
    if (lodepng_decode(&rgba, &w, &h, &state, file, size) == 0) {
        const LodePNGInfo &png = state.info_png;
        info = {true,
                w,
                h,
                png.color.colortype,
                png.color.bitdepth,
                png.phys_defined,
                png.phys_x,
                png.phys_y,
                png.phys_unit};
        auto alpha = [&](unsigned x, unsigned y) { return rgba[4 * ((size_t)y * w + x) + 3]; };
        // The border pixels are skipped because each pixel examined needs four neighbours. Writing
        // y + 1 < h instead of y < h - 1 keeps an unsigned height of 0 from wrapping round.
        for (unsigned y = 1; y + 1 < h; y++)
            for (unsigned x = 1; x + 1 < w; x++) {
                if (alpha(x, y) != 0 && alpha(x, y) != 255) info.partial++;
                if (alpha(x, y) != 255) continue;
                const unsigned char *p = rgba + 4 * ((size_t)y * w + x);
                double grey = (p[0] + p[1] + p[2]) / 3.0;
                // Only a fully transparent neighbour makes an edge: an opaque pixel beside alpha
                // 128 counts as inside.
                bool edge =
                    !alpha(x - 1, y) || !alpha(x + 1, y) || !alpha(x, y - 1) || !alpha(x, y + 1);
                (edge ? info.edge_grey : info.inside_grey) += grey;
                (edge ? info.edges : info.inside)++;
            }
        // Until here the grey fields hold sums. With no pixel of a kind its mean stays 0, so the
        // count tells whether the mean says anything.
        if (info.edges) info.edge_grey /= info.edges;
        if (info.inside) info.inside_grey /= info.inside;
    }
    lodepng_state_cleanup(&state);
    free(file);
    free(rgba);
    return info;
}

namespace {

// One connection for one query; X errors (a window that went away) make the query fail
// instead of ending the test program.
struct SupportX {
    Display *dpy;
    explicit SupportX(const std::string &display) : dpy(XOpenDisplay(display.c_str())) {
        // Xlib's default handler exits the process. The handler is global, so this one stays in
        // force for the program's other connections after this object is gone.
        XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    }
    ~SupportX() {
        if (dpy) XCloseDisplay(dpy);
    }
};

// Parsing stops at the first character that is no digit, so a trailing newline does no harm. Text
// without a number gives 0.
Window support_window_id(const std::string &window) {
    return (Window)std::strtoul(window.c_str(), nullptr, 10);
}

} // namespace

std::vector<SupportGeometry> support_window_children(const std::string &display,
                                                     const std::string &window) {
    std::vector<SupportGeometry> children;
    SupportX x(display);
    Window root, parent, *list = nullptr;
    unsigned count = 0;
    if (!x.dpy || !XQueryTree(x.dpy, support_window_id(window), &root, &parent, &list, &count))
        return children;
    for (unsigned i = 0; i < count; i++) {
        XWindowAttributes a;
        // A child that goes away after XQueryTree is left out, so the result can be shorter than
        // count.
        if (XGetWindowAttributes(x.dpy, list[i], &a))
            children.push_back({a.x, a.y, a.width, a.height});
    }
    if (list) XFree(list);
    return children;
}

SupportPicture support_capture_window(const std::string &display, const std::string &window) {
    SupportPicture picture;
    SupportX x(display);
    if (!x.dpy) return picture;
    Window w = support_window_id(window), root = DefaultRootWindow(x.dpy), child;
    XWindowAttributes a, r;
    int left = 0, top = 0;
    // The attributes give a position relative to the parent, so the window's origin is translated
    // to root coordinates before the screen is read.
    if (!XGetWindowAttributes(x.dpy, w, &a) || a.map_state != IsViewable ||
        !XGetWindowAttributes(x.dpy, root, &r) ||
        !XTranslateCoordinates(x.dpy, w, root, 0, 0, &left, &top, &child))
        return picture;
    // The screen's picture, so that child windows are in it as they are shown.
    if (left < 0 || top < 0 || left + a.width > r.width || top + a.height > r.height)
        return picture;
    // XGetImage fails for a rectangle that reaches outside the root window, hence the bounds test
    // before it. Another window lying on top is captured as well.
    XImage *image = XGetImage(x.dpy, root, left, top, a.width, a.height, AllPlanes, ZPixmap);
    if (!image) return picture;
    picture.width = a.width;
    picture.height = a.height;
    picture.pixels.reserve((size_t)a.width * a.height);
    for (int row = 0; row < a.height; row++)
        for (int col = 0; col < a.width; col++) {
            unsigned long p = XGetPixel(image, col, row);
            // The shifts take red from the highest of three 8-bit channels: 0x336699 becomes 51,
            // 102, 153.
            picture.pixels.push_back({(int)(p >> 16 & 255), (int)(p >> 8 & 255), (int)(p & 255)});
        }
    XDestroyImage(image);
    return picture;
}

SupportPicture support_crop(const SupportPicture &p, int x, int y, int width, int height) {
    SupportPicture c;
    // A rectangle that sticks out is refused, not clipped, so a picture that is not empty has
    // exactly the size asked for.
    if (x < 0 || y < 0 || width < 0 || height < 0 || x + width > p.width || y + height > p.height)
        return c;
    c.width = width;
    c.height = height;
    // With p.width 100, x 10, y 2 and width 5, the first row copied is pixels 210 to 214.
    for (int row = y; row < y + height; row++)
        c.pixels.insert(c.pixels.end(), p.pixels.begin() + (size_t)row * p.width + x,
                        p.pixels.begin() + (size_t)row * p.width + x + width);
    return c;
}

SupportPicture support_scale_down(const SupportPicture &p, int factor) {
    SupportPicture s;
    if (factor < 1 || p.width % factor || p.height % factor) return s;
    s.width = p.width / factor;
    s.height = p.height / factor;
    s.pixels.resize((size_t)s.width * s.height);
    const int n = factor * factor;
    for (int y = 0; y < s.height; y++)
        for (int x = 0; x < s.width; x++) {
            int r = 0, g = 0, b = 0;
            for (int dy = 0; dy < factor; dy++)
                for (int dx = 0; dx < factor; dx++) {
                    const SupportRgb &c = p.at(x * factor + dx, y * factor + dy);
                    r += c.r, g += c.g, b += c.b;
                }
            // Adding n / 2 rounds to the nearest value: for factor 2, a channel sum of 10 gives
            // (10 + 2) / 4 = 3, where plain division would give 2.
            s.pixels[(size_t)y * s.width + x] = {(r + n / 2) / n, (g + n / 2) / n, (b + n / 2) / n};
        }
    return s;
}

SupportPicture support_flip_rows(const SupportPicture &p) {
    SupportPicture f = p;
    // In a picture of 3 rows, row 0 is filled from row 2. Copying bytes is enough because
    // SupportRgb holds nothing but ints.
    for (int y = 0; y < p.height; y++)
        std::memcpy(&f.pixels[(size_t)y * p.width], &p.pixels[(size_t)(p.height - 1 - y) * p.width],
                    sizeof(SupportRgb) * p.width);
    return f;
}

SupportShape support_shape(const SupportPicture &p, SupportRgb background, int tolerance) {
    SupportShape s;
    double sx = 0, sy = 0;
    // The box starts inside out, so the first differing pixel sets all four sides. If none differs
    // it stays that way, with left at the width and right at -1; check count before using it.
    s.left = p.width;
    s.top = p.height;
    for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++) {
            const SupportRgb &c = p.at(x, y);
            // All three channels must be close for a pixel to be background. Against white with
            // tolerance 16, a channel of 239 still passes and 238 makes the pixel count.
            if (std::abs(c.r - background.r) <= tolerance &&
                std::abs(c.g - background.g) <= tolerance &&
                std::abs(c.b - background.b) <= tolerance)
                continue;
            s.count++;
            sx += x, sy += y;
            if (x < s.left) s.left = x;
            if (x > s.right) s.right = x;
            if (y < s.top) s.top = y;
            if (y > s.bottom) s.bottom = y;
        }
    if (s.count) {
        s.cx = sx / s.count;
        s.cy = sy / s.count;
    }
    s.coverage = p.pixels.empty() ? 0 : (double)s.count / p.pixels.size();
    return s;
}

double support_mean_difference(const SupportPicture &a, const SupportPicture &b) {
    if (a.width != b.width || a.height != b.height || a.pixels.empty()) return 255;
    double sum = 0;
    for (size_t i = 0; i < a.pixels.size(); i++)
        sum += std::abs(a.pixels[i].r - b.pixels[i].r) + std::abs(a.pixels[i].g - b.pixels[i].g) +
               std::abs(a.pixels[i].b - b.pixels[i].b);
    // The sum runs over three channels per pixel: two pixels that differ by 30 in one red value
    // give 30 / 6 = 5.
    return sum / (3.0 * a.pixels.size());
}
