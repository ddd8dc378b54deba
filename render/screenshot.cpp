// screenshot: the capture target, its storage per size, and saving a capture as PNG.
// GL state: the texture is defined and read on unit 5, and the active unit, unit 5's binding,
// the pack alignment and the framebuffer binding (0) are as before every call here.
#include "render/screenshot.h"

#include <GL/glew.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <lodepng.h>

#include "model/fatal.h"
#include "oglf/oglf.h"
#include "render/gl_scope.h"
#include "render/texture_units.h"

static_assert(sizeof(GLuint) == sizeof(unsigned int), "the record's GL names");

constexpr GLenum SCREENSHOT_TEXTURE_UNIT = texture_unit(UNIT_SCREENSHOT);
constexpr int SCREENSHOT_STATUS_INCOMPLETE = 21;
constexpr const char *SCREENSHOT_DIR = "screenshots";
constexpr const char *SCREENSHOT_TIME_FORMAT = "%Y-%m-%d_%H.%M.%S";
constexpr int SCREENSHOT_MAX_COUNTER = 1000; // Names tried per second before giving up
constexpr int SCREENSHOT_CHANNELS = 3;       // 8-bit RGB, in GL and in the PNG

// Encoder settings: the Up filter on every row, a 512-byte LZ77 window, no lazy matching.
// Rendered pictures are flat background and smooth shading, which Up turns into runs of zeros;
// a 3200 x 2400 capture of 1TII encodes 2.4 times as fast as with LodePNG's defaults (adaptive
// filter choice, 2048-byte window, lazy matching), into a file of the same size.
constexpr LodePNGFilterStrategy SCREENSHOT_FILTER = LFS_TWO;
constexpr unsigned SCREENSHOT_WINDOW = 512;
constexpr unsigned SCREENSHOT_NICE_MATCH = 32;
constexpr unsigned SCREENSHOT_LAZY_MATCHING = 0;

static int screenshot_channels(const Screenshot *shot) {
    return shot->alpha ? SCREENSHOT_CHANNELS + 1 : SCREENSHOT_CHANNELS;
}

static GLenum screenshot_format(const Screenshot *shot) {
    return shot->alpha ? GL_RGBA : GL_RGB;
}

static size_t screenshot_bytes(const Screenshot *shot) {
    return (size_t)shot->width * (size_t)shot->height * screenshot_channels(shot);
}

void screenshot_set_size(Screenshot *shot, int width, int height) {
    shot->width = width;
    shot->height = height;
    shot->tainted = 1;
}

void screenshot_set_alpha(Screenshot *shot, int alpha) {
    if (shot->alpha != alpha) shot->tainted = 1;
    shot->alpha = alpha;
}

// Runs fn with unit 5 active and the texture bound there, then puts both back.
template <typename Fn> static void screenshot_on_unit(const Screenshot *shot, Fn fn) {
    // By hand rather than through the texture attribute group, which would also put back the
    // parameters of the texture found bound there, when that is this one.
    GLint active = 0, bound = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glActiveTexture(SCREENSHOT_TEXTURE_UNIT);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, shot->texture);
    fn();
    glBindTexture(GL_TEXTURE_2D, (GLuint)bound);
    glActiveTexture((GLenum)active);
}

// Colour texture level 0 and depth storage at the current size, with no data.
static void screenshot_define_storage(const Screenshot *shot) {
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, shot->renderbuffer);
    glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT, shot->width, shot->height);
    screenshot_on_unit(shot, [shot] {
        glTexImage2D(GL_TEXTURE_2D, 0, screenshot_format(shot), shot->width, shot->height, 0,
                     screenshot_format(shot), GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    });
}

// With the framebuffer bound: the texture as colour attachment 0, the renderbuffer as depth.
static void screenshot_attach(const Screenshot *shot) {
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D,
                              shot->texture, 0);
    glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                 shot->renderbuffer);
}

void screenshot_setup(Screenshot *shot, int window) {
    oglf_make_current(window);
    screenshot_setup_buffers(shot);
    screenshot_setup_storage(shot);
}

void screenshot_setup_buffers(Screenshot *shot) {
    glGenFramebuffersEXT(1, &shot->framebuffer);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, shot->framebuffer);
    glGenRenderbuffersEXT(1, &shot->renderbuffer);
    glGenTextures(1, &shot->texture);
    while (glGetError() != GL_NO_ERROR) {
    }
    screenshot_define_storage(shot);
    screenshot_attach(shot);
    // Storage the driver could not give leaves the framebuffer incomplete: say why.
    if (glGetError() == GL_OUT_OF_MEMORY)
        fatal_out_of_memory("the screenshot framebuffer", screenshot_bytes(shot));
    if (glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) != GL_FRAMEBUFFER_COMPLETE_EXT) {
        fprintf(stderr, "Framebuffer status incomplete!\n");
        fatal_exit(SCREENSHOT_STATUS_INCOMPLETE);
    }
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
}

void screenshot_setup_storage(Screenshot *shot) {
    size_t bytes = screenshot_bytes(shot);
    shot->pixels = (unsigned char *)calloc(bytes ? bytes : 1, 1);
    shot->flipped = (unsigned char *)calloc(bytes ? bytes : 1, 1);
    if (!shot->pixels || !shot->flipped) {
        free(shot->pixels);
        free(shot->flipped);
        shot->pixels = shot->flipped = nullptr;
        return;
    }
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, shot->framebuffer);
    screenshot_define_storage(shot);
    screenshot_attach(shot);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
}

void screenshot_update_when_tainted(Screenshot *shot) {
    if (!shot->tainted) return;
    free(shot->pixels);
    free(shot->flipped);
    screenshot_setup_storage(shot);
    if (shot->pixels) shot->tainted = 0;
}

int screenshot_check_size(const Screenshot *shot) {
    GLint texture = 0, renderbuffer = 0, viewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE_EXT, &renderbuffer);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    int most_w = std::min({texture, renderbuffer, viewport[0]});
    int most_h = std::min({texture, renderbuffer, viewport[1]});
    if (shot->width < 1 || shot->height < 1) {
        fprintf(stderr, "Screenshot of %d x %d pixels refused: the view is empty\n", shot->width,
                shot->height);
        return 0;
    }
    if (shot->width > most_w || shot->height > most_h) {
        fprintf(stderr, "Screenshot of %d x %d pixels refused: the driver allows at most %d x %d\n",
                shot->width, shot->height, most_w, most_h);
        return 0;
    }
    return 1;
}

// The capture's texture into pixels, rows as GL gives them (bottom first), tightly packed
// whatever the width.
static void screenshot_read_back(Screenshot *shot) {
    screenshot_on_unit(shot, [shot] {
        GlScope scope(GL_SCOPE_PIXEL_STORE);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, screenshot_format(shot), GL_UNSIGNED_BYTE, shot->pixels);
    });
}

// Row j of flipped is row height - 1 - j of pixels.
static void screenshot_flip(Screenshot *shot) {
    size_t row = (size_t)shot->width * screenshot_channels(shot);
    for (int j = 0; j < shot->height; j++)
        memcpy(shot->flipped + (size_t)j * row, shot->pixels + (size_t)(shot->height - 1 - j) * row,
               row);
}

unsigned screenshot_encode(const Screenshot *shot, unsigned char **png, size_t *size) {
    LodePNGState state;
    lodepng_state_init(&state);
    LodePNGColorType type = shot->alpha ? LCT_RGBA : LCT_RGB;
    state.info_raw.colortype = type;
    state.info_raw.bitdepth = 8;
    // Left to itself the encoder picks a palette or grey for pictures with few colours.
    state.encoder.auto_convert = 0;
    state.info_png.color.colortype = type;
    state.info_png.color.bitdepth = 8;
    state.encoder.filter_strategy = SCREENSHOT_FILTER;
    state.encoder.zlibsettings.windowsize = SCREENSHOT_WINDOW;
    state.encoder.zlibsettings.nicematch = SCREENSHOT_NICE_MATCH;
    state.encoder.zlibsettings.lazymatching = SCREENSHOT_LAZY_MATCHING;
    // pHYs counts dots per metre; readers turn it back into inches.
    int dpi = shot->dpi > 0 ? shot->dpi : SCREENSHOT_DPI_DEFAULT;
    unsigned per_metre = (unsigned)std::lround(dpi / 0.0254);
    state.info_png.phys_defined = 1;
    state.info_png.phys_x = state.info_png.phys_y = per_metre;
    state.info_png.phys_unit = 1;
    unsigned error = lodepng_encode(png, size, shot->flipped, (unsigned)shot->width,
                                    (unsigned)shot->height, &state);
    lodepng_state_cleanup(&state);
    return error;
}

bool screenshot_write_new(const char *dir, const std::string &base, const char *extension,
                          const void *data, size_t size, std::string *path, std::string *reason) {
    auto named = [&](int n) {
        return std::string(dir) + "/" + base + (n > 1 ? "_" + std::to_string(n) : "") + extension;
    };
    *path = named(1);
    if (mkdir(dir, 0755) != 0 && errno != EEXIST) {
        *reason = std::string("cannot create ") + dir + "/: " + strerror(errno);
        return false;
    }
    int fd = -1;
    for (int n = 1; fd < 0 && n <= SCREENSHOT_MAX_COUNTER; n++) {
        *path = named(n);
        // Exclusive creation: an earlier file of the same second is never replaced.
        fd = open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        *reason = errno == EEXIST ? "every name of this second is taken" : strerror(errno);
        return false;
    }
    const char *bytes = static_cast<const char *>(data);
    int error = 0;
    for (size_t done = 0; done < size && !error;) {
        ssize_t n = write(fd, bytes + done, size - done);
        if (n > 0)
            done += (size_t)n;
        else if (n == 0)
            error = EIO;
        else if (errno != EINTR)
            error = errno;
    }
    if (close(fd) != 0 && !error) error = errno;
    if (error) {
        unlink(path->c_str());
        *reason = strerror(error);
        return false;
    }
    return true;
}

// The local time as the file name's stamp.
static void screenshot_stamp(char (&stamp)[32]) {
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    strftime(stamp, sizeof stamp, SCREENSHOT_TIME_FORMAT, &local);
}

// The capture read back and encoded into *png (from malloc); false with *reason otherwise.
static bool screenshot_png(Screenshot *shot, unsigned char **png, size_t *size,
                           std::string *reason) {
    if (!shot->pixels) {
        *reason = "no memory for the pixels";
        return false;
    }
    screenshot_read_back(shot);
    screenshot_flip(shot);
    unsigned error = screenshot_encode(shot, png, size);
    if (error) *reason = std::string("PNG encoding failed: ") + lodepng_error_text(error);
    return !error;
}

static int screenshot_report(bool saved, const std::string &path, const std::string &reason) {
    if (!saved) {
        fprintf(stderr, "Screenshot not saved as %s: %s\n", path.c_str(), reason.c_str());
        return 0;
    }
    printf("Screenshot saved as %s\n", path.c_str());
    return 1;
}

int screenshot_save(Screenshot *shot) {
    char stamp[32];
    unsigned char *png = nullptr;
    size_t size = 0;
    std::string reason;
    bool encoded = screenshot_png(shot, &png, &size, &reason);
    screenshot_stamp(stamp);
    std::string path = std::string(SCREENSHOT_DIR) + "/" + stamp + ".png"; // Named when unencoded
    bool saved =
        encoded && screenshot_write_new(SCREENSHOT_DIR, stamp, ".png", png, size, &path, &reason);
    free(png);
    return screenshot_report(saved, path, reason);
}

int screenshot_save_as(Screenshot *shot, const char *path) {
    unsigned char *png = nullptr;
    size_t size = 0;
    std::string reason;
    bool saved = screenshot_png(shot, &png, &size, &reason);
    if (saved) {
        unsigned error = lodepng_save_file(png, size, path);
        if (error) reason = strerror(errno);
        saved = !error;
    }
    free(png);
    return screenshot_report(saved, path, reason);
}
