// The examples of the documents (docs/examples) run in the real program: each
// script on the demo world, and the worked world example from its own
// directory, where its configuration file is read and every file it names is
// found and every line understood.
#include <filesystem>
#include <ostream>

#include "e2e_run.h"

namespace kelvara::e2e {
namespace {

namespace fs = std::filesystem;

const fs::path EXAMPLES = fs::path(KELVARA_SOURCE_DIR) / "docs" / "examples";

class DocsScript : public E2eTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(DocsScript, RunsOnTheDemoWorld) {
    Outcome run = kelvara({"--headless", "--script", (EXAMPLES / GetParam()).string(), "demo.wld"}, demo_dir());
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("Not found"), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Examples, DocsScript,
                         ::testing::Values("fly.txt", "flight.txt", "prompts.txt", "second.txt", "quit.txt"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

class DocsWorld : public E2eTest {};

TEST_F(DocsWorld, TheWorkedExampleReadsWithoutANotice) {
    for (const auto& entry : fs::directory_iterator(EXAMPLES / "world"))
        fs::copy_file(entry.path(), dir() / entry.path().filename());
    Outcome run = kelvara({"--headless", "--frames", "2", "--log", "stdout", "--screenshot", "shot.png"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("Note --"), std::string::npos) << "kelvara.cfg is read\n" << run.output;
    EXPECT_EQ(run.output.find("not found"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("unknown"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("not understood"), std::string::npos) << run.output;
    EXPECT_TRUE(fs::exists(path("shot.png")));
}

}  // namespace
}  // namespace kelvara::e2e
