// texture: abstraction lookup texture and PNG textures through LodePNG.
#include "render/texture.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <lodepng.h>

#include "input/loader.h"
#include "model/data_path.h"
#include "model/fatal.h"
#include "render/gl_scope.h"

GLuint local_abstraction_texture = 0;
GLuint colortex = 0;

static void texture_set_nearest_clamp(GLenum target) {
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP);
}

void setup_texture() {
    glEnable(GL_TEXTURE_1D);
    glGenTextures(1, &local_abstraction_texture);
    glActiveTexture(TEXTURE_UNIT_ABSTRACTION);
    glBindTexture(GL_TEXTURE_1D, local_abstraction_texture);
    texture_set_nearest_clamp(GL_TEXTURE_1D);
    build_local_abs_texture();
    glActiveTexture(TEXTURE_UNIT_COLORMAP);
    colortex = texture_from_png("colors/colormap.png");
}

void build_local_abs_texture() {
    int n = prot->chain_table_size;
    std::vector<float> texels(4 * (size_t)n);
    for (int k = 0; k < n; k++) {
        texels[4 * k + 0] = prot->chain_abstraction[k];
        texels[4 * k + 1] = prot->chain_abstraction[k];
        texels[4 * k + 2] = prot->chain_illustrativeness[k];
        texels[4 * k + 3] = prot->chain_illustrativeness[k];
    }
    // Bound here too, so that the upload cannot land in another 1-D texture on unit 0.
    glActiveTexture(TEXTURE_UNIT_ABSTRACTION);
    glBindTexture(GL_TEXTURE_1D, local_abstraction_texture);
    // Float texels: an 8-bit store would quantise the slider's level into visible steps.
    glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA32F, n, 0, GL_RGBA, GL_FLOAT, texels.data());
}

void abstraction_bind_texture() {
    glEnable(GL_TEXTURE_1D);
    glActiveTexture(TEXTURE_UNIT_ABSTRACTION);
    glBindTexture(GL_TEXTURE_1D, local_abstraction_texture);
}

void color_bind_texture() {
    glEnable(GL_TEXTURE_2D);
    glActiveTexture(TEXTURE_UNIT_COLORMAP);
    glBindTexture(GL_TEXTURE_2D, colortex);
}

GLuint texture_from_png(const char *path) {
    // A file that cannot be read decodes as empty input, which the decoder reports (error 48).
    unsigned char *file = nullptr;
    size_t file_size = 0;
    DataPath found = data_path_find(path);
    lodepng_load_file(&file, &file_size, found.path.c_str());

    LodePNGState state;
    lodepng_state_init(&state);
    state.info_raw.colortype = LCT_RGB;
    state.info_raw.bitdepth = 8;
    unsigned char *rgb = nullptr;
    unsigned width = 0, height = 0;
    unsigned error = lodepng_decode(&rgb, &width, &height, &state, file, file_size);
    free(file);
    lodepng_state_cleanup(&state);
    if (error) {
        printf("Error reading in png image: %d\n", (int)error);
        if (found.missing) data_path_print_places(stdout, path);
        fatal_exit(1);
    }

    // Rows of 3-byte pixels are packed tightly; the alignment is put back for later uploads.
    GlScope scope(GL_SCOPE_PIXEL_STORE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    texture_set_nearest_clamp(GL_TEXTURE_2D);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, (GLsizei)width, (GLsizei)height, 0, GL_RGB,
                 GL_UNSIGNED_BYTE, rgb);
    free(rgb);
    return texture;
}
