// ao: ambient occlusion, computed once per molecule, on the graphics card or, where the card is
// a software rasteriser, on worker threads (render/ao_cpu) while the first frames show the
// molecule without it. Start-up builds the four occlusion programs, the textures (response
// function, result, depth view, accumulation pairs) and the two framebuffers, and ends the
// process when either framebuffer is incomplete. create_ao_textures renders the molecule from
// 130 light directions into a depth map and accumulates, per texel of one block per atom and
// one strip per bond, how many of them reach that point of the surface; it writes the layout
// back into the model. GL objects are made once and never deleted. Needs the window's GL
// context current.
#pragma once

#include <GL/glew.h>

#include <vector>

#include "model/protein.h"
#include "render/ao_lights.h"

constexpr int AO_TEXTURE_SIZE = 1024;            // Side of every occlusion texture, texels
constexpr int AO_BLOCK_AREA = 768 * 768;         // Texels all atom blocks may use together
constexpr int AO_STRIP_AREA = 2 * 768 * 768;     // The same for bond strips, counted as side^2 / 2
constexpr int AO_SIDE_MAX = 256;                 // Largest block side or strip width, texels
constexpr int AO_ATOMS_MOST = AO_BLOCK_AREA;     // Beyond this many atoms the block side is 0
constexpr int AO_BONDS_MOST = AO_STRIP_AREA / 4; // Beyond this many bonds the strip width is 0
constexpr int AO_TEXTURE_MOST = 4096; // Largest side the processor's generation grows to (32 MiB)
constexpr int AO_TEXTURE_STEP = 256;  // It grows from AO_TEXTURE_SIZE in steps of this, texels
constexpr int AO_SIDE_FEW_ATOMS = 3;  // Blocks of 3 x 3 texels still show the occlusion's shape
constexpr int AO_SIDE_FEW_BONDS = 2;  // Strips of 2 x 4 texels
constexpr float AO_BOND_SAMPLE_RADIUS = 1.5f; // Cylinder on which bond light is sampled, Angstrom
// The space-filling depth view leaves out a bond when its stick (radius AO_FILLED_STICK at
// abstraction 0, the bond shape's thin stick) lies inside its two atoms with AO_BURIED_GAP to
// spare: no light sees it there.
constexpr float AO_FILLED_STICK = 0.15f; // Angstrom
constexpr float AO_BURIED_GAP = 0.01f;   // Angstrom
// Light box seen from each direction: the molecule lies within radius 1 of the origin.
constexpr double AO_BOX_HALF = 1.0, AO_BOX_NEAR = 0.1, AO_BOX_FAR = 5.0;
constexpr int AO_LIGHT_UP_X_FIRST = 10; // Depth views 10 and 11 look along with up = x
constexpr int AO_DEPTH_EXIT = 13;       // Depth framebuffer incomplete
constexpr int AO_FRAMEBUFFER_EXIT = 21; // Accumulation framebuffer incomplete

extern GLuint ao_func_texture; // 1-D, 256 texels: sqrt(i / 255), read by the display programs
extern GLuint ao_tex[2];   // 2-D: [0] the result, RG8 (red atoms, green bonds); [1] unused, 1 texel
extern GLuint depthTex;    // 2-D depth view from the current light
extern GLuint buff_tex[4]; // Accumulation: 0 and 1 for atoms, 2 and 3 for bonds
extern GLuint framebuffer; // Target of the accumulation passes
extern GLuint renderbuffer;       // Its depth buffer
extern GLuint depthBuffer;        // Target of the depth views, depth texture only
extern const float abs_levels[2]; // Abstraction of the depth view: [0] atom pass, [1] bond pass

// Where one kind of item lives in the texture: block side (atoms) or strip width (bonds) in
// texels, 0 when there are too many items, and items per row of blocks or strips.
// `size` is the side of the (square) texture they live in: 1024, or more where the processor
// computes the occlusion for a large molecule.
struct AoLayout {
    int side;
    int per_row;
    int size = AO_TEXTURE_SIZE;
};
// side = min(256, floor(sqrt(768^2 / n))) in a texture of 1024: the card's layout.
AoLayout ao_atom_layout(int atom_count);
// side = min(256, floor(sqrt(2 * 768^2 / n) / 2)) in a texture of 1024.
AoLayout ao_bond_layout(int bond_count);
// Side of the texture for the processor's generation: the smallest of 1024, 1024 + 256, ... at
// which both fitted layouts below have blocks of AO_SIDE_FEW_ATOMS and strips of
// AO_SIDE_FEW_BONDS, at most `largest` (the driver's GL_MAX_TEXTURE_SIZE) and AO_TEXTURE_MOST.
int ao_texture_size(int atom_count, int bond_count, int largest);
// The processor's layouts in a texture of side `size`: the card's (ao_atom_layout at 1024)
// where that gives blocks of at least AO_SIDE_FEW_ATOMS (strips of AO_SIDE_FEW_BONDS);
// otherwise blocks of exactly that side, the fewest texels that still show the occlusion's
// shape, or, where even those do not fit, the largest smaller side that does (1 at the least;
// 0 when the items do not fit one to a texel).
AoLayout ao_atom_layout_fitted(int atom_count, int size);
AoLayout ao_bond_layout_fitted(int bond_count, int size);
// Centre of item i's block (atoms) or strip (bonds, twice as high as wide), texture coordinates.
void ao_atom_tex_pos(AoLayout layout, int i, float out[2]);
void ao_bond_tex_pos(AoLayout layout, int j, float out[2]);
// Indices of the bonds that the space-filling depth view draws (it draws every atom), ascending.
void ao_space_filling_bonds(const Protein *protein, std::vector<GLuint> *bonds);
// The standard-output line for a depth framebuffer status, as printed before exit 13.
const char *ao_framebuffer_status_line(GLenum status);

// Where the occlusion is computed: the card's passes, or worker threads on the processor where
// the card is a software rasteriser.
enum AoRoute { AO_ROUTE_GPU, AO_ROUTE_CPU };
extern AoRoute ao_route; // Chosen by ao_init
// The route for a GL_RENDERER string: the processor's for llvmpipe, softpipe and swrast; a
// `forced` value "cpu" or "gpu" (MOLVANE_AO) wins, anything else is ignored.
AoRoute ao_choose_route(const char *renderer, const char *forced);

// Builds shader_idSphere, shader_idCylinder, shader_aoGen, shader_aoGenCyl and chooses the
// route from the current context's renderer and MOLVANE_AO.
void ao_init();
// Response function on unit 3, the two result textures (ao_tex[1], which nothing writes, as
// one texel that keeps its unit's binding valid), the depth texture; leaves unit 3 active with
// no 2-D texture bound.
void ao_setup_textures();
// The accumulation framebuffer, its depth renderbuffer and buff_tex; ends with status 21 when
// incomplete. Framebuffer and renderbuffer 0 are bound afterwards.
void ao_setup_framebuffer(int window);
// The depth framebuffer around depthTex (after ao_setup_textures); ends with status 13 when
// incomplete. Framebuffer 0 is bound afterwards.
void ao_setup_depth_buffer(int window);
// Response function on unit 3 (1-D), ao_tex[0] on unit 1, ao_tex[1] on unit 2; unit 4 is
// left active.
void ao_bind_textures();

// The whole generation for this molecule: layout, 130 x (two depth views, two accumulation
// passes), read-back, merge into ao_tex[0], texture positions and widths written into the
// model; on the processor's route, the workers' generation waited for and uploaded. A kind with
// too many items is skipped with one line on standard output and gets a negative width (drawn
// fully lit). Puts back every GL state it changes: viewport, matrices (unit 7's too), point
// size, units, bindings, enables.
void create_ao_textures(Protein *protein, int window);
// The generation in the background: writes the texture positions into the model at once (the
// buffers can be made), and on the processor's route starts the workers and returns; the card's
// route runs create_ao_textures. A generation still running is stopped first. The processor's
// route shrinks the card's targets (buff_tex, depthTex, renderbuffer) to one texel, which it
// never draws into; the card's generation makes them whole again first. `held`: the workers'
// job (copies of the molecule, their working set) is made, and the workers begin, only at
// ao_generation_release (or the first look at whether they are done), so that the frames drawn
// meanwhile have the main thread and the cores to themselves; the molecule must not change
// until then.
void ao_generation_start(Protein *protein, int window, bool held = false);
// On the main thread: makes a held generation's job and lets its workers begin; nothing
// otherwise.
void ao_generation_release();
bool ao_generation_pending(); // A background generation has not been taken in yet
// Its workers are done (no GL); releases a held generation first, so on the main thread then.
bool ao_generation_ready();
// On the main thread, once ready: waits for the workers, prints the generation's lines, uploads
// the image into ao_tex[0] (left bound on unit 0, unit 0 active) and writes the widths into
// the model. Returns whether it took one in.
bool ao_generation_finish(Protein *protein);
// The same without waiting to be ready: blocks until the workers are done (where no loop can
// poll, as in the batch mode). Returns whether a generation was pending.
bool ao_generation_wait(Protein *protein);
// Depth view `index` from `eye` (model units) towards the origin: depth framebuffer bound,
// viewport saved on the attribute stack (the caller pops it) and set to the texture.
void setup_render_depth_buffer(const float eye[3], int index);
// Draws the atoms, then the bonds, into the current depth view at abstraction abs_levels[level],
// the atoms' depth moved back by `displacement` radii; at abstraction 0 only the bonds that
// stick out of their atoms. Draws from the generation's buffer, filled first when it holds
// another molecule.
void render_depth_buffer(Protein *protein, int level, float displacement);
// Accumulation pass of one light over every atom block (bond strip, sampled on the cylinder of
// AO_BOND_SAMPLE_RADIUS): reads the pair's texture written last (index `last`, 0 or 1), adds
// the share of the light whose depth view is in depthTex and whose matrix is on unit 7, and
// returns the index of the texture it wrote. The bond pass binds framebuffer 0 afterwards.
int ao_accumulate_atoms(const Protein *protein, AoLayout layout, int last);
int ao_accumulate_bonds(const Protein *protein, AoLayout layout, int last);
// The current view as the light's texture matrix on unit 7 (bias * projection * modelview);
// leaves unit 7 active and the matrix mode at modelview.
void set_camera_matrix();
