// oglf_init when GLEW cannot start. A program of its own: the other GL tests open their window
// before the first test, and GLUT can be initialised only once per process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "oglf/oglf.h"
#include "support/test_support.h"

TEST(Oglf, GlewFailureEndsWithStatusOneAndItsErrorLine) {
    // Held until the child has opened its window: the shared display cannot reset meanwhile.
    Display *dpy = support_hold_display();
    ASSERT_NE(dpy, nullptr) << "the GL tests need an X display";
    const char *vendor = glXGetClientString(dpy, GLX_VENDOR);
    bool mesa = vendor && strstr(vendor, "Mesa");
    if (!mesa) {
        support_release_display(dpy);
        GTEST_SKIP() << "only Mesa can be asked for an OpenGL 1.0 context";
    }
    // GLEW refuses an OpenGL 1.0 context, which Mesa makes on request.
    std::string want = std::string("Error: ") +
                       (const char *)glewGetErrorString(GLEW_ERROR_GL_VERSION_10_ONLY) + "\n";
    static char arg0[] = "oglf_glew_tests";
    static char *argv[] = {arg0, nullptr};
    EXPECT_EXIT(
        {
            support_stdout_to_stderr();
            setenv("MESA_GL_VERSION_OVERRIDE", "1.0", 1);
            oglf_init(1, argv, 0);
        },
        testing::ExitedWithCode(1), testing::Eq(want));
    support_release_display(dpy);
}
