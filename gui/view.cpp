// view: the file's layout in view_to_json and view_from_json (one place each), the checks in
// small functions that throw the problem's text, and the viewer's capture and apply on the
// panel's live variables and callbacks, so that the panel shows what the view set.
#include "gui/view.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>

#include "gui/gui.h"
#include "input/loader.h"
#include "model/colour_scheme.h"
#include "model/fatal.h"
#include "oglf/oglf.h"
#include "oglf/oglf_trackball.h"
#include "render/frame.h"
#include "render/renderer.h"
#include "render/screenshot.h"

using Json = nlohmann::ordered_json;

namespace {

constexpr const char *VIEW_DIR = "views";
constexpr const char *VIEW_TIME_FORMAT = "%Y-%m-%d_%H.%M.%S";
constexpr unsigned char VIEW_KEY_SAVE = 'v';
// Both limits of a side: view_parse refuses a larger view_size and view_capture clamps the live
// size to it, so a captured size passes the check when its file is read again.
constexpr int VIEW_SIDE_MOST = 16384;
// The Ctrl-drag keeps the drawn field of view (this plus the dolly zoom's 7.8 to 13 degrees)
// within 1 to 179 degrees, so the saved one lies within these.
constexpr float VIEW_FOV_LEAST = 1.0f - 13.0f, VIEW_FOV_MOST = 179.0f;
constexpr float VIEW_EYE_LEAST = 0.25f, VIEW_EYE_MOST = 3.0f; // The wheel's limits
constexpr float VIEW_TRANSLATION_MOST = 1000.0f; // Far beyond any drag, still finite in GL
constexpr double VIEW_ROTATION_TOLERANCE = 0.01; // Rows typed with three decimals pass
constexpr const char *VIEW_PERSPECTIVES[] = {"none", "dolly", "attenuation"}; // FRAME_ZOOM_*

// Both names are set by view_setup; until then a saved file would be named after "mockup" and
// carry an empty structure text.
std::string view_structure_name = "mockup"; // Stem of the file shown, for the saved files' names
std::string view_structure_file = "";       // Its name without folders, for the file's text

// ---- Writing

// A float as the shortest decimal that reads back to it, so that 0.2f is written 0.2 and a
// saved view opens to the same floats.
double view_number(float v) {
    // to_chars writes no terminator, so one byte is held back for the '\0' put at the end it
    // returns. The shortest form of a float is about 15 characters at its longest, well within 32.
    char text[32];
    *std::to_chars(text, text + sizeof text - 1, v).ptr = '\0';
    // The JSON writer prints doubles, and 0.2f widened directly would print as
    // 0.20000000298023224. Going through the text gives the double nearest to 0.2, which prints as
    // 0.2.
    return strtod(text, nullptr);
}

Json view_schemes_json(const ViewSchemes &schemes) {
    Json chains = Json::object();
    for (const ViewChainScheme &c : schemes.chains)
        chains[c.chain] = colour_scheme_name(c.scheme);
    return {{"global", colour_scheme_name(schemes.global)}, {"chains", chains}};
}

// Two sequences may share a chain name, but a JSON object holds one value for it. The first is
// kept, the same one view_level finds: A at 0.3 and again A at 0.7 are written as 0.3.
Json view_levels_json(const ViewLevels &levels) {
    Json chains = Json::object();
    for (const ViewChainValue &c : levels.chains)
        if (!chains.contains(c.chain)) chains[c.chain] = view_number(c.value);
    return Json{{"global", view_number(levels.global)}, {"chains", chains}};
}

// ---- Reading: each check throws its problem

struct ViewProblem {
    // The whole message, place included. view_from_json catches it and hands it out as *problem,
    // so the checks below need no error returns.
    std::string text;
};

// An empty where stands for the file's top level and adds no prefix. A missing key inside the
// camera reads "camera: no key 'eye_distance'", at the top level just "no key 'camera'".
[[noreturn]] void view_problem(const std::string &where, const std::string &what) {
    throw ViewProblem{where.empty() ? what : where + ": " + what};
}

// The reference points into the object, so it holds as long as the parsed root does;
// view_from_json keeps that alive until view_parse is done.
const Json &view_member(const Json &object, const std::string &where, const char *key) {
    auto it = object.find(key);
    if (it == object.end()) view_problem(where, std::string("no key '") + key + "'");
    return *it;
}

// Every key of the object is one of these.
void view_keys(const Json &object, const std::string &where,
               std::initializer_list<const char *> keys) {
    // This has to come before the loop: it.key() on something that is not an object throws
    // nlohmann's own exception, which view_from_json does not catch around view_parse. Absent keys
    // pass here; view_member reports those when they are fetched.
    if (!object.is_object()) view_problem(where, "is not an object ({...})");
    for (auto it = object.begin(); it != object.end(); ++it)
        if (std::none_of(keys.begin(), keys.end(), [&](const char *k) { return it.key() == k; }))
            view_problem(where, "unknown key '" + it.key() + "'");
}

// Builds the dotted place shown in messages: "camera" and "rotation" give "camera.rotation", while
// a top-level key stands alone.
std::string view_join(const std::string &where, const char *key) {
    return where.empty() ? key : where + "." + key;
}

// Both bounds are inclusive. The type is tested before get, which would throw its own exception
// for a text, and the range is tested on the double, so that 1e300 is refused before the cast to
// float could overflow.
float view_float(const Json &value, const std::string &where, float least, float most) {
    if (!value.is_number()) view_problem(where, value.dump() + " is not a number");
    double v = value.get<double>();
    if (!std::isfinite(v) || v < least || v > most) {
        char range[64];
        snprintf(range, sizeof range, " is not a number from %g to %g", (double)least,
                 (double)most);
        view_problem(where, value.dump() + range);
    }
    return (float)v;
}

float view_unit(const Json &object, const std::string &where, const char *key) {
    return view_float(view_member(object, where, key), view_join(where, key), 0.0f, 1.0f);
}

// Accepts JSON's true and false; 0 and 1 are refused even though the View holds the switch as an
// int.
int view_bool(const Json &object, const std::string &where, const char *key) {
    const Json &value = view_member(object, where, key);
    if (!value.is_boolean())
        view_problem(view_join(where, key), value.dump() + " is not true or false");
    return value.get<bool>() ? 1 : 0;
}

// An array of n numbers within the bounds.
void view_floats(const Json &value, const std::string &where, int n, float least, float most,
                 float *out) {
    // The length is settled before the elements are read, so value[k] below stays inside the array
    // and out receives exactly n floats.
    if (!value.is_array() || (int)value.size() != n)
        view_problem(where, "is not an array of " + std::to_string(n) + " numbers");
    for (int k = 0; k < n; k++)
        out[k] = view_float(value[k], where + "[" + std::to_string(k) + "]", least, most);
}

// Fills out row by row, element (row, col) at 3 * row + col. The bound of 1.5 per number is just a
// coarse first sieve; the products of the rows decide.
void view_rotation(const Json &value, const std::string &where, float out[9]) {
    if (!value.is_array() || value.size() != 3) view_problem(where, "is not 3 rows of 3 numbers");
    for (int row = 0; row < 3; row++)
        view_floats(value[row], where + "[" + std::to_string(row) + "]", 3, -1.5f, 1.5f,
                    out + 3 * row);
    // Orthonormal rows of determinant +1: a turn, no scale, no mirror.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            // The product of a row with itself must be 1, with another row 0, each within 0.01. A
            // row typed 0.707, 0.707, 0 gives 0.9997 and passes; one stretched by 1.01 gives
            // 1.0201 and fails.
            double dot = 0;
            for (int k = 0; k < 3; k++)
                dot += (double)out[3 * i + k] * out[3 * j + k];
            if (std::fabs(dot - (i == j ? 1.0 : 0.0)) > VIEW_ROTATION_TOLERANCE)
                view_problem(where, "is not a rotation (rows of length 1, at right angles)");
        }
    const float *r = out;
    // With rows already known to be nearly orthonormal the determinant is close to +1 or -1, so
    // its sign is enough. Rows 1 0 0, 0 1 0, 0 0 -1 pass the products above but give -1.
    double det = r[0] * ((double)r[4] * r[8] - (double)r[5] * r[7]) -
                 r[1] * ((double)r[3] * r[8] - (double)r[5] * r[6]) +
                 r[2] * ((double)r[3] * r[7] - (double)r[4] * r[6]);
    if (det < 0) view_problem(where, "is a mirror image, not a rotation");
}

ViewLevels view_levels(const Json &object, const std::string &where) {
    view_keys(object, where, {"global", "chains"});
    ViewLevels levels;
    levels.global = view_unit(object, where, "global");
    const Json &chains = view_member(object, where, "chains");
    const std::string at = view_join(where, "chains");
    if (!chains.is_object()) view_problem(at, "is not an object of chain names and levels");
    for (auto it = chains.begin(); it != chains.end(); ++it) {
        if (it.key().empty()) view_problem(at, "a chain without a name");
        // The names are taken as they come, since the structure is not known here. Whether a chain
        // exists is looked at in view_report_fit, and a level for one that does not is simply not
        // looked up.
        levels.chains.push_back(
            {it.key(), view_float(it.value(), at + "." + it.key(), 0.0f, 1.0f)});
    }
    return levels;
}

// Writes straight into *view, so a problem found halfway leaves it partly filled. view_from_json
// allows for that by passing a copy of its own.
void view_camera(const Json &object, const std::string &where, View *view) {
    view_keys(object, where, {"rotation", "translation", "field_of_view", "eye_distance"});
    view_rotation(view_member(object, where, "rotation"), view_join(where, "rotation"),
                  view->rotation);
    view_floats(view_member(object, where, "translation"), view_join(where, "translation"), 2,
                -VIEW_TRANSLATION_MOST, VIEW_TRANSLATION_MOST, view->translation);
    view->field_of_view =
        view_float(view_member(object, where, "field_of_view"), view_join(where, "field_of_view"),
                   VIEW_FOV_LEAST, VIEW_FOV_MOST);
    view->eye_distance =
        view_float(view_member(object, where, "eye_distance"), view_join(where, "eye_distance"),
                   VIEW_EYE_LEAST, VIEW_EYE_MOST);
}

void view_ligands(const Json &object, const std::string &where, View *view) {
    view_keys(object, where, {"ligands", "ions", "waters", "abstraction"});
    view->show_ligands = view_bool(object, where, "ligands");
    view->show_ions = view_bool(object, where, "ions");
    view->show_waters = view_bool(object, where, "waters");
    view->ligand_abstraction = view_unit(object, where, "abstraction");
}

// A scheme by its name; anything else is the file's problem.
int view_scheme(const Json &value, const std::string &where) {
    // A value that is not a text gets -1 without calling get on it, and so ends in the same
    // message as a name that yields a negative scheme.
    int scheme = value.is_string() ? colour_scheme_from_name(value.get<std::string>().c_str()) : -1;
    if (scheme < 0) view_problem(where, value.dump() + " is not " + colour_scheme_name_list());
    return scheme;
}

ViewSchemes view_schemes(const Json &object, const std::string &where) {
    view_keys(object, where, {"global", "chains"});
    ViewSchemes schemes;
    schemes.global = view_scheme(view_member(object, where, "global"), view_join(where, "global"));
    const Json &chains = view_member(object, where, "chains");
    const std::string at = view_join(where, "chains");
    if (!chains.is_object()) view_problem(at, "is not an object of chain names and schemes");
    for (auto it = chains.begin(); it != chains.end(); ++it) {
        if (it.key().empty()) view_problem(at, "a chain without a name");
        schemes.chains.push_back({it.key(), view_scheme(it.value(), at + "." + it.key())});
    }
    return schemes;
}

// "structure" and "colour_scheme" may be absent and then keep what view_default put there; the
// other keys are required. The key check runs first, so a misspelt key is reported as unknown
// rather than as a missing one.
void view_parse(const Json &root, View *view) {
    view_keys(root, "the file",
              {"structure", "view_size", "camera", "abstraction", "illustrativeness",
               "colour_scheme", "depth_cueing", "ambient_light", "perspective", "ligands"});
    if (root.contains("structure")) {
        if (!root["structure"].is_string())
            view_problem("structure", root["structure"].dump() + " is not a text");
        view->structure = root["structure"].get<std::string>();
    }
    // Read as floats to share the range check, then tested for whole numbers: 580.0 is accepted,
    // 580.5 is not. Whole numbers up to 16384 are exact in a float, so the cast to int loses
    // nothing.
    float size[2];
    view_floats(view_member(root, "", "view_size"), "view_size", 2, 1, VIEW_SIDE_MOST, size);
    for (int k = 0; k < 2; k++) {
        if (size[k] != std::floor(size[k]))
            view_problem("view_size", "is not two whole numbers of pixels");
        view->view_size[k] = (int)size[k];
    }
    view_camera(view_member(root, "", "camera"), "camera", view);
    view->abstraction = view_levels(view_member(root, "", "abstraction"), "abstraction");
    view->illustrativeness =
        view_levels(view_member(root, "", "illustrativeness"), "illustrativeness");
    view->depth_cueing = view_unit(root, "", "depth_cueing");
    view->ambient_light = view_unit(root, "", "ambient_light");
    const Json &mode = view_member(root, "", "perspective");
    // -1 means that no name matched, which also covers a value that is not a text. The index of
    // the matching name becomes the mode itself, so the order of VIEW_PERSPECTIVES must follow the
    // FRAME_ZOOM_* values.
    view->perspective = -1;
    for (int k = 0; k < 3; k++)
        if (mode.is_string() && mode.get<std::string>() == VIEW_PERSPECTIVES[k])
            view->perspective = k;
    if (view->perspective < 0)
        view_problem("perspective", mode.dump() + " is not \"none\", \"dolly\" or \"attenuation\"");
    view_ligands(view_member(root, "", "ligands"), "ligands", view);
    // Files saved before the schemes existed have none: by element, as the viewer starts.
    if (root.contains("colour_scheme"))
        view->colour = view_schemes(root["colour_scheme"], "colour_scheme");
}

// ---- The viewer's file

void view_stamp(char (&stamp)[32]) {
    // Local time, to the second. With a four-digit year the format gives 19 characters, so the 32
    // bytes hold it with its terminator.
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    strftime(stamp, sizeof stamp, VIEW_TIME_FORMAT, &local);
}

// The file name's stem: the structure's name without folders and extensions (1tii.cif.gz: 1tii).
std::string view_stem(const std::string &path) {
    // Without a '/' find_last_of returns npos, and npos + 1 wraps to 0, so the whole path is the
    // name.
    std::string name = path.substr(path.find_last_of('/') + 1);
    std::string stem = name.substr(0, name.find('.'));
    // A name that begins with a dot has nothing in front of its first one; the full name is used
    // then, so that the saved file's name does not start with a bare "-".
    return stem.empty() ? name : stem;
}

// Creates views/<stem>-<stamp>[_n].json under a name not taken and writes text; false with
// *reason, and nothing left behind, otherwise.
bool view_write(const std::string &text, std::string *path, std::string *reason) {
    // Two saves within the same second get the same stamp; that is the case the _n suffix is for.
    char stamp[32];
    view_stamp(stamp);
    return screenshot_write_new(VIEW_DIR, view_structure_name + "-" + stamp, ".json", text.data(),
                                text.size(), path, reason);
}

// The panel's levels of one slider group: its Global slider, each sequence's table entry.
ViewLevels view_capture_levels(const float *sliders, const float *table) {
    // The per-chain values come from the table, which has an entry for each sequence, not from the
    // sliders, where the sequences after the fifth share "Rest". table must be indexed like
    // prot->seqres.
    ViewLevels levels;
    levels.global = sliders[GUI_SLIDER_GLOBAL];
    for (int i = 0; i < prot->seqres_count; i++)
        levels.chains.push_back({prot->seqres[i]->chainID, table[i]});
    return levels;
}

// The Colour panel's schemes: its Global list, each sequence's entry of the frame's settings.
ViewSchemes view_capture_schemes() {
    // The scheme table may be shorter than the list of sequences; a sequence beyond its end is
    // recorded as coloured by element.
    ViewSchemes schemes;
    schemes.global = colour_scheme_choice[GUI_SLIDER_GLOBAL];
    const std::vector<unsigned char> &table = renderer_settings.colour_schemes;
    for (int i = 0; i < prot->seqres_count; i++)
        schemes.chains.push_back({prot->seqres[i]->chainID,
                                  i < (int)table.size() ? (int)table[(size_t)i] : COLOUR_ELEMENT});
    return schemes;
}

// The view's scheme for this chain: its own, or the global one when the view has none.
int view_scheme_of(const ViewSchemes &schemes, const std::string &chain) {
    // The first entry with the name wins, as in view_level.
    for (const ViewChainScheme &c : schemes.chains)
        if (c.chain == chain) return c.scheme;
    return schemes.global;
}

// The Colour lists set from the view (each sequence's list shows its chain, "Rest" the sixth's)
// through their callback, then every sequence's entry exactly, the groups' the global one.
void view_apply_schemes(const ViewSchemes &schemes) {
    // The global list goes first and the sequences after it, so whatever its callback writes to
    // their entries is replaced by the view's own schemes below.
    colour_scheme_choice[GUI_SLIDER_GLOBAL] = schemes.global;
    colour_change(GUI_SLIDER_GLOBAL);
    int n = prot->seqres_count;
    for (int k = 0; k < n && k < GUI_SEQUENCE_SLIDERS; k++) {
        colour_scheme_choice[GUI_SLIDER_FIRST_SEQUENCE + k] =
            view_scheme_of(schemes, prot->seqres[k]->chainID);
        colour_change(GUI_SLIDER_FIRST_SEQUENCE + k);
    }
    // With eight sequences the first five have a list each and "Rest" shows index 5, the sixth.
    // With five or fewer there is no such sequence, and the index would run past the end.
    if (n > GUI_SEQUENCE_SLIDERS) {
        colour_scheme_choice[GUI_SLIDER_REST] =
            view_scheme_of(schemes, prot->seqres[GUI_SEQUENCE_SLIDERS]->chainID);
        colour_change(GUI_SLIDER_REST);
    }
    // Copied after the callbacks, so it starts from what they set. The loop replaces the
    // sequences' entries; entries behind those stay as the global callback left them.
    std::vector<unsigned char> table = renderer_settings.colour_schemes;
    for (int i = 0; i < n && i < (int)table.size(); i++)
        table[(size_t)i] = (unsigned char)view_scheme_of(schemes, prot->seqres[i]->chainID);
    renderer_set_colour_schemes(table);
}

// The sliders of one group set from the view (each sequence's slider shows its chain, "Rest"
// the sixth's) through their callback, then every sequence's table entry exactly: "Rest" holds
// one value for chains that may each have their own.
void view_apply_levels(const ViewLevels &levels, float *sliders, float *table,
                       void (*changed)(int)) {
    // Same order as for the schemes: global, then the sequences, then "Rest", each followed by its
    // callback. The callbacks read the live slider, so the value has to be stored before the call.
    sliders[GUI_SLIDER_GLOBAL] = levels.global;
    changed(GUI_SLIDER_GLOBAL);
    int n = prot->seqres_count;
    for (int k = 0; k < n && k < GUI_SEQUENCE_SLIDERS; k++) {
        sliders[GUI_SLIDER_FIRST_SEQUENCE + k] = view_level(levels, prot->seqres[k]->chainID);
        changed(GUI_SLIDER_FIRST_SEQUENCE + k);
    }
    if (n > GUI_SEQUENCE_SLIDERS) {
        sliders[GUI_SLIDER_REST] = view_level(levels, prot->seqres[GUI_SEQUENCE_SLIDERS]->chainID);
        changed(GUI_SLIDER_REST);
    }
    // Must follow the callbacks. If the sixth chain has 0.2 and the seventh 0.8, "Rest" shows 0.2,
    // and this loop is what gives the seventh its 0.8.
    for (int i = 0; i < n; i++)
        table[i] = view_level(levels, prot->seqres[i]->chainID);
}

} // namespace

// Also the starting point of view_from_json and view_capture, so a new field needs a sensible
// value here. The rotation is the identity: elements 0, 4 and 8 are the diagonal of the 3 by 3
// rows.
View view_default() {
    View v = {};
    v.view_size[0] = 580;
    v.view_size[1] = 600;
    v.rotation[0] = v.rotation[4] = v.rotation[8] = 1.0f;
    v.field_of_view = FRAME_START_FOVY;
    v.eye_distance = 1.0f;
    v.ambient_light = frame_settings_default().ambient_light;
    v.perspective = FRAME_ZOOM_NONE;
    v.show_ligands = v.show_ions = 1;
    v.ligand_abstraction = 1.0f;
    return v;
}

std::string view_to_json(const View &view) {
    Json rotation = Json::array();
    for (int row = 0; row < 3; row++)
        rotation.push_back({view_number(view.rotation[3 * row]),
                            view_number(view.rotation[3 * row + 1]),
                            view_number(view.rotation[3 * row + 2])});
    // nlohmann turns a braced list into an object when its elements are all pairs led by a text,
    // else into an array; so view_size becomes an array. perspective indexes the names directly
    // and must be 0, 1 or 2.
    Json root = {
        {"structure", view.structure},
        {"view_size", {view.view_size[0], view.view_size[1]}},
        {"camera",
         {{"rotation", rotation},
          {"translation", {view_number(view.translation[0]), view_number(view.translation[1])}},
          {"field_of_view", view_number(view.field_of_view)},
          {"eye_distance", view_number(view.eye_distance)}}},
        {"abstraction", view_levels_json(view.abstraction)},
        {"illustrativeness", view_levels_json(view.illustrativeness)},
        {"colour_scheme", view_schemes_json(view.colour)},
        {"depth_cueing", view_number(view.depth_cueing)},
        {"ambient_light", view_number(view.ambient_light)},
        {"perspective", VIEW_PERSPECTIVES[view.perspective]},
        {"ligands",
         {{"ligands", view.show_ligands != 0},
          {"ions", view.show_ions != 0},
          {"waters", view.show_waters != 0},
          {"abstraction", view_number(view.ligand_abstraction)}}},
    };
    // Arrays of numbers on one line each: a rotation reads as its three rows.
    static const std::regex numbers("\\[\\s*([-0-9.e+]+(,\\s*[-0-9.e+]+)*)\\s*\\]");
    // dump(2) puts each array element on its own line. The pattern matches arrays holding nothing
    // but numbers, so the rotation's outer array is left alone and its three rows are joined. The
    // iterator points into text, which therefore stays unchanged while out is built.
    std::string text = root.dump(2), out;
    std::sregex_iterator it(text.begin(), text.end(), numbers), end;
    size_t at = 0;
    for (; it != end; ++it) {
        // First the stretch since the last match, then the array on one line: 580 and 600 on
        // separate lines become [580, 600]. The text after the last match is added at the return.
        out += text.substr(at, (size_t)it->position() - at);
        out += "[" + std::regex_replace((*it)[1].str(), std::regex(",\\s*"), ", ") + "]";
        at = (size_t)(it->position() + it->length());
    }
    return out + text.substr(at) + "\n";
}

bool view_from_json(const std::string &text, View *view, std::string *problem) {
    Json root;
    try {
        root = Json::parse(text);
    } catch (const Json::parse_error &e) {
        // nlohmann's text without its "[json.exception.parse_error.101] " tag.
        std::string what = e.what();
        // The tag ends at the first "] "; the two characters are skipped with it. A message
        // without a tag is kept whole.
        size_t tag = what.find("] ");
        *problem = "not JSON: " + (tag == std::string::npos ? what : what.substr(tag + 2));
        return false;
    }
    // Parsed into a copy and assigned at the very end, so on failure the caller's *view is
    // untouched and *problem holds the reason.
    View parsed = view_default();
    try {
        view_parse(root, &parsed);
    } catch (const ViewProblem &p) {
        *problem = p.text;
        return false;
    }
    *view = parsed;
    return true;
}

View view_read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    // An empty file sets the fail bit on text, not on in, so it passes the test below and is
    // reported by the parser as not JSON.
    if (in) text << in.rdbuf();
    if (!in || in.bad()) {
        fprintf(stderr, "molvane: %s: cannot be read (%s)\n", path.c_str(), strerror(errno));
        fatal_exit(VIEW_BAD_FILE);
    }
    View view;
    std::string problem;
    if (!view_from_json(text.str(), &view, &problem)) {
        fprintf(stderr, "molvane: %s: %s\n", path.c_str(), problem.c_str());
        fatal_exit(VIEW_BAD_FILE);
    }
    return view;
}

// The first entry with the name wins; a chain the view does not mention takes the global level.
float view_level(const ViewLevels &levels, const std::string &chain) {
    for (const ViewChainValue &c : levels.chains)
        if (c.chain == chain) return c.value;
    return levels.global;
}

void view_report_fit(const View &view, const std::string &path,
                     const std::vector<std::string> &chains, const std::string &structure) {
    // dropped gathers chains the view names but the structure lacks, missing those of the
    // structure that lack a level in at least one of the two groups.
    std::string dropped, missing;
    // The quotes are part of the search, so 'A' is not mistaken for a part of 'AA'. A chain found
    // again in another group is listed once.
    auto add = [](std::string *list, const std::string &name) {
        if (list->find("'" + name + "'") == std::string::npos)
            *list += (list->empty() ? "'" : ", '") + name + "'";
    };
    for (const ViewLevels *levels : {&view.abstraction, &view.illustrativeness})
        for (const ViewChainValue &c : levels->chains)
            if (std::find(chains.begin(), chains.end(), c.chain) == chains.end())
                add(&dropped, c.chain);
    for (const ViewChainScheme &c : view.colour.chains)
        if (std::find(chains.begin(), chains.end(), c.chain) == chains.end())
            add(&dropped, c.chain);
    // Looks at the two level groups but not at the schemes: a chain without a scheme of its own
    // takes the global one without being mentioned, as it does for a file that has no
    // colour_scheme.
    for (const std::string &name : chains)
        for (const ViewLevels *levels : {&view.abstraction, &view.illustrativeness})
            if (std::none_of(levels->chains.begin(), levels->chains.end(),
                             [&](const ViewChainValue &c) { return c.chain == name; }))
                add(&missing, name);
    if (dropped.empty() && missing.empty()) return;
    std::string line = "View " + path + " on " + structure + ":";
    if (!dropped.empty()) line += " dropped the settings of chains " + dropped + " (not in it)";
    if (!dropped.empty() && !missing.empty()) line += ";";
    if (!missing.empty()) line += " chains " + missing + " take the global levels";
    printf("%s\n", line.c_str());
}

void view_setup(const std::string &structure_path) {
    // An empty path means no structure file was given. The stem is then "mockup" and the file name
    // stays empty, which view_apply notices when it names the structure in its message.
    view_structure_name = structure_path.empty() ? "mockup" : view_stem(structure_path);
    view_structure_file = structure_path.substr(structure_path.find_last_of('/') + 1);
}

View view_capture() {
    View v = view_default();
    v.structure = view_structure_file;
    v.view_size[0] = std::clamp(tw, 1, VIEW_SIDE_MOST);
    v.view_size[1] = std::clamp(th, 1, VIEW_SIDE_MOST);
    FrameCamera camera = renderer_camera(); // The drag in progress included
    // The camera's matrix is 4 by 4 in column order, the view's 3 by 3 in row order: row 0, column
    // 2 moves from index 8 to index 2. view_apply does the reverse.
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++)
            v.rotation[3 * row + col] = camera.rotation[4 * col + row];
    v.translation[0] = camera.translation[0];
    v.translation[1] = camera.translation[1];
    // The base angle and the drag's share are saved as one sum. view_apply puts the sum into
    // Renderer_fovy and zeroes zoomFactor, so the drawn angle comes out the same.
    v.field_of_view = Renderer_fovy + zoomFactor;
    v.eye_distance = oglf_eye_scale;
    v.abstraction = view_capture_levels(struct_abs, prot->chain_abstraction);
    v.illustrativeness = view_capture_levels(local_illu, prot->chain_illustrativeness);
    v.depth_cueing = depth_cue;
    v.ambient_light = ambLight;
    v.perspective = zoomMode;
    v.show_ligands = show_ligands;
    v.show_ions = show_ions;
    v.show_waters = show_waters;
    v.ligand_abstraction = ligand_abs;
    v.colour = view_capture_schemes();
    return v;
}

// Returns 1 once the file is written, 0 otherwise; the outcome is printed here in both cases, so
// the callers can ignore the result.
int view_save() {
    std::string path, reason;
    if (!view_write(view_to_json(view_capture()), &path, &reason)) {
        fprintf(stderr, "View not saved as %s: %s\n", path.c_str(), reason.c_str());
        return 0;
    }
    printf("View saved as %s\n", path.c_str());
    return 1;
}

void view_apply(const View &view, const std::string &path) {
    std::vector<std::string> chains;
    for (int i = 0; i < prot->seqres_count; i++)
        chains.push_back(prot->seqres[i]->chainID);
    view_report_fit(view, path, chains,
                    view_structure_file.empty() ? view_structure_name : view_structure_file);
    view_apply_levels(view.abstraction, struct_abs, prot->chain_abstraction, struct_abs_change);
    view_apply_levels(view.illustrativeness, local_illu, prot->chain_illustrativeness, illu_change);
    view_apply_schemes(view.colour);
    show_ligands = view.show_ligands;
    show_ions = view.show_ions;
    show_waters = view.show_waters;
    ligand_abs = view.ligand_abstraction;
    // One call after the four ligand variables are set, so the callback sees them together.
    ligands_change(0);
    // The depth cueing first: the dolly zoom's share follows it in that mode.
    depth_cue = view.depth_cueing;
    depthcueing_change(0);
    ambLight = view.ambient_light;
    ambLight_change(0);
    zoomMode = view.perspective;
    zoomMode_change(0);
    if (vtrackball) {
        // k % 5 == 0 picks 0, 5, 10 and 15, the diagonal of the 4 by 4 matrix. The identity in
        // motion means no turn is pending; in rotation it supplies the fourth row and column,
        // which the loop below does not write.
        for (int k = 0; k < 16; k++)
            vtrackball->motion[k] = vtrackball->rotation[k] = k % 5 == 0 ? 1.0f : 0.0f;
        for (int row = 0; row < 3; row++)
            for (int col = 0; col < 3; col++)
                vtrackball->rotation[4 * col + row] = view.rotation[3 * row + col];
    }
    Renderer_xytranslation[0] = view.translation[0];
    Renderer_xytranslation[1] = view.translation[1];
    // The offset of a drag is cleared so that the view's translation stands alone and nothing is
    // added to it.
    Renderer_motionxytranslation[0] = Renderer_motionxytranslation[1] = 0;
    Renderer_fovy = view.field_of_view;
    zoomFactor = 0;
    oglf_eye_scale = view.eye_distance;
    // Skipped while the window has no width yet. It comes after the angle and the eye distance are
    // set.
    if (windowWidth > 0) oglf_trackball_reshape(windowWidth, windowHeight);
    // Comes last because view_apply_levels writes the sequences' table entries directly, after its
    // final callback.
    renderer_local_abstraction_changed();
}

// Keys other than v go on to the panel's keyboard function with its result. For v the return is 0
// even if the save failed, as view_save has already printed why.
int view_keyboard(unsigned char key, int x, int y) {
    if (key != VIEW_KEY_SAVE) return keyboard(key, x, y);
    view_save();
    return 0;
}

void view_save_press(int id) {
    (void)id;
    view_save();
}
