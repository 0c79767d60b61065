// Message boxes without a display: the text reaches standard error and the
// call returns at once.
#include "platform/os/OsMessageBox.h"

#include "platform/os/OsTestSupport.h"

#include <gtest/gtest.h>

TEST(OsMessageBoxTest, HeadlessBoxWritesToStandardError)
{
    OsTest::Environment environment;
    // Both variables have to go, since a display named by either one is enough for HasDisplay.
    environment.Unset("DISPLAY");
    environment.Unset("WAYLAND_DISPLAY");
    EXPECT_FALSE(OS::HasDisplay());

    ::testing::internal::CaptureStderr();
    OS::ShowMessageBox("Quillory Games", "Please install Direct3D.\n", OS::eMessageBoxError);
    OS::ShowMessageBox(nullptr, nullptr, OS::eMessageBoxPlain);
    // The text's own newline is kept and another added, hence the blank line; a null title and
    // text count as empty, leaving ": ".
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Quillory Games: Please install Direct3D.\n\n: \n");

    environment.Set("WAYLAND_DISPLAY", "wayland-0");
    EXPECT_TRUE(OS::HasDisplay());
    // Set but empty, it must not hide the display DISPLAY names.
    environment.Set("WAYLAND_DISPLAY", "");
    environment.Set("DISPLAY", ":0");
    EXPECT_TRUE(OS::HasDisplay());
}
