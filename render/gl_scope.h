// gl_scope: puts back, when a pass ends, the GL state the pass changes, so that no pass depends
// on what an earlier one left behind. A pass names what it changes; the scope saves exactly
// that at its start (attribute stacks where GL has them, queries otherwise) and restores it in
// reverse order at its end. It makes no other GL call and never draws. Needs a current context.
#pragma once

enum GlScopeState : unsigned {
    GL_SCOPE_VIEWPORT = 1u << 0,     // Viewport (and depth range)
    GL_SCOPE_MATRICES = 1u << 1,     // Projection and modelview stacks, and the matrix mode
    GL_SCOPE_LIGHT_MATRIX = 1u << 2, // Texture matrix of unit 7, where occlusion keeps its light
    // Active unit, every unit's bindings and texturing enables; GL's texture attribute group
    // also puts back the parameters of the textures bound at the start, so a pass that sets
    // parameters of a texture bound before it binds its own first.
    GL_SCOPE_TEXTURES = 1u << 3,
    GL_SCOPE_BINDINGS = 1u << 4,    // Program, framebuffer, renderbuffer, array and element buffers
    GL_SCOPE_POINT_SIZE = 1u << 5,  // Point size
    GL_SCOPE_PIXEL_STORE = 1u << 6, // Pack and unpack alignment (all client pixel storage)
    GL_SCOPE_ENABLES = 1u << 7,     // Every enable flag (depth test, texturing, ...)
    GL_SCOPE_COLORS = 1u << 8,      // Current colour, clear colour, line width
};

// Saved at construction, restored at destruction: the states of `what`, GlScopeState bits.
class GlScope {
  public:
    explicit GlScope(unsigned what);
    ~GlScope();
    GlScope(const GlScope &) = delete;
    GlScope &operator=(const GlScope &) = delete;

  private:
    unsigned what_;
    int matrix_mode_ = 0, active_unit_ = 0;
    int program_ = 0, framebuffer_ = 0, renderbuffer_ = 0, array_ = 0, elements_ = 0;
};
