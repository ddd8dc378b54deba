// The window oglf_init opens, and the key handler slot.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GL/glut.h>

#include <string>

#include "gl_window.h"
#include "oglf/oglf.h"

TEST(Oglf, InitOpensTheConfiguredWindowAndReportsGlew) {
    const GlWindowStart &start = gl_window_start();
    EXPECT_GT(start.window, 0);
    EXPECT_EQ(start.window, glutGetWindow());
    EXPECT_EQ(start.out, std::string("Status: Using GLEW ") +
                             (const char *)glewGetString(GLEW_VERSION) + "\n");
    EXPECT_EQ(glutGet(GLUT_WINDOW_WIDTH), 800);
    EXPECT_EQ(glutGet(GLUT_WINDOW_HEIGHT), 600);
    EXPECT_EQ(glutGet(GLUT_WINDOW_DOUBLEBUFFER), 1);
    EXPECT_EQ(glutGet(GLUT_WINDOW_RGBA), 1);
    EXPECT_GT(glutGet(GLUT_WINDOW_DEPTH_SIZE), 0);
    EXPECT_EQ(gl_window_title(), "Tessaline");
    // GLEW has loaded the entry points the shader and buffer code calls.
    EXPECT_NE(glCreateShader, nullptr);
    EXPECT_NE(glGenFramebuffersEXT, nullptr);
    EXPECT_NE(glActiveTexture, nullptr);
}

TEST(Oglf, GlutTakesItsOwnOptionsOutOfTheArguments) {
    // Started with "-geometry 320x240 examples/1tii.pdb": the structure file is left behind.
    EXPECT_EQ(gl_window_start().argc_after, 2);
    EXPECT_EQ(gl_window_start().argv1_after, "examples/1tii.pdb");
}

namespace {
int handler_a(unsigned char, int, int) {
    return 0;
}
int handler_b(unsigned char, int, int) {
    return 1;
}
} // namespace

TEST(Oglf, KeyHandlerSlotHoldsTheLastHandlerRegistered) {
    EXPECT_EQ(oglf_keyboard_extra_ptr, nullptr) << "empty at start";
    oglf_keyboard_extra(handler_a);
    EXPECT_EQ(oglf_keyboard_extra_ptr, handler_a);
    oglf_keyboard_extra(handler_b);
    EXPECT_EQ(oglf_keyboard_extra_ptr, handler_b);
    oglf_keyboard_extra(nullptr);
    EXPECT_EQ(oglf_keyboard_extra_ptr, nullptr);
}
