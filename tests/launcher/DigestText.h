// The MD5 of bytes as the engine writes it: 32 lower-case hex digits.
#pragma once

#include "core/MD5.h"

#include <string>

inline std::string Md5Text(const std::string& bytes)
{
    uint8_t digest[MD5::kDigestSize];
    MD5::Digest(bytes.data(), bytes.size(), digest);
    char text[33];
    MD5::ToHexString(digest, text, sizeof(text));
    return text;
}
