// Names of files that the engine runs or mounts when the resource search
// finds them: scripts (".lua"), compiled scripts (".lenc", tried before every
// script name), launcher pages (".html", ".htm") and archives, whose contents
// join the search (".kxarch", ".zip"). Content that anyone on the network
// path could have chosen never takes such a name (the synchronised file
// systems over plain http, the launcher's downloads).
#pragma once

#include <cstddef>
#include <string_view>

inline bool IsRunnableName(std::string_view name)
{
    static constexpr std::string_view kEndings[] = {".lua", ".lenc", ".html", ".htm", ".kxarch", ".zip"};
    for (std::string_view ending : kEndings) {
        if (name.size() < ending.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < ending.size() && same; ++i) {
            char c = name[name.size() - ending.size() + i];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            same = c == ending[i];
        }
        if (same)
            return true;
    }
    return false;
}

// A URL of the secure scheme, in any letter case.
inline bool IsSecureUrl(std::string_view url)
{
    static constexpr std::string_view kScheme = "https://";
    if (url.size() < kScheme.size())
        return false;
    for (size_t i = 0; i < kScheme.size(); ++i) {
        char c = url[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != kScheme[i])
            return false;
    }
    return true;
}
