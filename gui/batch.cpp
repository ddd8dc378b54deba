// batch: argument segments parsed by one CLI11 description, then one load, one occlusion and
// one frame_draw per picture into the screenshot's target.
#include "gui/batch.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "gui/view.h"
#include "input/loader.h"
#include "model/colour_scheme.h"
#include "model/fatal.h"
#include "render/frame.h"
#include "render/renderer.h"
#include "render/screenshot.h"
#include "render/texture.h"

namespace {

// Exit status for arguments that cannot be used, whether found while parsing, when a chain is
// looked up, or when the screenshot refuses the size. Failures while drawing or writing end with
// status 1 instead.
constexpr int BATCH_BAD_OPTION = 2;
// The help texts and error lines further down spell out this limit and the ones below as plain
// numbers, so a changed constant needs its texts changed with it.
constexpr int BATCH_SIDE_MOST = 16384; // Mesa's largest framebuffer side
constexpr int BATCH_DPI_MOST = 100000; // Far beyond any printer; pHYs holds it exactly
constexpr float BATCH_ZOOM_LEAST = 0.1f, BATCH_ZOOM_MOST = 10.0f;
constexpr int BATCH_FACTOR_MOST = 16; // Of --size Nx; the driver's limit is checked at drawing
// Where the arguments are split into pictures, as well as an option name for CLI11.
constexpr const char *BATCH_RENDER = "--render";

// Callers count on this not returning: they go on to use the checked value directly after the
// test, with no error path of their own.
[[noreturn]] void batch_bad(const std::string &line) {
    fprintf(stderr, "molvane: %s\n", line.c_str());
    fatal_exit(BATCH_BAD_OPTION);
}

// The options of one segment as given, before checking.
struct BatchArgs {
    // Kept as text so that the range checks and their error lines are this program's own. An empty
    // string means the option was not given, and batch_apply then leaves the picture's current
    // value alone.
    std::string render, size, depth_cueing, ambient_light, perspective, rotate, euler, zoom,
        background, dpi, view;
    // The repeatable options keep their command-line order, which matters because a later value
    // overrides an earlier one. The order between different options is not kept.
    std::vector<std::string> abstraction, illustrativeness, colour, files;
};

// CLI11 keeps references to the fields of `a` and fills them during parse, so `a` has to outlive
// the parsing.
void batch_describe(CLI::App &app, BatchArgs &a) {
    app.add_option(BATCH_RENDER, a.render,
                   "Write the picture to OUT.png; repeat for more pictures "
                   "(options after it hold for that picture only)")
        ->type_name("OUT.png");
    app.add_option("--size", a.size,
                   "Picture size in pixels, each side 1 to 16384, or a factor 1x to 16x of the "
                   "view (default 4x: 2320x2400 for the start view, 4x a saved view's size)")
        ->type_name("WxH|Nx");
    app.add_option("--view", a.view,
                   "Start from a view saved by the viewer (key v): camera and panel settings; "
                   "the options given with it change it")
        ->type_name("FILE.json");
    // A vector option would otherwise go on taking the arguments after its first value: in
    // "--abstraction 0.5 x.pdb" the file name would be swallowed as a second level. With extra
    // arguments off, each further value needs the option repeated.
    app.add_option("--abstraction", a.abstraction,
                   "Structural abstraction 0 (atoms) to 1 (backbone ribbon), of every chain or "
                   "of one (CHAIN=V); repeatable, applied in order")
        ->type_name("[CHAIN=]V")
        ->allow_extra_args(false);
    app.add_option("--illustrativeness", a.illustrativeness,
                   "Illustrativeness 0 (realistic) to 1 (illustrative), likewise")
        ->type_name("[CHAIN=]V")
        ->allow_extra_args(false);
    app.add_option("--colour,--color", a.colour,
                   "Colour scheme of every chain and the groups, or of one chain (CHAIN=SCHEME): "
                   "element (default), chain, chain-carbons, residue-type or bfactor; "
                   "repeatable, applied in order")
        ->type_name("[CHAIN=]SCHEME")
        ->allow_extra_args(false);
    app.add_option("--depth-cueing", a.depth_cueing, "Depth cueing 0 to 1 (default 0)")
        ->type_name("V");
    app.add_option("--ambient-light", a.ambient_light, "Ambient light 0 to 1 (default 0.2)")
        ->type_name("V");
    app.add_option("--perspective", a.perspective,
                   "Perspective distortion: none, dolly (dolly zoom, from the depth cueing) or "
                   "attenuation (default none)")
        ->type_name("MODE");
    app.add_option("--rotate", a.rotate,
                   "Turn the molecule by ANGLE degrees about the axis X,Y,Z "
                   "(screen axes: x right, y up, z towards the viewer)")
        ->type_name("ANGLE,X,Y,Z");
    app.add_option("--euler", a.euler,
                   "Turn the molecule by X degrees about the screen's x axis, then Y about y, "
                   "then Z about z")
        ->type_name("X,Y,Z");
    app.add_option("--zoom", a.zoom, "Magnification of the start view, 0.1 to 10 (default 1)")
        ->type_name("F");
    app.add_option("--background", a.background,
                   "white (RGB PNG, default) or transparent "
                   "(RGBA PNG, background alpha 0)")
        ->type_name("white|transparent");
    app.add_option("--dpi", a.dpi,
                   "Resolution tag of the PNG (pHYs chunk), dots per inch, 1 to 100000 "
                   "(default 300)")
        ->type_name("N");
    // A vector although one file is allowed, so that batch_parse sees a second file and can name
    // it in its own error line.
    app.add_option("FILE", a.files, "The structure file (PDB or mmCIF)");
}

// A number with nothing after it, or false.
bool batch_number(const std::string &text, float *out) {
    // On empty text strtod converts nothing and leaves `end` at the terminator, which the test
    // below would accept as the number 0.
    if (text.empty()) return false;
    char *end = nullptr;
    double v = strtod(text.c_str(), &end);
    // strtod also reads "inf" and "nan", and gives infinity for a number too large for a double.
    // NaN has to stop here because it compares false with both bounds, so the callers' range tests
    // would let it through.
    if (*end != '\0' || !std::isfinite(v)) return false;
    *out = (float)v;
    return true;
}

// Comma-separated numbers, exactly n of them.
bool batch_numbers(const std::string &text, int n, float *out) {
    // On false, `out` may already hold the numbers before the bad one; callers must not use it
    // then.
    size_t at = 0;
    for (int k = 0; k < n; k++) {
        size_t comma = text.find(',', at);
        // A comma has to follow each number except the last. With n = 3, "1,2" fails at k = 1,
        // where the comma is missing, and "1,2,3,4" fails at k = 2, where there is one too many.
        if ((comma == std::string::npos) != (k == n - 1)) return false;
        std::string part = text.substr(at, comma == std::string::npos ? comma : comma - at);
        if (!batch_number(part, &out[k])) return false;
        // After the last number `comma` is npos and this wraps to 0, which is not used because the
        // loop ends there.
        at = comma + 1;
    }
    return true;
}

// Both ends of the range are accepted; `option` serves the error line alone.
float batch_unit(const std::string &option, const std::string &text) {
    float v = 0;
    if (!batch_number(text, &v) || v < 0.0f || v > 1.0f)
        batch_bad(option + ": '" + text + "' is not a number from 0 to 1");
    return v;
}

// "A=0.5" gives chain A and 0.5, while "0.5" gives an empty chain name, which stands for every
// chain. The `view` field stays empty, which marks the value as typed by the user:
// batch_check_chains refuses such a value if its chain does not exist, where it would drop one
// from a view.
BatchChainValue batch_chain_value(const std::string &option, const std::string &text) {
    size_t eq = text.find('=');
    BatchChainValue c;
    if (eq != std::string::npos) c.chain = text.substr(0, eq);
    // "=0.5" is refused rather than read as an empty chain name, which would silently set every
    // chain.
    if (eq != std::string::npos && c.chain.empty())
        batch_bad(option + ": '" + text + "' names no chain (give V or CHAIN=V, V from 0 to 1)");
    std::string value = eq == std::string::npos ? text : text.substr(eq + 1);
    float v = 0;
    if (!batch_number(value, &v) || v < 0.0f || v > 1.0f)
        batch_bad(option + ": '" + text + "' is not V or CHAIN=V with V from 0 to 1");
    c.value = v;
    return c;
}

// Same splitting as batch_chain_value: "A=bfactor" is for chain A, "bfactor" for every chain and
// the groups. A negative scheme number means the name is unknown, so a scheme stored in a list is
// 0 or more and fits the unsigned char table later.
BatchChainScheme batch_chain_scheme(const std::string &text) {
    size_t eq = text.find('=');
    BatchChainScheme c;
    if (eq != std::string::npos) c.chain = text.substr(0, eq);
    std::string name = eq == std::string::npos ? text : text.substr(eq + 1);
    c.scheme = colour_scheme_from_name(name.c_str());
    if ((eq != std::string::npos && c.chain.empty()) || c.scheme < 0)
        batch_bad("--colour: '" + text + "' is not SCHEME or CHAIN=SCHEME with SCHEME " +
                  colour_scheme_name_list());
    return c;
}

// Column-major rotation by `degrees` about the unit axis (x, y, z).
void batch_axis_rotation(float degrees, const float axis[3], float m[16]) {
    // The axis must already have length 1, or the result would scale and shear as well as turn.
    double a = degrees * M_PI / 180.0, c = cos(a), s = sin(a), t = 1 - c;
    double x = axis[0], y = axis[1], z = axis[2];
    // Listed column by column. For 90 degrees about z, c is 0, s and t are 1, and the first column
    // comes out as (0, 1, 0): the x axis turns onto the y axis, counter-clockwise as seen from the
    // axis's tip.
    const double r[9] = {t * x * x + c,     t * x * y + s * z, t * x * z - s * y,
                         t * x * y - s * z, t * y * y + c,     t * y * z + s * x,
                         t * x * z + s * y, t * y * z - s * x, t * z * z + c};
    for (int col = 0; col < 3; col++)
        for (int row = 0; row < 3; row++)
            m[4 * col + row] = (float)r[3 * col + row];
    // Fourth row and translation column are cleared, so the matrix is a pure turn and whatever `m`
    // held before is gone.
    m[3] = m[7] = m[11] = m[12] = m[13] = m[14] = 0;
    m[15] = 1;
}

// Gives a . b, which applies b first and then a. The product is built in `r` and copied at the
// end, so `out` may be the same array as `a` or `b`; batch_rotation relies on that.
void batch_multiply(const float a[16], const float b[16], float out[16]) {
    float r[16];
    for (int col = 0; col < 4; col++)
        for (int row = 0; row < 4; row++) {
            float sum = 0;
            for (int k = 0; k < 4; k++)
                sum += a[4 * k + row] * b[4 * col + k];
            r[4 * col + row] = sum;
        }
    memcpy(out, r, sizeof r);
}

// With neither option given, the rotation already in `o` stays, be it a view's or the one from
// before the first --render. A given turn replaces that rotation instead of adding to it.
// batch_apply has made sure that at most one of the two options is set.
void batch_rotation(const BatchArgs &a, BatchOutput *o) {
    if (!a.rotate.empty()) {
        float v[4];
        if (!batch_numbers(a.rotate, 4, v))
            batch_bad("--rotate: '" + a.rotate + "' is not ANGLE,X,Y,Z (four numbers, degrees)");
        // The axis may have any length but zero: "90,0,0,2" has length 2 and becomes (0, 0, 1).
        // Summing in double keeps the squares of large floats from overflowing.
        double length = sqrt((double)v[1] * v[1] + (double)v[2] * v[2] + (double)v[3] * v[3]);
        if (length == 0) batch_bad("--rotate: the axis " + a.rotate + " has no direction");
        const float axis[3] = {(float)(v[1] / length), (float)(v[2] / length),
                               (float)(v[3] / length)};
        batch_axis_rotation(v[0], axis, o->rotation);
    }
    if (!a.euler.empty()) {
        float v[3];
        if (!batch_numbers(a.euler, 3, v))
            batch_bad("--euler: '" + a.euler + "' is not X,Y,Z (three numbers, degrees)");
        // About fixed screen axes, x first: Rz . Ry . Rx.
        const float axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        float turn[16];
        // A turn by 0 degrees writes the identity, the starting point for the three turns.
        batch_axis_rotation(0, axes[0], o->rotation);
        for (int k = 0; k < 3; k++) {
            batch_axis_rotation(v[k], axes[k], turn);
            // Each new turn is multiplied on the left, which keeps the axes fixed to the screen.
            // With "90,90,0" the x turn takes the y axis to z and the y turn then takes z to x, so
            // the molecule's y axis ends up along the screen's x.
            batch_multiply(turn, o->rotation, o->rotation);
        }
    }
}

// WxH (factor 0) or Nx (a factor of the view's size, width and height left).
void batch_size(const std::string &text, int *factor, int *width, int *height) {
    // For a factor, `width` and `height` keep their old values, and it is up to the caller to work
    // out the size.
    int w = 0, h = 0, n = 0;
    char tail = 0;
    // Printing the number back and comparing demands the exact form: "4x" passes, "04x" and "4.5x"
    // do not. For "800x600" the number read is 800, but "800x" differs from the text, so it goes
    // on to the WxH test.
    if (sscanf(text.c_str(), "%d", &n) == 1 && text == std::to_string(n) + "x") {
        if (n < 1 || n > BATCH_FACTOR_MOST)
            batch_bad("--size: '" + text + "' is not a factor from 1x to 16x");
        *factor = n;
        return;
    }
    // `tail` catches anything after the height. "800x600" fills two fields and is accepted;
    // "800x600px" fills three and is refused, and "800x" fills one.
    if (sscanf(text.c_str(), "%dx%d%c", &w, &h, &tail) != 2 || w < 1 || h < 1 ||
        w > BATCH_SIDE_MOST || h > BATCH_SIDE_MOST)
        batch_bad("--size: '" + text +
                  "' is not WxH with each side from 1 to 16384, nor a factor 1x to 16x");
    *factor = 0;
    *width = w;
    *height = h;
}

// The background's name to the alpha flag.
int batch_background(const std::string &text) {
    if (text != "white" && text != "transparent")
        batch_bad("--background: '" + text + "' is not white or transparent");
    return text == "transparent";
}

// The extra %c refuses trailing text: "300" fills one field, "300.5" fills two because of the
// point.
int batch_dpi(const std::string &text) {
    int v = 0;
    char tail = 0;
    if (sscanf(text.c_str(), "%d%c", &v, &tail) != 1 || v < 1 || v > BATCH_DPI_MOST)
        batch_bad("--dpi: '" + text + "' is not a whole number from 1 to 100000");
    return v;
}

// A saved view over the picture's settings: camera, levels (the chains' marked with the file,
// so that those the structure lacks are dropped, not refused), panel settings, view size.
void batch_view(const std::string &path, BatchOutput *o) {
    // Replaces the settings a view holds and leaves the path, zoom, size, background and dpi as
    // they are, so those given before the first --render still count.
    View view = view_read(path);
    // The view stores a 3x3 matrix row by row, the picture a 4x4 one column by column, hence the
    // swapped indices. The fourth row and column keep the identity's values they already have.
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++)
            o->rotation[4 * col + row] = view.rotation[3 * row + col];
    o->translation[0] = view.translation[0];
    o->translation[1] = view.translation[1];
    o->field_of_view = view.field_of_view;
    // A share of the start distance, not a length; batch_camera multiplies by it.
    o->eye_scale = view.eye_distance;
    const std::pair<const ViewLevels *, std::vector<BatchChainValue> *> groups[] = {
        {&view.abstraction, &o->abstraction}, {&view.illustrativeness, &o->illustrativeness}};
    for (const auto &g : groups) {
        // assign throws away what the list held, including levels given before the first --render.
        // The global level goes first and the chains after it, so the chains win: global 0.2 with
        // chain A at 0.8 sets every chain to 0.2 and then A to 0.8. The global entry carries the
        // path too, so even a view without chain levels leaves a marked entry for
        // batch_check_chains to find.
        g.second->assign(1, {"", g.first->global, path});
        for (const ViewChainValue &c : g.first->chains)
            g.second->push_back({c.chain, c.value, path});
    }
    o->depth_cueing = view.depth_cueing;
    o->ambient_light = view.ambient_light;
    o->zoom_mode = view.perspective;
    o->shown[0] = view.show_ligands;
    o->shown[1] = view.show_ions;
    o->shown[2] = view.show_waters;
    o->ligand_abstraction = view.ligand_abstraction;
    // Needed for a size given as a factor, which batch_parse multiplies by this view area.
    o->view_width = view.view_size[0];
    o->view_height = view.view_size[1];
    // Same order and same marking as the levels above.
    o->colour.assign(1, {"", view.colour.global, path});
    for (const ViewChainScheme &c : view.colour.chains)
        o->colour.push_back({c.chain, c.scheme, path});
}

// The checked values of one segment over `o`, which holds the defaults.
void batch_apply(const BatchArgs &a, BatchOutput *o) {
    // The view has to come first: it overwrites settings and lists, and the options after it then
    // change single values or append to the lists. Applied later, it would wipe out the options
    // given beside it.
    if (!a.view.empty()) batch_view(a.view, o);
    if (!a.size.empty()) batch_size(a.size, &o->size_factor, &o->width, &o->height);
    // Appended after the inherited and the view's entries, so that these override them when the
    // table is filled.
    for (const std::string &t : a.abstraction)
        o->abstraction.push_back(batch_chain_value("--abstraction", t));
    for (const std::string &t : a.illustrativeness)
        o->illustrativeness.push_back(batch_chain_value("--illustrativeness", t));
    for (const std::string &t : a.colour)
        o->colour.push_back(batch_chain_scheme(t));
    if (!a.depth_cueing.empty()) o->depth_cueing = batch_unit("--depth-cueing", a.depth_cueing);
    if (!a.ambient_light.empty()) o->ambient_light = batch_unit("--ambient-light", a.ambient_light);
    if (!a.perspective.empty()) {
        // The position in this array is the zoom_mode value itself, so the order has to stay in
        // step with the modes that the renderer and batch_camera use.
        const char *modes[] = {"none", "dolly", "attenuation"};
        int mode = -1;
        for (int k = 0; k < 3; k++)
            if (a.perspective == modes[k]) mode = k;
        if (mode < 0)
            batch_bad("--perspective: '" + a.perspective + "' is not none, dolly or attenuation");
        o->zoom_mode = mode;
    }
    // The check covers one segment. A --rotate before the first --render and an --euler after it
    // are accepted together, and the later one replaces the earlier for that picture.
    if (!a.rotate.empty() && !a.euler.empty())
        batch_bad("--rotate and --euler: give one of them per picture");
    batch_rotation(a, o);
    if (!a.zoom.empty()) {
        float v = 0;
        if (!batch_number(a.zoom, &v) || v < BATCH_ZOOM_LEAST || v > BATCH_ZOOM_MOST)
            batch_bad("--zoom: '" + a.zoom + "' is not a number from 0.1 to 10");
        o->zoom = v;
    }
    if (!a.background.empty()) o->transparent = batch_background(a.background);
    if (!a.dpi.empty()) o->dpi = batch_dpi(a.dpi);
}

// Parses one segment of the arguments; help ends the process with status 0.
BatchArgs batch_parse_segment(std::vector<std::string> args) {
    // Each segment gets a fresh BatchArgs and a fresh parser, so nothing given for one picture
    // reaches the next by this way; inheritance goes through the defaults in batch_parse alone.
    BatchArgs a;
    CLI::App app("molvane: figures from the command line, without a window or a display.\n"
                 "Options before the first --render hold for every picture; options after a\n"
                 "--render hold for that picture only. One load and one occlusion serve all.",
                 "molvane --render OUT.png [options] FILE");
    batch_describe(app, a);
    app.footer("Without --render, molvane [--view FILE.json] [--size WxH|Nx] [--background B]\n"
               "[--dpi N] FILE opens the viewer, with a saved view, and with these settings for\n"
               "its screenshots (default 4x, white, 300 dpi):\n"
               "  left drag            rotate\n"
               "  Ctrl + left drag     field of view\n"
               "  Shift + left drag,\n"
               "  right or middle drag move in the screen plane\n"
               "  wheel                move the eye closer (up) or back (down), a tenth a notch\n"
               "  pointer over view    name the atom or residue under it in the bottom strip\n"
               "  click, double click  print that line; centre the view on that atom\n"
               "  r                    reset the view to the start view\n"
               "  p                    screenshot; i inspection report; o occlusion again\n"
               "  v                    save the view as views/<structure>-<time>.json\n"
               "  Escape               quit");
    std::reverse(args.begin(), args.end()); // CLI11 takes them last first
    try {
        // The order of the handlers matters: the help request and the extras error are both kinds
        // of ParseError, so the general handler has to stay last or it would catch them first.
        app.parse(args);
    } catch (const CLI::CallForHelp &) {
        printf("%s", app.help().c_str());
        fatal_exit(0);
    } catch (const CLI::ExtrasError &e) {
        // CLI11 says "The following argument(s) ... expected: X Y"; the option leads here.
        std::string what = e.what(), extras = what.substr(what.rfind(": ") + 2);
        batch_bad(extras + ": not an option or value of molvane (molvane --help lists them)");
    } catch (const CLI::ParseError &e) {
        // Other errors, such as an option without its value, go out in CLI11's own words.
        batch_bad(e.what());
    }
    return a;
}

} // namespace

// Looks at the raw arguments without parsing them. Both "--render OUT.png" and "--render=OUT.png"
// count; a longer word such as "--rendering" does not, as the prefix must end in "=".
bool batch_wanted(int argc, char **argv) {
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == BATCH_RENDER || a.rfind(std::string(BATCH_RENDER) + "=", 0) == 0 ||
            a == "--help" || a == "-h")
            return true;
    }
    return false;
}

// For "--zoom 2 --render a.png --dpi 600 --render b.png x.pdb" the segments are "--zoom 2",
// "--render a.png --dpi 600" and "--render b.png x.pdb". Both pictures get zoom 2, a.png gets 600
// dpi, and b.png keeps 300.
BatchJob batch_parse(int argc, char **argv) {
    // Segments: what comes before the first --render, then each --render with what follows.
    std::vector<std::vector<std::string>> segments(1);
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == BATCH_RENDER || a.rfind(std::string(BATCH_RENDER) + "=", 0) == 0)
            segments.emplace_back();
        // The --render argument itself goes into the segment it opens, so the parser finds the
        // output path there. Segment 0 exists even when nothing comes before the first --render.
        segments.back().push_back(a);
    }
    BatchJob job;
    BatchOutput defaults;
    for (size_t s = 0; s < segments.size(); s++) {
        BatchArgs a = batch_parse_segment(segments[s]);
        // The file may stand in any segment, but there is one for the whole job, so it is
        // collected here and not per picture.
        for (const std::string &f : a.files) {
            if (!job.file.empty()) batch_bad("FILE: give one structure file, not '" + f + "' too");
            job.file = f;
        }
        // Segment 0 makes no picture; its values become the start of each later one.
        if (s == 0) {
            batch_apply(a, &defaults);
            continue;
        }
        // A copy, so that one picture's options do not leak into the next.
        BatchOutput o = defaults;
        o.path = a.render;
        if (o.path.empty()) batch_bad("--render: give the PNG file to write");
        batch_apply(a, &o);
        // The factor can be resolved only now, because the picture's own --view may have changed
        // the view area: the start view gives 4 x 580 = 2320 by 4 x 600 = 2400. From here on width
        // and height are final; a fixed WxH has factor 0 and skips this.
        if (o.size_factor > 0) {
            o.width = o.size_factor * o.view_width;
            o.height = o.size_factor * o.view_height;
        }
        job.outputs.push_back(o);
    }
    if (job.outputs.empty()) batch_bad("--render: give the PNG file to write");
    if (job.file.empty()) batch_bad("FILE: give the structure file to render");
    return job;
}

namespace {

// batch_viewer_wanted searches for these names and batch_parse_viewer defines them, so a new
// viewer option has to be added in both places.
constexpr const char *BATCH_VIEWER_OPTIONS[] = {"--view", "--size", "--background", "--dpi"};

// CLI11's parse of these arguments (program name first) with errors as one line, status 2.
void batch_parse_app(CLI::App &app, int argc, char **argv) {
    // Skips the program name, which requires argc to be at least 1.
    std::vector<std::string> args(argv + 1, argv + argc);
    std::reverse(args.begin(), args.end()); // CLI11 takes them last first
    try {
        app.parse(args);
    } catch (const CLI::ExtrasError &e) {
        std::string what = e.what(), extras = what.substr(what.rfind(": ") + 2);
        batch_bad(extras + ": not an option or value of molvane (molvane --help lists them)");
    } catch (const CLI::ParseError &e) {
        batch_bad(e.what());
    }
}

} // namespace

// Matches "--dpi 600" and "--dpi=600", but not a longer name that merely begins the same way.
bool batch_viewer_wanted(int argc, char **argv) {
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--") return false; // A file named like an option follows
        for (const char *option : BATCH_VIEWER_OPTIONS)
            if (a == option || a.rfind(std::string(option) + "=", 0) == 0) return true;
    }
    return false;
}

// Size, background and dpi are read as text and go through the batch mode's checks, which gives
// the same ranges and error lines. The view's path is stored unread.
ViewerOptions batch_parse_viewer(int argc, char **argv) {
    CLI::App app("molvane: the viewer", "molvane [options] FILE");
    std::string size, background, dpi;
    std::vector<std::string> files;
    ViewerOptions o;
    app.add_option("--view", o.view);
    app.add_option("--size", size);
    app.add_option("--background", background);
    app.add_option("--dpi", dpi);
    app.add_option("FILE", files);
    batch_parse_app(app, argc, argv);
    if (files.size() > 1) batch_bad("FILE: give one structure file, not '" + files[1] + "' too");
    if (!files.empty()) o.file = files[0];
    // A factor leaves width and height at 0, to be resolved against the view area by whoever uses
    // the options; WxH sets the factor to 0.
    if (!size.empty()) batch_size(size, &o.size_factor, &o.width, &o.height);
    if (!background.empty()) o.transparent = batch_background(background);
    if (!dpi.empty()) o.dpi = batch_dpi(dpi);
    return o;
}

namespace {

// The sequence index of a chain name, or the list of names in *names and -1.
int batch_chain_index(const std::string &chain, std::string *names) {
    // Needs the molecule loaded, since the names come from `prot`. The first sequence with the
    // name wins. `*names` is appended to as the search goes, so it is the complete list only when
    // the result is -1; callers pass an empty string.
    for (int i = 0; i < prot->seqres_count; i++) {
        if (chain == prot->seqres[i]->chainID) return i;
        *names += std::string(i ? ", " : "") + prot->seqres[i]->chainID;
    }
    return -1;
}

// Every chain an option names exists, before any picture is made; the chains of a view that
// the structure lacks are dropped, with one line per view file.
void batch_check_chains(BatchJob *job) {
    // `reported` holds the view files already dealt with. A view given before the first --render
    // is copied into each picture, and without this list it would be reported once per picture.
    std::vector<std::string> chains, reported;
    for (int i = 0; i < prot->seqres_count; i++)
        chains.push_back(prot->seqres[i]->chainID);
    for (BatchOutput &o : job->outputs) {
        // The view's chains are its entries of the lists, marked with its file.
        for (const BatchChainValue &first : o.abstraction) {
            // Searching the abstraction list is enough to find a picture's view, because
            // batch_view puts an entry marked with the file in it even when the view names no
            // chain.
            if (first.view.empty() ||
                std::find(reported.begin(), reported.end(), first.view) != reported.end())
                continue;
            reported.push_back(first.view);
            // Rebuilds a View with just the chain entries that came from this file, gathered from
            // all three lists, for view_report_fit to compare with the structure's chains. This
            // has to happen before the entries are removed below.
            View view = view_default();
            const std::pair<const std::vector<BatchChainValue> *, ViewLevels *> lists[] = {
                {&o.abstraction, &view.abstraction}, {&o.illustrativeness, &view.illustrativeness}};
            for (const auto &l : lists)
                for (const BatchChainValue &c : *l.first)
                    if (c.view == first.view && !c.chain.empty())
                        l.second->chains.push_back({c.chain, c.value});
            for (const BatchChainScheme &c : o.colour)
                if (c.view == first.view && !c.chain.empty())
                    view.colour.chains.push_back({c.chain, c.scheme});
            view_report_fit(view, first.view, chains, job->file);
        }
        for (auto *list : {&o.abstraction, &o.illustrativeness})
            list->erase(std::remove_if(list->begin(), list->end(),
                                       [&](const BatchChainValue &c) {
                                           // Drops an entry only if it came from a view, names a
                                           // chain, and the structure lacks that chain. Global
                                           // entries stay, and so do the user's own, which the
                                           // next loop judges.
                                           return !c.view.empty() && !c.chain.empty() &&
                                                  std::find(chains.begin(), chains.end(),
                                                            c.chain) == chains.end();
                                       }),
                        list->end());
    }
    for (const BatchOutput &o : job->outputs)
        for (const auto *list : {&o.abstraction, &o.illustrativeness})
            for (const BatchChainValue &c : *list) {
                // With the views' missing chains gone, a name not found here was typed by the
                // user. "--abstraction Z=1" on a structure with chains A and B ends the run with
                // the list "A, B".
                std::string names;
                if (c.chain.empty() || batch_chain_index(c.chain, &names) >= 0) continue;
                const char *option =
                    list == &o.abstraction ? "--abstraction" : "--illustrativeness";
                batch_bad(std::string(option) + ": no chain '" + c.chain + "' in " + job->file +
                          " (chains: " + names + ")");
            }
    // A view's schemes of chains the structure lacks go, as its levels do (reported with them).
    for (BatchOutput &o : job->outputs)
        o.colour.erase(std::remove_if(o.colour.begin(), o.colour.end(),
                                      [&](const BatchChainScheme &c) {
                                          return !c.view.empty() && !c.chain.empty() &&
                                                 std::find(chains.begin(), chains.end(), c.chain) ==
                                                     chains.end();
                                      }),
                       o.colour.end());
    for (const BatchOutput &o : job->outputs)
        for (const BatchChainScheme &c : o.colour) {
            // Same test as for the levels, again after the views' entries have been dropped.
            std::string names;
            if (c.chain.empty() || batch_chain_index(c.chain, &names) >= 0) continue;
            batch_bad("--colour: no chain '" + c.chain + "' in " + job->file +
                      " (chains: " + names + ")");
        }
}

// The scheme of every per-chain table entry: by element, then the schemes in order, one
// without a chain for every sequence and the groups' entries, as the panel's "Global" sets them.
std::vector<unsigned char> batch_colour_schemes(const std::vector<BatchChainScheme> &schemes) {
    // The table covers the sequences and the groups' entries after them, so a scheme without a
    // chain colours both.
    std::vector<unsigned char> table((size_t)prot->chain_table_size, COLOUR_ELEMENT);
    for (const BatchChainScheme &c : schemes) {
        std::string names;
        // -1 stands for every entry. A named chain that is not found would also give -1 and
        // recolour everything, so batch_check_chains must have run first.
        int only = c.chain.empty() ? -1 : batch_chain_index(c.chain, &names);
        // Later schemes overwrite earlier ones: "chain" followed by "A=element" colours everything
        // by chain and then puts A back to element.
        for (int i = 0; i < (int)table.size(); i++)
            if (only < 0 || i == only) table[(size_t)i] = (unsigned char)c.scheme;
    }
    return table;
}

// The protein's chain table from its start (every sequence at 0) and the values in order. The
// HETATM groups' entries after the sequences keep their start levels in the abstraction table
// (ligands ball-and-stick, ions space-filling, waters hidden); in the illustrativeness table
// (groups_follow_all) they take the values given for every chain, as the panel's "Global" sets
// them.
void batch_chain_table(float *table, const std::vector<BatchChainValue> &values,
                       bool groups_follow_all) {
    // The tables belong to the molecule and are reused for each picture, so they are reset first;
    // otherwise the previous picture's levels would show through.
    for (int i = 0; i < prot->seqres_count; i++)
        table[i] = 0.0f;
    // A negative hetero_table means there are no group entries to write.
    if (groups_follow_all && prot->hetero_table >= 0)
        for (int i = prot->hetero_table; i < prot->chain_table_size; i++)
            table[i] = 0.0f;
    for (const BatchChainValue &c : values) {
        std::string names;
        // As in batch_colour_schemes, a missing chain would read as every chain, so the names must
        // have been checked.
        int only = c.chain.empty() ? -1 : batch_chain_index(c.chain, &names);
        for (int i = 0; i < prot->seqres_count; i++)
            if (only < 0 || i == only) table[i] = c.value;
        // A value for a named chain does not touch the groups; only one without a chain does, and
        // only when the caller asks for it.
        if (only < 0 && groups_follow_all && prot->hetero_table >= 0)
            for (int i = prot->hetero_table; i < prot->chain_table_size; i++)
                table[i] = c.value;
    }
}

// The dolly zoom grows twice as fast as the depth cueing and is full from 0.5 on: cueing 0.3 gives
// 0.6, cueing 0.8 gives 1. The other modes start the camera with 0.
FrameCamera batch_camera(const BatchOutput &o) {
    float dolly = o.zoom_mode == FRAME_ZOOM_DOLLY ? std::min(2.0f * o.depth_cueing, 1.0f) : 0.0f;
    FrameCamera camera = frame_camera_start(dolly);
    // As the window's camera: the Ctrl-drag's field of view beside the dolly zoom's, the
    // wheel's share of the eye distance, the shift.
    camera.fovy += o.field_of_view - FRAME_START_FOVY;
    // Scales the distance the start camera chose, so a scale of 1 leaves it unchanged.
    camera.distance *= o.eye_scale;
    camera.translation[0] = o.translation[0];
    camera.translation[1] = o.translation[1];
    // Zoom divides the tangent of half the angle, not the angle itself, so that the visible height
    // shrinks by exactly that factor. With 90 degrees and zoom 2, the tangent goes from 1 to 0.5
    // and the angle becomes about 53.1 degrees. It has to follow the field-of-view sum above, as
    // it works on the final angle. The checked range of --zoom keeps the divisor from being 0.
    double half = tan(camera.fovy * M_PI / 360.0) / o.zoom;
    camera.fovy = (float)(atan(half) * 360.0 / M_PI);
    memcpy(camera.rotation, o.rotation, sizeof camera.rotation);
    return camera;
}

// Draws one picture through the shared `prot` and `screenshot`, setting the levels, colours and
// output settings anew each time, so the result does not depend on the picture before.
void batch_render(const BatchOutput &o) {
    // The groups are left out of the abstraction call and set by the loop below from `shown` and
    // the ligand level. The loop covers the kinds from HETERO_LIGAND on, in the order of `shown`:
    // ligands, ions, waters.
    batch_chain_table(prot->chain_abstraction, o.abstraction, false);
    batch_chain_table(prot->chain_illustrativeness, o.illustrativeness, true);
    // The groups as the Ligands panel sets them (as they start, unless a view says otherwise).
    if (prot->hetero_table >= 0)
        for (int kind = HETERO_LIGAND; kind < HETERO_KINDS; kind++)
            prot->chain_abstraction[prot->hetero_table + kind - 1] =
                hetero_level(kind, o.shown[kind - HETERO_LIGAND] != 0, o.ligand_abstraction);
    // Repeated for each picture, once its levels are in the tables.
    build_local_abs_texture();
    FrameSettings settings = frame_settings_default();
    settings.depth_cueing = o.depth_cueing;
    settings.ambient_light = o.ambient_light;
    settings.zoom_mode = o.zoom_mode;
    settings.colour_schemes = batch_colour_schemes(o.colour);
    // Only the alpha changes; the background's colour stays the default one.
    settings.background[3] = o.transparent ? 0.0f : 1.0f;
    // Size and alpha are set before the size check and the update, which work on the values stored
    // in `screenshot`.
    screenshot_set_size(&screenshot, o.width, o.height);
    screenshot_set_alpha(&screenshot, o.transparent);
    screenshot.dpi = o.dpi;
    if (!screenshot_check_size(&screenshot)) fatal_exit(BATCH_BAD_OPTION);
    screenshot_update_when_tainted(&screenshot);
    // Still tainted after the update means that the picture's buffers could not be made, so there
    // is nothing to draw into.
    if (screenshot.tainted) {
        fprintf(stderr, "Picture of %d x %d pixels refused: out of memory\n", o.width, o.height);
        fatal_exit(1);
    }
    FrameCamera camera = batch_camera(o);
    // The target has the same width and height that were given to `screenshot`, so the drawing
    // fills the framebuffer that is saved next.
    frame_draw(prot, &camera, &settings, {screenshot.framebuffer, o.width, o.height});
    if (!screenshot_save_as(&screenshot, o.path.c_str())) fatal_exit(1);
}

} // namespace

// Takes the job by value because batch_check_chains removes entries from its lists.
int batch_run(BatchJob job) {
    // Start-up comes first, since the chain check reads the sequences of `prot`. That check comes
    // before the molecule is built, so a mistyped chain name ends the run before the costly work
    // and before a picture is written.
    renderer_init_headless(job.file.c_str());
    batch_check_chains(&job);
    renderer_build_molecule();
    // No loop takes the occlusion in later: every picture waits for the complete one.
    renderer_wait_occlusion();
    // Pictures are written in command-line order; one that fails ends the process, and those after
    // it are not made.
    for (const BatchOutput &o : job.outputs)
        batch_render(o);
    return 0;
}
