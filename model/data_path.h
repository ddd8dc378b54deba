// data_path: where the viewer's run-time data (glsl/, data/, colors/) is found.
// A relative data path is looked for in these places, in this order, and the first that holds
// it wins: the working directory (so a start in the repository root reads that tree's files),
// the executable's folder, that folder's parent (build/molvane in a source tree), the installed
// folder PREFIX/share/molvane compiled in, then the folder named by MOLVANE_DATA. An absolute
// path is taken as it is. Nothing is opened here and nothing ends the process: the readers
// print their own messages and add the line of places when no place holds the file.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct DataPath {
    std::string path; // What to open: as given when the working directory or no place holds it
    bool missing;     // Relative, and no place holds it
};

DataPath data_path_find(const std::string &relative); // The file in the first place holding it
std::vector<std::string> data_path_places();          // The folders looked in, in order, once each
// "Looked for <relative> in: <places>", one line on stream
void data_path_print_places(FILE *stream, const std::string &relative);
