// oglf_shaders: GLSL source files into shader objects.
// Reads one file as one zero-terminated text and hands it to the driver unchanged; compiles
// and ends the process on a compile error. Linking and uniforms belong to the renderer.
// GL entry points come through GLEW: call only after oglf_init.
#pragma once

#include <GL/glew.h>

#include <cstdio>

constexpr int OGLF_SHADER_LOG_SIZE = 1000; // Bytes of the compile log printed, with its zero

// The whole stream as a zero-terminated heap text the caller frees. A short read or a stream
// whose length cannot be found ends the process with status 1.
char *oglf_readTextFile(FILE *fp);
// A new shader object of this stage whose source is the file's text, not yet compiled. A
// relative path is run-time data, looked for as model/data_path.h says. A file that cannot be
// opened ends the process with status 1, after the places looked in when none held it.
GLuint oglf_shader_load(const char *path, GLenum type);
void oglf_shader_compile(GLuint shader); // Returns only if the shader compiled; else status 1
