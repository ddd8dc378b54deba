// Shader files read, handed to the driver and compiled in the real window's GL context.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <GL/glew.h>

#include <unistd.h>

#include <string>
#include <tuple>
#include <vector>

#include "oglf/oglf_shaders.h"
#include "support/test_support.h"

namespace {

// The source GL holds for a shader object.
std::string gl_source(GLuint shader) {
    // GL counts the terminating zero in this length and reports 0 for a shader without source; the
    // extra byte keeps the buffer from being empty.
    GLint length = 0;
    glGetShaderiv(shader, GL_SHADER_SOURCE_LENGTH, &length);
    std::vector<char> text(length + 1, 0);
    GLsizei got = 0;
    glGetShaderSource(shader, length + 1, &got, text.data());
    // The count written leaves out the terminator, so the string has exactly the source's length.
    return std::string(text.data(), got);
}

// The driver's own verdict and log for a source, compiled without the module.
struct Verdict {
    GLint status;
    std::string log;
};
// Log texts differ from driver to driver, so the tests take their expected output from here
// instead of spelling it out. A GL context must be current. The null length array tells GL that
// the source ends at its zero byte.
Verdict gl_compile(const std::string &source, GLenum type) {
    GLuint shader = glCreateShader(type);
    const char *text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    Verdict v = {0, ""};
    glGetShaderiv(shader, GL_COMPILE_STATUS, &v.status);
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::vector<char> log(length + 1, 0);
    glGetShaderInfoLog(shader, length + 1, nullptr, log.data());
    // Assigning from a char pointer stops at the first zero, which drops the spare bytes of the
    // buffer. An empty log gives an empty string.
    v.log = log.data();
    glDeleteShader(shader);
    return v;
}

const std::string CRLF_VERTEX = "#version 150 compatibility\r\n"
                                "// Window space position of the vertex\r\n"
                                "void main() {\r\n"
                                "    gl_Position = ftransform();\r\n"
                                "}\r\n";

// Tabs, a form feed, a lone carriage return, control and high bytes in a comment, no final
// newline.
const std::string ODD_FRAGMENT = "#version 150 compatibility\n"
                                 "/* caf\xc3\xa9 \x01\x7f\xff\xfe\x80 */\r"
                                 "void main()\t{\f\n"
                                 "\tgl_FragColor = vec4(1.0, 0.5, 0.25, 1.0);\r\n"
                                 "}";

const std::string BROKEN_FRAGMENT = "#version 150 compatibility\n"
                                    "void main() {\n"
                                    "    gl_FragColor = undeclared_colour;\n"
                                    "}\n";

} // namespace

TEST(OglfShaders, ReadTextFileReturnsEveryByteZeroTerminated) {
    // Zero is left out, since the text handed back is itself ended by a zero.
    std::string all_bytes;
    for (int b = 1; b < 256; b++)
        all_bytes += (char)b;
    for (const std::string &content :
         {std::string(), std::string("x"), CRLF_VERTEX, ODD_FRAGMENT, all_bytes}) {
        std::string path = support_write_file("read.glsl", content);
        FILE *fp = fopen(path.c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        char *text = oglf_readTextFile(fp);
        fclose(fp);
        ASSERT_NE(text, nullptr);
        // The length comes from the content and not from the text, so a stray zero inside the text
        // shows up as a difference instead of shortening the comparison.
        EXPECT_EQ(std::string(text, content.size()), content);
        EXPECT_EQ(text[content.size()], 0);
        // The caller owns the buffer and gives it back with free.
        free(text);
    }
}

TEST(OglfShaders, ShortReadEndsWithStatusOne) {
    // A stream open for writing only has a length but yields no bytes.
    std::string path = support_write_file("short.glsl", "hello");
    // Mode "a" keeps the five bytes of the file; "w" would empty it, and a length of 0 would agree
    // with 0 bytes read. Death tests match only what the child writes to stderr, so its stdout is
    // sent there first.
    EXPECT_EXIT(
        {
            support_stdout_to_stderr();
            oglf_readTextFile(fopen(path.c_str(), "a"));
        },
        testing::ExitedWithCode(1), "^Should have read 5 characters, read 0 characters\n$");
}

TEST(OglfShaders, StreamWithoutLengthEndsWithStatusOne) {
    // A pipe cannot seek, so its length cannot be found this way. The aborts end the child by a
    // signal and not with status 1, so a failed setup cannot pass for the expected exit.
    EXPECT_EXIT(
        {
            int fds[2];
            if (pipe(fds) != 0) abort();
            if (write(fds[1], "void main() {}\n", 15) != 15) abort();
            oglf_readTextFile(fdopen(fds[0], "rb"));
        },
        testing::ExitedWithCode(1), "^Cannot read shader file: Illegal seek\n$");
}

// The pattern spells out only the first place searched and lets [^\n]* stand for the rest of that
// line, which depends on the installation.
TEST(OglfShaders, MissingFileEndsWithStatusOne) {
    // A relative path is run-time data: the places looked in follow, the working directory
    // first.
    EXPECT_EXIT(oglf_shader_load("no/such/dir/sphere.vert", GL_VERTEX_SHADER),
                testing::ExitedWithCode(1),
                "^Cannot open shader file no/such/dir/sphere.vert\n"
                "Looked for no/such/dir/sphere.vert in: " +
                    std::filesystem::current_path().string() + ", [^\n]*\n$");
}

TEST(OglfShaders, LoadHandsTheFileToTheDriverByteForByte) {
    struct Case {
        const char *name;
        std::string content;
        GLenum type;
    } cases[] = {
        {"crlf.vert", CRLF_VERTEX, GL_VERTEX_SHADER},
        {"odd.frag", ODD_FRAGMENT, GL_FRAGMENT_SHADER},
        {"empty.geom", "", GL_GEOMETRY_SHADER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The temporary path string lives until the end of this full expression, so the pointer
        // stays valid throughout the call.
        GLuint shader = oglf_shader_load(support_write_file(c.name, c.content).c_str(), c.type);
        ASSERT_NE(shader, 0u);
        // Starting at -1 means that the GL_FALSE expected below has to come from GL.
        GLint type = 0, compiled = -1;
        glGetShaderiv(shader, GL_SHADER_TYPE, &type);
        EXPECT_EQ((GLenum)type, c.type);
        glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
        EXPECT_EQ(compiled, GL_FALSE) << "loading does not compile";
        EXPECT_EQ(gl_source(shader), c.content);
    }
}

TEST(OglfShaders, CompileReturnsWhenTheDriverAcceptsTheSource) {
    // Carriage returns and odd bytes in comments are the driver's business; it accepts these.
    for (const auto &[name, content, type] :
         {std::tuple<const char *, std::string, GLenum>{"ok.vert", CRLF_VERTEX, GL_VERTEX_SHADER},
          {"ok.frag", ODD_FRAGMENT, GL_FRAGMENT_SHADER}}) {
        SCOPED_TRACE(name);
        // The driver has to accept the source by itself first; after that, a failure below lies in
        // the loading or compiling and not in the test's source.
        ASSERT_EQ(gl_compile(content, type).status, GL_TRUE);
        GLuint shader = oglf_shader_load(support_write_file(name, content).c_str(), type);
        // A rejected source would end the whole test program with status 1, so coming back from
        // this call is part of the check.
        oglf_shader_compile(shader);
        GLint compiled = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
        EXPECT_EQ(compiled, GL_TRUE);
    }
}

TEST(OglfShaders, CompileErrorPrintsTheDriverLogAndEndsWithStatusOne) {
    Verdict v = gl_compile(BROKEN_FRAGMENT, GL_FRAGMENT_SHADER);
    ASSERT_EQ(v.status, GL_FALSE);
    // Makes sure the log really names the fault, so the exact match below is not made against an
    // empty or unrelated text.
    ASSERT_THAT(v.log, testing::HasSubstr("undeclared_colour"));
    std::string path = support_write_file("broken.frag", BROKEN_FRAGMENT);
    // Shader names belong to a GL context, so the child loads the file itself instead of using a
    // shader made by the parent.
    EXPECT_EXIT(oglf_shader_compile(oglf_shader_load(path.c_str(), GL_FRAGMENT_SHADER)),
                testing::ExitedWithCode(1),
                testing::Eq("Compiling shader failed\n" + v.log + "\n"));
}

TEST(OglfShaders, LongCompileLogIsCutToTheBuffer) {
    std::string source = "#version 150 compatibility\nvoid main() {\n";
    // Sixty undeclared names draw enough messages to overflow the log buffer.
    for (int i = 0; i < 60; i++)
        source += "    undeclared_" + std::to_string(i) + " = 1.0;\n";
    source += "}\n";
    Verdict v = gl_compile(source, GL_VERTEX_SHADER);
    ASSERT_EQ(v.status, GL_FALSE);
    // A log that fitted the buffer would be printed whole, and the cut would go untested.
    ASSERT_GT(v.log.size(), (size_t)OGLF_SHADER_LOG_SIZE) << "the driver's log is long enough";
    std::string path = support_write_file("long.vert", source);
    // One byte of the buffer goes to the terminating zero, so OGLF_SHADER_LOG_SIZE - 1 characters
    // of the log remain, followed by the usual line end.
    EXPECT_EXIT(oglf_shader_compile(oglf_shader_load(path.c_str(), GL_VERTEX_SHADER)),
                testing::ExitedWithCode(1),
                testing::Eq("Compiling shader failed\n" +
                            v.log.substr(0, OGLF_SHADER_LOG_SIZE - 1) + "\n"));
}

// An empty file loads without complaint; it is the compile step that ends the program, with the
// driver's own log.
TEST(OglfShaders, EmptyFileFailsToCompileWithTheDriverMessage) {
    Verdict v = gl_compile("", GL_VERTEX_SHADER);
    ASSERT_EQ(v.status, GL_FALSE);
    std::string path = support_write_file("empty.vert", "");
    EXPECT_EXIT(oglf_shader_compile(oglf_shader_load(path.c_str(), GL_VERTEX_SHADER)),
                testing::ExitedWithCode(1),
                testing::Eq("Compiling shader failed\n" + v.log + "\n"));
}
