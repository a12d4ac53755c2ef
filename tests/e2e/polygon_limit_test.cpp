// The polygon limit of an object list in the real program: a mesh of 3,000
// triangles, more than the default 800, loaded on the command line. By default
// the frame is cut off and the run says so once at exit, naming the
// --max-polygons value that draws it whole; that value, or "auto", draws it
// whole without a word. The count drawn is the one --bench prints.
#include "e2e_run.h"

#include <regex>

namespace kelvara::e2e {
namespace {

constexpr int COLUMNS = 50, ROWS = 30;
constexpr int MESH_TRIANGLES = 2 * COLUMNS * ROWS;  // 3,000

// A flat grid facing the default camera, two triangles per cell, wound
// counter-clockwise as seen from it (x to the right, y up).
std::string grid_plg() {
    std::ostringstream out;
    out << "grid " << (COLUMNS + 1) * (ROWS + 1) << " " << MESH_TRIANGLES << "\n";
    for (int r = 0; r <= ROWS; ++r)
        for (int c = 0; c <= COLUMNS; ++c) out << -1750 + 70 * c << " " << -1050 + 70 * r << " 0\n";
    const auto at = [](int c, int r) { return r * (COLUMNS + 1) + c; };
    for (int r = 0; r < ROWS; ++r)
        for (int c = 0; c < COLUMNS; ++c) {
            out << "0x0004 3 " << at(c, r) << " " << at(c + 1, r) << " " << at(c + 1, r + 1) << "\n";
            out << "0x0004 3 " << at(c, r) << " " << at(c + 1, r + 1) << " " << at(c, r + 1) << "\n";
        }
    return out.str();
}

class PolygonLimitTest : public E2eTest {
protected:
    void SetUp() override {
        E2eTest::SetUp();
        write_file("grid.plg", grid_plg());
    }
    Outcome two_frames(const std::vector<std::string>& options) const {
        std::vector<std::string> all = {"--headless", "--bench", "2"};
        all.insert(all.end(), options.begin(), options.end());
        all.push_back("grid.plg");
        return kelvara(all);
    }
    static long drawn_per_frame(const std::string& output) {
        std::smatch m;
        if (!std::regex_search(output, m, std::regex("([0-9]+) polygons drawn per frame"))) return -1;
        return std::stol(m[1]);
    }
    static const std::regex& notice() {
        static const std::regex re("kelvara: a frame could not draw ([0-9]+) of its polygons; "
                                   "--max-polygons ([0-9]+) would draw them all\n");
        return re;
    }
};

TEST_F(PolygonLimitTest, ACutOffFrameIsReportedOnceWithTheLimitThatDrawsItWhole) {
    const Outcome run = two_frames({});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(drawn_per_frame(run.output), 800);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.output, m, notice())) << run.output;
    EXPECT_EQ(std::stol(m[1]), MESH_TRIANGLES - 800);
    const std::string limit = m[2];
    EXPECT_GE(std::stol(limit), MESH_TRIANGLES);
    const std::string rest = m.suffix();
    EXPECT_FALSE(std::regex_search(rest, notice())) << "once, for the whole run";

    const Outcome whole = two_frames({"--max-polygons", limit});
    ASSERT_EQ(whole.status, 0) << whole.output;
    EXPECT_EQ(drawn_per_frame(whole.output), MESH_TRIANGLES);
    EXPECT_FALSE(std::regex_search(whole.output, notice())) << whole.output;
}

TEST_F(PolygonLimitTest, AutoSizesTheRendererFromTheLoadedWorld) {
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--max-polygons", "auto"}, std::vector<std::string>{"--max-polygons=auto"}}) {
        const Outcome run = two_frames(options);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(drawn_per_frame(run.output), MESH_TRIANGLES) << run.output;
        EXPECT_FALSE(std::regex_search(run.output, notice())) << run.output;
    }
}

TEST_F(PolygonLimitTest, AWorldThatFitsSaysNothing) {
    const Outcome run = kelvara({"--headless", "--frames", "2", "demo.wld"}, demo_dir());
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("could not draw"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace kelvara::e2e
