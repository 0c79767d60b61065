// The processor's text is the first "model name" line of the cpuinfo text;
// the system's text names the kernel and the machine.
#include "platform/SystemTexts.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SystemTextsTest, ProcessorFromCpuInfo)
{
    struct Case {
        const char* mText;
        const char* mName;
    };
    const Case cases[] = {
        {"processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Core(TM) i5 CPU @ 2.40GHz\n"
         "model name\t: second\n",
         "Intel(R) Core(TM) i5 CPU @ 2.40GHz"},
        {"model name:ARMv8 Processor\n", "ARMv8 Processor"},
        {"model name\t:\n", ""},
        {"processor\t: 0\nmodel\t\t: 85\n", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(SystemTexts::ProcessorFromCpuInfo(c.mText).c_str(), c.mName) << c.mText;
}

TEST(SystemTextsTest, OperatingSystemNamesTheKernel)
{
    const std::string text = SystemTexts::DescribeOperatingSystem().c_str();
    EXPECT_EQ(text.rfind("Linux ", 0), 0u) << text;
    EXPECT_LE(text.size(), 255u);
}

} // namespace
