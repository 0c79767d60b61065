// Test support: writes a fuzz seed (a kind byte, then bytes) into the folder
// that RESOURCE_SEED_FOLDER names, for the seed writers run with
// --gtest_also_run_disabled_tests.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

inline bool WriteResourceSeed(const std::string& name, uint8_t kind, const std::vector<uint8_t>& bytes)
{
    const char* folder = std::getenv("RESOURCE_SEED_FOLDER");
    if (folder == nullptr)
        return false;
    std::ofstream out(std::string(folder) + "/" + name, std::ios::binary);
    out.put(static_cast<char>(kind));
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return out.good();
}
