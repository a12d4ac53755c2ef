// The opentrack driver (build/drivers/opentrack.so) as the head tracker:
// datagrams of six little-endian doubles sent to it on the loopback address
// turn the head and so the view drawn from the rig; anything else it receives
// changes nothing.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "app/shell_state.h"
#include "app/startup.h"
#include "devices/head_tracker.h"
#include "devices/timer.h"
#include "math/matrix.h"
#include "opentrack_datagram.h"
#include "render/view.h"
#include "reset_all.h"

namespace kelvara {
namespace {

constexpr Angle DEG = 65536;

using testing_support::free_udp_port;
using testing_support::loopback;
using testing_support::opentrack_datagram;

class OpentrackTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_all_modules();
        set_exit_routine_hook(register_exit_routine);
        port_ = free_udp_port();
        ::setenv("KELVARA_DRIVERS", KELVARA_BUILT_DRIVER_DIR, 1);
        ::setenv("KELVARA_OPENTRACK_PORT", std::to_string(port_).c_str(), 1);
        sender_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        create_viewer_rig();
    }
    void TearDown() override {
        run_exit_routines();  // the tracker's quit closes its socket
        ::close(sender_);
        ::unsetenv("KELVARA_DRIVERS");
        ::unsetenv("KELVARA_OPENTRACK_PORT");
        ::unsetenv("KELVARA_OPENTRACK_ADDRESS");
        reset_all_modules();
    }

    void send_bytes(const std::string& bytes) {
        sockaddr_in to = loopback(port_);
        ASSERT_EQ(::sendto(sender_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(bytes.size()));
        ::usleep(2000);  // loopback delivery is immediate, but give it a moment
    }
    void send_pose(double x, double y, double z, double yaw, double pitch, double roll) {
        send_bytes(opentrack_datagram({x, y, z, yaw, pitch, roll}));
    }
    static View drawn_view() {
        View drawn;
        view_from_rig(main_view, drawn);
        return drawn;
    }

    int port_ = 0;
    int sender_ = -1;
};

TEST_F(OpentrackTest, DatagramsTurnTheHeadAndTheView) {
    PointerDevice* tracker = open_head_tracker("opentrack.so", 0, 0, 0, 0, 0, 0);
    ASSERT_NE(tracker, nullptr);
    EXPECT_EQ(shell().head_device, tracker);
    const View ahead = drawn_view();
    send_pose(0, 0, 0, 30, 0, 0);  // yaw 30 degrees to the right
    update_head_tracker();
    Matrix expected;
    std_matrix(expected, 0, 30 * DEG, 0, 0, 0, 0);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(rig_head()->local[r][c], expected[r][c]);
    const View turned = drawn_view();
    // The view now looks 30 degrees to the right: its forward axis (the third
    // row of the world-to-camera rotation) leans toward +x.
    EXPECT_EQ(ahead.rotation[2][0], 0);
    EXPECT_NEAR(static_cast<double>(turned.rotation[2][0]) / FRACT29_ONE, 0.5, 1e-4);
    // Pitch up, roll and a lean: x, y, z in centimetres become millimetres.
    send_pose(2.5, -1, 4, 0, 10, -5);
    update_head_tracker();
    std_matrix(expected, -10 * DEG, 0, 5 * DEG, 25, -10, 40);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(rig_head()->local[r][c], expected[r][c]);
}

TEST_F(OpentrackTest, OnlyTheNewestDatagramSinceTheLastReadCounts) {
    ASSERT_NE(open_head_tracker("opentrack.so", 0, 0, 0, 0, 0, 0), nullptr);
    send_pose(0, 0, 0, 10, 0, 0);
    send_pose(0, 0, 0, 20, 0, 0);
    update_head_tracker();
    Angle rx, ry, rz;
    matrix_to_angles(rig_head()->local, rx, ry, rz);
    EXPECT_NEAR(ry, 20 * DEG, 16);
    // Nothing new: the read reports no new data and the head stays.
    shell().redraw_needed = 0;
    update_head_tracker();
    EXPECT_EQ(shell().redraw_needed, 0);
}

TEST_F(OpentrackTest, MalformedDatagramsChangeNothing) {
    ASSERT_NE(open_head_tracker("opentrack.so", 0, 0, 0, 0, 0, 0), nullptr);
    send_pose(1, 2, 3, 15, 0, 0);
    update_head_tracker();
    const Matrix before = rig_head()->local;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::string good = opentrack_datagram({0, 0, 0, 90, 0, 0});
    for (const std::string& bad : {good.substr(0, 40), good.substr(0, 47), good + "x", std::string(),
                                   opentrack_datagram({0, 0, 0, 90, 0, 0, 0}), opentrack_datagram({nan, 0, 0, 90, 0, 0}),
                                   opentrack_datagram({0, 0, 0, inf, 0, 0}), opentrack_datagram({0, 0, 0, 1e9, 0, 0}),
                                   opentrack_datagram({1e300, 0, 0, 90, 0, 0})}) {
        send_bytes(bad);
        shell().redraw_needed = 0;
        update_head_tracker();
        EXPECT_EQ(std::memcmp(&rig_head()->local, &before, sizeof(Matrix)), 0) << bad.size();
        EXPECT_EQ(shell().redraw_needed, 0) << bad.size();
    }
    // A good one after them is taken as usual.
    send_bytes(good);
    update_head_tracker();
    EXPECT_NE(std::memcmp(&rig_head()->local, &before, sizeof(Matrix)), 0);
}

TEST_F(OpentrackTest, ABadPortOrAddressOpensNothing) {
    for (const char* port : {"0", "65536", "42x", "-1"}) {
        ::setenv("KELVARA_OPENTRACK_PORT", port, 1);
        EXPECT_EQ(open_head_tracker("opentrack.so", 0, 0, 0, 0, 0, 0), nullptr) << port;
    }
    ::setenv("KELVARA_OPENTRACK_PORT", std::to_string(port_).c_str(), 1);
    ::setenv("KELVARA_OPENTRACK_ADDRESS", "localhost.example", 1);
    EXPECT_EQ(open_head_tracker("opentrack.so", 0, 0, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(shell().head_device, nullptr);
}

}  // namespace
}  // namespace kelvara
