// texture: the per-chain abstraction texture and the element colour map.
// The abstraction texture is a copy of the protein's per-chain tables: rebuild it after changing
// them. The colour map is read once. Both live until the process ends. Needs a current GL context.
#pragma once

#include <GL/glew.h>

#include "render/texture_units.h"

constexpr GLenum TEXTURE_UNIT_ABSTRACTION = texture_unit(UNIT_ABSTRACTION); // 1-D, per chain
constexpr GLenum TEXTURE_UNIT_COLORMAP = texture_unit(UNIT_COLORMAP);       // 2-D, elements

extern GLuint local_abstraction_texture; // chain_table_size RGBA32F texels, one per sequence
extern GLuint colortex;                  // colors/colormap.png as 8-bit RGB

void setup_texture();            // Creates both textures; unit 4 is left active
void build_local_abs_texture();  // Uploads (a, a, i, i) per chain from the protein's tables
void abstraction_bind_texture(); // 1-D texturing on, unit 0, abstraction texture bound
void color_bind_texture();       // 2-D texturing on, unit 4, colour map bound
// New 2-D RGB texture on the active unit; a relative path is run-time data (model/data_path.h)
GLuint texture_from_png(const char *path); // Ends on error
