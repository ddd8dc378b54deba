// shaders: the seven GLSL programs and the locations of their inputs, the atoms' and bonds'
// sprite programs that stand in for the sphere and cylinder programs where point sprites draw
// faster, and the ribbon program's cheaper copy for ribbons on the smooth spline.
// Every program is built once at start-up from its files under glsl/ (run-time data, found as
// model/data_path.h says) and lives until the process ends. A failed build ends the process
// with the status of the failing step. Programs are never relinked or deleted. Needs oglf_init
// first.
#pragma once

#include <GL/glew.h>

#include <cstddef>

// Each record: the program, then one location per input name in this order; -1 when the linked
// program has no active input of that name (setting it then has no effect).
struct SphereShader {
    GLuint program;
    GLint depth_cueing;
    GLint protein_radius;
    GLint mol_abstractionmax;
    GLint rank;
    GLint radius;
    GLint type;
    GLint atom_coord;
    GLint attenuate;
    GLint ao_block_width;
    GLint ambLight;
    GLint abstraction_lookup;
    GLint abstraction_lookup_pos;
    GLint ambient_occlusion0;
    GLint ambient_occlusion1;
    GLint ao_tex_pos;
    GLint ao_func;
    GLint colormap;
    GLint scheme_color; // The colour scheme's colour of the atom (render/vbo_colour.h)
};

struct CylinderShader {
    GLuint program;
    GLint direction;
    GLint depth_cueing;
    GLint protein_radius;
    GLint mol_abstractionmax;
    GLint ranks;
    GLint abstraction_lookup_pos;
    GLint element_coords;
    GLint colormap;
    GLint attenuate;
    GLint ambLight;
    GLint ambient_occlusion0;
    GLint ao_tex_pos;
    GLint ao_strip_width;
    GLint ao_func;
    GLint scheme_color1; // The colour scheme's colours of the two atoms
    GLint scheme_color2;
};

struct RibbonShader {
    GLuint program;
    GLint derivative;
    GLint linear_vertex;
    GLint linear_derivative;
    GLint helix_direction;
    GLint on_helix;
    GLint depth_cueing;
    GLint abstraction_lookup_pos;
    GLint stripe_coord;
    GLint protein_radius;
    GLint attenuate;
    GLint pastel_light;
    GLint pastel_dark;
    GLint scheme_color; // The colour scheme's colour of the sample's residues
};

struct IdSphereShader {
    GLuint program;
    GLint radius;
    GLint rank;
    GLint mol_abstractionmax;
    GLint protein_radius;
    GLint structural_abstraction;
    GLint depth_displacement;
};

struct IdCylinderShader {
    GLuint program;
    GLint mol_abstractionmax;
    GLint protein_radius;
    GLint structural_abstraction;
    GLint direction;
    GLint ranks;
};

struct AoGenShader {
    GLuint program;
    GLint nr_lights;
    GLint id_tex;
    GLint ao_tex;
    GLint atom_pos;
    GLint atom_radius;
    GLint protein_radius;
};

struct AoGenCylShader {
    GLuint program;
    GLint nr_lights;
    GLint id_tex;
    GLint ao_tex;
    GLint start;
    GLint dir;
    GLint radius;
    GLint protein_radius;
};

// The atoms' point-sprite program (glsl/vertex-sphere-points.glsl with the sphere's fragment
// program): the sphere program's inputs under the same names, and the view's rectangle in
// pixels, which sizes the sprites and turns their pixels back into the quad's points.
struct SpherePointsShader {
    SphereShader sphere;
    GLint viewport;
};

// The bonds' point-sprite program (glsl/vertex-cylinder-points.glsl with the cylinder's
// fragment program), alike: the cylinder program's inputs, and the view's rectangle in pixels.
struct CylinderPointsShader {
    CylinderShader cylinder;
    GLint viewport;
};

// The pick pass's programs: the frame's own vertex stages, so that every chain's level, the
// object attenuation and the ribbon's shape are the frame's, then identity stages that draw
// each item's identity colour where the frame draws its surface (the occlusion's depth stages
// for atoms and bonds, glsl/id-ribbon.frag after the ribbon's geometry stage). Each record
// holds its vertex stage's inputs under the frame program's names, and the location of
// identity_base, the identity of a draw's first item.
struct PickShaders {
    SphereShader sphere;     // vertex-sphere.glsl, id-sphere.geom, id-sphere.frag
    CylinderShader cylinder; // vertex-cylinder.glsl, id-cylinder.geom, id-cylinder.frag
    RibbonShader ribbon;     // vertex-ribbon.glsl, geometry-ribbon.glsl, id-ribbon.frag
    GLint sphere_base, cylinder_base, ribbon_base;
};

// How the atoms' and bonds' impostors are drawn: quads made by the geometry stage (the sphere
// program), or point sprites, which a software rasteriser draws faster because it runs the vertex
// and geometry stages on the drawing thread, and a sprite needs neither a geometry stage nor three
// more vertices.
enum ShaderImpostors { SHADER_IMPOSTORS_GEOMETRY, SHADER_IMPOSTORS_POINTS };

extern SphereShader *shader_sphere;             // Atoms, every frame
extern CylinderShader *shader_cylinder;         // Bonds, every frame
extern RibbonShader *shader_ribbon;             // One ribbon per residue sequence, every frame
extern IdSphereShader *shader_idSphere;         // Atom depth from a light
extern IdCylinderShader *shader_idCylinder;     // Bond depth from a light
extern AoGenShader *shader_aoGen;               // Atom occlusion accumulation
extern AoGenCylShader *shader_aoGenCyl;         // Bond occlusion accumulation
extern SpherePointsShader *shader_spherePoints; // Atoms as sprites; null until that path is used
// The same with glsl/fragment-sphere-realistic.glsl, for frames with no chain illustrated and no
// depth cueing; made with shader_spherePoints. Its illustration's inputs are -1.
extern SpherePointsShader *shader_sphereRealistic;
extern CylinderPointsShader *shader_cylinderPoints; // Bonds as sprites; likewise
// The ribbon program for chains whose ribbon follows the smooth spline alone
// (glsl/vertex-ribbon-smooth.glsl and its stages): no corners at the backbone atoms and no
// polyline inputs, which are -1 here. Made with shader_ribbon; render_ribbons chooses it per chain.
extern RibbonShader *shader_ribbonSmooth;
extern ShaderImpostors shader_impostors; // The path render_spheres and render_cylinders take
extern PickShaders *shader_pick;         // Null until the first pick builds them

// Whether the driver whose GL_RENDERER text is `renderer` (or null) is one of Mesa's software
// rasterisers (llvmpipe, softpipe, swrast), which draw on the CPU.
bool shaders_software_renderer(const char *renderer);
// The path for the driver whose GL_RENDERER text is `renderer`, unless `forced` (the value of
// MOLVANE_IMPOSTORS, or null) is "points" or "geometry": sprites on Mesa's software
// rasterisers (llvmpipe, softpipe, swrast), quads elsewhere. Any other forced value is reported
// on standard error and left aside.
ShaderImpostors shaders_impostors_choose(const char *renderer, const char *forced);
// Makes `path` the one render_spheres and render_cylinders take, building the two sprite
// programs the first time they are needed (silently; their failures end the process with the
// sphere and the cylinder program's statuses).
void shaders_impostors_use(ShaderImpostors path);

// Copies the listed float (and sampler) uniforms of the program `from` into `to`, which must be
// in use, so that the sprite programs draw with what every setter wrote into the quad programs,
// and the smooth ribbon program with the ribbon program's. Names either program lacks
// (location -1) are left.
template <typename Record, size_t F>
void shaders_take_uniforms(const Record *from, const Record *to,
                           GLint Record::*const (&floats)[F]) {
    for (GLint Record::*u : floats) {
        if (from->*u < 0 || to->*u < 0) continue;
        GLfloat v = 0;
        glGetUniformfv(from->program, from->*u, &v);
        glUniform1f(to->*u, v);
    }
}
template <typename Record, size_t F, size_t S>
void shaders_take_uniforms(const Record *from, const Record *to, GLint Record::*const (&floats)[F],
                           GLint Record::*const (&samplers)[S]) {
    shaders_take_uniforms(from, to, floats);
    for (GLint Record::*u : samplers) {
        if (from->*u < 0 || to->*u < 0) continue;
        GLint v = 0;
        glGetUniformiv(from->program, from->*u, &v);
        glUniform1i(to->*u, v);
    }
}
// Before a sprite draw with the sprite program in use: its `viewport` uniform (at this
// location) from GL_VIEWPORT, the program's point sizes and sprite rasterisation switched on;
// shaders_points_end switches them off again.
void shaders_points_begin(GLint viewport);
void shaders_points_end();

// Builds sphere, cylinder and ribbon in that order, printing their banners and link statuses;
// the records reach the out-parameters only once all three are built. Then builds the smooth
// ribbon program silently (a failure ends the process with the ribbon program's statuses),
// chooses the atoms' path for this driver and MOLVANE_IMPOSTORS and builds the sprite program if
// it is chosen.
void shaders_init(SphereShader **sphere, CylinderShader **cylinder, RibbonShader **ribbon);
// Builds the atom depth pass, the two accumulation passes and last the bond depth pass; the
// records reach the out-parameters only once all four are built.
void aoshaders_init(IdSphereShader **idSphere, IdCylinderShader **idCylinder, AoGenShader **aoGen,
                    AoGenCylShader **aoGenCyl);
IdCylinderShader *init_idCylinderShader(); // Builds the bond depth pass; prints nothing
// Builds the pick pass's three programs once, silently; a failure ends the process with the
// status of the frame program whose vertex stage it shares.
void shaders_pick_init();
// Writes the uniforms that depend only on the molecule (prot, mol_abstraction_max) and the
// texture units; prints the occlusion block width. Leaves the cylinder program in use.
void set_static_uniforms();
