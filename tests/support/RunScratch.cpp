// Linked into every unit-test executable: one scratch folder for the whole
// run, removed at its end, that holds the system's temporary folder
// (TMPDIR, where each test makes its own folders) and the caches the
// libraries under test keep for the user (Mesa's compiled shaders, the
// font lists), never the user's home. A death test's child, which ends
// without its fixture's clean-up (or, as a new process, makes its fixture
// anew), inherits the folder, so what it leaves goes with the run's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Names the run's folder to the processes the run starts.
constexpr const char* kOwner = "ENGINE_TEST_RUN_SCRATCH";

class RunScratch : public testing::Environment {
public:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        // A child of the run: the folder is the run's to remove.
        if (std::getenv(kOwner) != nullptr)
            return;
        std::string pattern = (fs::temp_directory_path() / "engine_run_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        mRoot = pattern;
        std::error_code error;
        fs::create_directory(mRoot + "/tmp", error);
        fs::create_directory(mRoot + "/cache", error);
        // As the system's own: cases that drop to an ordinary user pass
        // through the run's folder and make theirs in its temporary folder.
        fs::permissions(mRoot, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec, error);
        for (const char* shared : {"/tmp", "/cache"})
            fs::permissions(mRoot + shared, fs::perms::all | fs::perms::sticky_bit, error);
        Set(kOwner, mRoot);
        Set("TMPDIR", mRoot + "/tmp");
        Set("XDG_CACHE_HOME", mRoot + "/cache");
        Set("MESA_SHADER_CACHE_DIR", mRoot + "/cache");
    }
    void TearDown() override
    {
        for (const auto& [name, value] : mSaved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        mSaved.clear();
        if (mRoot.empty())
            return;
        Open(mRoot);
        std::error_code ignored;
        std::filesystem::remove_all(mRoot, ignored);
        mRoot.clear();
    }

private:
    // A test may have left a folder it took the permissions of.
    static void Open(const std::filesystem::path& folder)
    {
        namespace fs = std::filesystem;
        std::error_code ignored;
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
        for (fs::directory_iterator it(folder, ignored), end; !ignored && it != end; it.increment(ignored)) {
            if (it->is_directory(ignored) && !it->is_symlink(ignored))
                Open(it->path());
        }
    }
    void Set(const char* name, const std::string& value)
    {
        const char* old = std::getenv(name);
        mSaved.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
        setenv(name, value.c_str(), 1);
    }

    std::string mRoot;
    std::vector<std::pair<std::string, std::optional<std::string>>> mSaved;
};

const testing::Environment* const kRunScratch = testing::AddGlobalTestEnvironment(new RunScratch);

} // namespace
