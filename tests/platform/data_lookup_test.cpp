// The order in which a named data file is looked for: where its format says
// (load path or as written), then beside the file that names it; and the
// innermost naming file wins when scopes nest.
#include "platform/data_lookup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>

#include "app/shell_state.h"

namespace kelvara {
namespace {

namespace fs = std::filesystem;

// One row of the lookup table. Paths are plain strings relative to the scratch directory, and
// expected is compared as text, so its separators and letter case matter even where the file on
// disk is spelled differently.
struct LookupCase {
    const char* label;
    std::vector<const char*> files;  // files that exist, relative to the scratch directory
    const char* prefix;              // the load path (KELVARA or loadpath); "" for none
    const char* naming;              // the file that names it; "" for none
    Lookup lookup;
    const char* name;
    const char* expected;            // the path chosen
    bool found;
};
// GoogleTest finds this by argument-dependent lookup and prints the label in place of the raw
// bytes of the row.
void PrintTo(const LookupCase& c, std::ostream* out) { *out << c.label; }

class DataLookupTest : public ::testing::TestWithParam<LookupCase> {
protected:
    void SetUp() override {
        // The process id keeps parallel test processes apart, and the counter separates cases
        // within one process.
        dir_ = fs::temp_directory_path() / ("kelvara-lookup-" + std::to_string(::getpid()) + "-" +
                                            std::to_string(counter_++));
        fs::create_directories(dir_);
        old_ = fs::current_path();
        // The rows use relative names, so the scratch directory has to be current before make() or
        // a lookup runs.
        fs::current_path(dir_);
        reset_shell_state();
        reset_data_lookup();
    }
    void TearDown() override {
        // Leave the scratch directory before deleting it, or the process would be left in a
        // working directory that no longer exists.
        fs::current_path(old_);
        fs::remove_all(dir_);
        reset_shell_state();
        reset_data_lookup();
    }
    static void make(const std::string& path) {
        fs::path p(path);
        // A bare name such as cube.plg has an empty parent path, so there is no directory to
        // create.
        if (p.has_parent_path()) fs::create_directories(p.parent_path());
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the lookup.
        std::ofstream(p) << "x";
    }
    fs::path dir_, old_;
    // Static because GoogleTest constructs a new fixture for each case; a plain member would
    // restart at 0.
    static inline int counter_ = 0;
};

TEST_P(DataLookupTest, ChoosesThePathInRuleOrder) {
    const LookupCase& c = GetParam();
    for (const char* f : c.files) make(f);
    shell().directory_prefix = c.prefix;
    bool found = false;
    std::string path;
    // The naming object lives only inside this branch, which lets the last check see that its
    // scope has ended.
    if (*c.naming) {
        NamingFile naming(c.naming);
        path = find_data_file(c.name, c.lookup, &found);
    } else {
        path = find_data_file(c.name, c.lookup, &found);
    }
    EXPECT_EQ(path, c.expected);
    EXPECT_EQ(found, c.found);
    EXPECT_TRUE(naming_directory().empty()) << "the scope ends with the naming file";
}

// In LoadPathBeforeBeside both lib/cube.plg and worlds/cube.plg exist, and prefix lib gives
// lib/cube.plg. With neither present, NotFoundNamesTheFirstPlace still expects that path, with
// found false.
const LookupCase CASES[] = {
    {"CurrentDirectoryFirst", {"cube.plg", "worlds/cube.plg"}, "", "worlds/room.wld",
     Lookup::THROUGH_LOAD_PATH, "cube.plg", "cube.plg", true},
    {"BesideTheNamingFile", {"worlds/cube.plg"}, "", "worlds/room.wld", Lookup::THROUGH_LOAD_PATH,
     "cube.plg", "worlds/cube.plg", true},
    {"LoadPathBeforeBeside", {"lib/cube.plg", "worlds/cube.plg"}, "lib", "worlds/room.wld",
     Lookup::THROUGH_LOAD_PATH, "cube.plg", "lib/cube.plg", true},
    {"BesideWhenTheLoadPathLacksIt", {"worlds/cube.plg"}, "lib", "worlds/room.wld",
     Lookup::THROUGH_LOAD_PATH, "cube.plg", "worlds/cube.plg", true},
    {"RelativeNameWithADirectoryBeside", {"worlds/parts/arm.plg"}, "", "worlds/room.wld",
     Lookup::THROUGH_LOAD_PATH, "parts\\arm.plg", "worlds/parts\\arm.plg", true},
    {"IncludeAsWrittenThenBeside", {"worlds/more.wld"}, "lib", "worlds/room.wld", Lookup::AS_WRITTEN,
     "more.wld", "worlds/more.wld", true},
    {"IncludeIgnoresTheLoadPath", {"lib/more.wld"}, "lib", "worlds/room.wld", Lookup::AS_WRITTEN,
     "more.wld", "more.wld", false},
    {"NotFoundNamesTheFirstPlace", {}, "lib", "worlds/room.wld", Lookup::THROUGH_LOAD_PATH, "cube.plg",
     "lib/cube.plg", false},
    {"NoNamingFileNoBeside", {"worlds/cube.plg"}, "", "", Lookup::THROUGH_LOAD_PATH, "cube.plg",
     "cube.plg", false},
    {"CaseOfTheNameIgnoredBeside", {"worlds/cube.plg"}, "", "worlds/room.wld", Lookup::THROUGH_LOAD_PATH,
     "CUBE.PLG", "worlds/CUBE.PLG", true},
};
// Labels become part of the test names, so they must be unique and use only letters and digits.
INSTANTIATE_TEST_SUITE_P(Rules, DataLookupTest, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<LookupCase>& info) { return info.param.label; });

TEST(DataLookupScopes, TheInnermostNamingFileIsSearchedAndEachScopeEnds) {
    reset_data_lookup();
    EXPECT_EQ(naming_place(), nullptr);
    {
        NamingFile outer("worlds/room.wld");
        set_naming_line(4);
        {
            NamingFile inner("worlds/sub/more.wld");
            EXPECT_EQ(naming_directory(), "worlds/sub");
            EXPECT_EQ(naming_place()->line, 0);
        }
        EXPECT_EQ(naming_directory(), "worlds");
        EXPECT_EQ(naming_place()->line, 4);
        EXPECT_EQ(naming_place()->path, "worlds/room.wld");
    }
    EXPECT_TRUE(naming_directory().empty());
    NamingFile here("room.wld");
    // A bare file name yields a dot, which stays distinct from the empty result when no file is
    // naming.
    EXPECT_EQ(naming_directory(), ".");
}

}  // namespace
}  // namespace kelvara
