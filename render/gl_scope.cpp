// gl_scope: the attribute stacks for what they hold; bindings the stacks do not hold (program,
// framebuffer, buffer objects) by query.
#include "render/gl_scope.h"

#include <GL/glew.h>

#include "render/texture_units.h"

// Saves on construction and restores on destruction whichever state groups the caller's bits
// select, using GL's server, client and matrix stacks plus queried values kept in members. Both
// ends derive their work from the same stored bits, so each push meets its pop. Scopes must
// therefore nest, as local objects do, and the same context must be current at both ends.
constexpr GLenum GL_SCOPE_LIGHT_UNIT = texture_unit(UNIT_LIGHT_MATRIX);

// Matrices, bindings and pixel storage add nothing here, so a request for matrices alone gives 0
// and no attribute push.
static GLbitfield gl_scope_attrib_bits(unsigned what) {
    GLbitfield bits = 0;
    if (what & GL_SCOPE_VIEWPORT) bits |= GL_VIEWPORT_BIT;
    if (what & GL_SCOPE_TEXTURES) bits |= GL_TEXTURE_BIT | GL_ENABLE_BIT;
    if (what & GL_SCOPE_POINT_SIZE) bits |= GL_POINT_BIT;
    if (what & GL_SCOPE_ENABLES) bits |= GL_ENABLE_BIT;
    // The colour buffer group also carries blending, dithering and the draw buffer choice.
    if (what & GL_SCOPE_COLORS) bits |= GL_CURRENT_BIT | GL_COLOR_BUFFER_BIT | GL_LINE_BIT;
    return bits;
}

static GLint gl_scope_integer(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

// Pushes or pops one matrix stack; the caller puts the matrix mode back.
static void gl_scope_matrix(GLenum mode, bool push) {
    glMatrixMode(mode);
    if (push)
        glPushMatrix();
    else
        glPopMatrix();
}

// Each texture unit has its own texture matrix stack, so the unit is selected first and the
// caller's active unit put back.
static void gl_scope_light_matrix(bool push) {
    GLint active = gl_scope_integer(GL_ACTIVE_TEXTURE);
    glActiveTexture(GL_SCOPE_LIGHT_UNIT);
    gl_scope_matrix(GL_TEXTURE, push);
    glActiveTexture((GLenum)active);
}

GlScope::GlScope(unsigned what) : what_(what) {
    matrix_mode_ = gl_scope_integer(GL_MATRIX_MODE);
    active_unit_ = gl_scope_integer(GL_ACTIVE_TEXTURE);
    if (GLbitfield bits = gl_scope_attrib_bits(what)) glPushAttrib(bits);
    if (what & GL_SCOPE_PIXEL_STORE) glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    if (what & GL_SCOPE_BINDINGS) {
        program_ = gl_scope_integer(GL_CURRENT_PROGRAM);
        framebuffer_ = gl_scope_integer(GL_FRAMEBUFFER_BINDING_EXT);
        renderbuffer_ = gl_scope_integer(GL_RENDERBUFFER_BINDING_EXT);
        array_ = gl_scope_integer(GL_ARRAY_BUFFER_BINDING);
        elements_ = gl_scope_integer(GL_ELEMENT_ARRAY_BUFFER_BINDING);
    }
    if (what & GL_SCOPE_MATRICES) {
        gl_scope_matrix(GL_PROJECTION, true);
        gl_scope_matrix(GL_MODELVIEW, true);
    }
    if (what & GL_SCOPE_LIGHT_MATRIX) gl_scope_light_matrix(true);
    // The matrix pushes above leave another mode selected; the pass should start in its caller's.
    glMatrixMode((GLenum)matrix_mode_);
}

GlScope::~GlScope() {
    if (what_ & GL_SCOPE_LIGHT_MATRIX) gl_scope_light_matrix(false);
    if (what_ & GL_SCOPE_MATRICES) {
        gl_scope_matrix(GL_MODELVIEW, false);
        gl_scope_matrix(GL_PROJECTION, false);
    }
    glMatrixMode((GLenum)matrix_mode_);
    // The framebuffer returns before the attribute pop, because the draw buffer restored there
    // applies to whichever framebuffer is bound.
    if (what_ & GL_SCOPE_BINDINGS) {
        glUseProgram((GLuint)program_);
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, (GLuint)framebuffer_);
        glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, (GLuint)renderbuffer_);
        glBindBuffer(GL_ARRAY_BUFFER, (GLuint)array_);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, (GLuint)elements_);
    }
    if (what_ & GL_SCOPE_PIXEL_STORE) glPopClientAttrib();
    if (gl_scope_attrib_bits(what_)) glPopAttrib();
    if (what_ & GL_SCOPE_TEXTURES) glActiveTexture((GLenum)active_unit_);
}
