// data_path: the look-up of run-time data files over the working directory, the executable's
// folder and its parent, the installed data folder and MOLVANE_DATA.
#include "model/data_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#ifndef MOLVANE_INSTALLED_DATA
#error "MOLVANE_INSTALLED_DATA (PREFIX/share/molvane) is set by CMakeLists.txt"
#endif

constexpr const char *DATA_PATH_ENV = "MOLVANE_DATA";

static std::string data_path_cwd() {
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string(".");
}

// The folder of the running executable with symbolic links resolved, so that a link to a build
// tree's binary finds that tree's data; empty when the system does not say.
static std::string data_path_exe_dir() {
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return "";
    std::string path(exe, (size_t)n);
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash > 0 ? slash : 1);
}

static std::string data_path_parent(const std::string &dir) {
    size_t slash = dir.rfind('/');
    if (slash == std::string::npos || dir == "/") return "";
    return dir.substr(0, slash > 0 ? slash : 1);
}

static const char *data_path_env() {
    const char *value = getenv(DATA_PATH_ENV);
    return value && *value ? value : nullptr;
}

std::vector<std::string> data_path_places() {
    std::vector<std::string> places;
    auto add = [&places](const std::string &dir) {
        if (dir.empty()) return;
        for (const std::string &p : places)
            if (p == dir) return;
        places.push_back(dir);
    };
    add(data_path_cwd());
    std::string exe_dir = data_path_exe_dir();
    add(exe_dir);
    add(data_path_parent(exe_dir));
    add(MOLVANE_INSTALLED_DATA);
    if (const char *env = data_path_env()) add(env);
    return places;
}

static bool data_path_exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

DataPath data_path_find(const std::string &relative) {
    if (relative.empty() || relative[0] == '/') return {relative, false};
    // The working directory first, by the path as given, so that messages read as before.
    if (data_path_exists(relative)) return {relative, false};
    std::vector<std::string> places = data_path_places();
    for (size_t i = 1; i < places.size(); i++) {
        std::string path = places[i] + (places[i].back() == '/' ? "" : "/") + relative;
        if (data_path_exists(path)) return {path, false};
    }
    return {relative, true};
}

void data_path_print_places(FILE *stream, const std::string &relative) {
    std::string line = "Looked for " + relative + " in: ";
    std::vector<std::string> places = data_path_places();
    for (size_t i = 0; i < places.size(); i++)
        line += (i ? ", " : "") + places[i];
    if (!data_path_env()) line += std::string(", ") + DATA_PATH_ENV + " (not set)";
    fprintf(stream, "%s\n", line.c_str());
}
