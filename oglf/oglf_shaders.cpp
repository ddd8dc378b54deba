// oglf_shaders: shader file reading, loading and compiling.
// Files are read in binary mode and passed as one string, so carriage returns and any other
// bytes reach the driver as they are on disk. Nothing is released before a fatal exit.
#include "oglf/oglf_shaders.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "model/data_path.h"
#include "model/fatal.h"

char *oglf_readTextFile(FILE *fp) {
    fseek(fp, 0, SEEK_END);
    long length = ftell(fp);
    int tell_error = errno;
    rewind(fp);
    // A pipe or other stream without a length would otherwise be read into a block of -1 bytes.
    if (length < 0) {
        fprintf(stderr, "Cannot read shader file: %s\n", strerror(tell_error));
        fatal_exit(1);
    }
    char *text = (char *)fatal_calloc((size_t)length + 1, 1, "a shader file's text");
    long count = (long)fread(text, 1, (size_t)length, fp);
    if (count != length) {
        printf("Should have read %li characters, read %li characters\n", length, count);
        fatal_exit(1);
    }
    text[count] = 0;
    return text;
}

GLuint oglf_shader_load(const char *path, GLenum type) {
    GLuint shader = glCreateShader(type);
    DataPath file = data_path_find(path);
    FILE *fp = fopen(file.path.c_str(), "rb");
    if (!fp) {
        fprintf(stderr, "Cannot open shader file %s\n", file.path.c_str());
        if (file.missing) data_path_print_places(stderr, path);
        fatal_exit(1);
    }
    char *text = oglf_readTextFile(fp);
    fclose(fp);
    const GLchar *source = text;
    glShaderSource(shader, 1, &source, nullptr);
    free(text);
    return shader;
}

void oglf_shader_compile(GLuint shader) {
    glCompileShader(shader);
    // Stays 0 when the query itself fails (no such shader), which is a failure too.
    GLint status = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status) return;
    fprintf(stderr, "Compiling shader failed\n");
    char log[OGLF_SHADER_LOG_SIZE] = {0};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    fprintf(stderr, "%s\n", log);
    fatal_exit(1);
}
