/*
 * Builds one-line descriptions of the system and processor, cut to a fixed length, with an empty
 * string for a failed read.
 */
#include "platform/SystemTexts.h"

#include <sys/utsname.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

String SystemTexts::DescribeOperatingSystem()
{
    utsname name;
    if (uname(&name) != 0)
        return String();
    // "Linux 6.1.0-13-amd64 (#1 SMP ...), x86_64", at most 255 characters.
    std::string text = std::string(name.sysname) + " " + name.release + " (" + name.version + "), " + name.machine;
    if (text.size() > 255)
        text.resize(255);
    return String(text.c_str());
}

// The first "model name" line with a colon decides, even if its value is blank. From "model name :
// Foo 3" the part after the colon is " Foo 3", and skipping blanks leaves "Foo 3". Null counts as
// empty text.
String SystemTexts::ProcessorFromCpuInfo(const char* text)
{
    std::istringstream lines(text != nullptr ? text : "");
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("model name", 0) != 0)
            continue;
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string value = line.substr(colon + 1);
        const size_t first = value.find_first_not_of(" \t");
        value = first == std::string::npos ? std::string() : value.substr(first);
        if (value.size() > 512)
            value.resize(512);
        return String(value.c_str());
    }
    return String();
}

String SystemTexts::DescribeProcessor()
{
    std::ifstream file("/proc/cpuinfo");
    if (!file)
        return String();
    // Read as a stream to its end, since files under /proc report no useful size.
    std::ostringstream text;
    text << file.rdbuf();
    return ProcessorFromCpuInfo(text.str().c_str());
}
