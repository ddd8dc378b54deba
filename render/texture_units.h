// texture_units: which texture unit holds what, for every program and pass, written once here.
// The frame programs read units 0 to 4 for the whole program's life; the occlusion's card
// generation borrows units 0 and 1 for its own inputs and puts them back; unit 5 serves the
// screenshot's read-back, and unit 7's texture matrix carries a light's view.
#pragma once

#include <GL/glew.h>

// Unit numbers as the samplers take them (glUniform1i).
constexpr GLint UNIT_ABSTRACTION = 0; // 1-D, per-chain abstraction
// The bond, ribbon and pick programs are never told this unit: their samplers keep
// GL's initial value, unit 0, so the abstraction texture must stay there.
static_assert(UNIT_ABSTRACTION == 0, "the programs' abstraction samplers read unit 0");
constexpr GLint UNIT_OCCLUSION0 = 1;         // 2-D, the occlusion result
constexpr GLint UNIT_OCCLUSION1 = 2;         // 2-D, the second occlusion texture
constexpr GLint UNIT_OCCLUSION_RESPONSE = 3; // 1-D, the occlusion's response function
constexpr GLint UNIT_COLORMAP = 4;           // 2-D, element colours
constexpr GLint UNIT_SCREENSHOT = 5;         // The capture, read back
constexpr GLint UNIT_LIGHT_MATRIX = 7;       // Texture matrix: model to a light's depth map
constexpr GLint UNIT_GEN_DEPTH = 0;          // Card generation: the light's depth view
constexpr GLint UNIT_GEN_TOTALS = 1;         // Card generation: the totals read

// The same unit as glActiveTexture takes it.
constexpr GLenum texture_unit(GLint unit) {
    return GL_TEXTURE0 + static_cast<GLenum>(unit);
}
