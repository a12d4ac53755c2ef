// Head tracking end to end: the real program with switch H and
// `headdev opentrack.so 0 0 0 0 0 0` listens for opentrack's datagrams on the
// loopback address, and the picture it draws turns with the pose sent.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "e2e_run.h"
#include "opentrack_datagram.h"

namespace kelvara::e2e {
namespace {

using testing_support::free_udp_port;
using testing_support::loopback;

// Sends one pose, again and again, until it is told to stop: the same pose each
// time, so the picture depends on the pose alone, not on when the datagrams
// arrive. The sender never binds the program's port itself (a probe that did
// could hold it at the moment the program binds, and the tracker would not
// open); datagrams sent before the program listens are simply lost.
class PoseSender {
public:
    PoseSender(int port, double yaw) {
        thread_ = std::thread([this, port, yaw] {
            const std::string bytes = testing_support::opentrack_datagram({0, 0, 0, yaw, 0, 0});
            int s = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in to = loopback(port);
            while (!stop_) {
                ::sendto(s, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            ::close(s);
        });
    }
    ~PoseSender() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class HeadTrackingTest : public E2eTest {
protected:
    // The demo world with the opentrack tracker, the head turned by `yaw`
    // degrees; a long wait lets the first datagrams arrive, then the shot.
    Outcome run_with_yaw(double yaw, const std::string& shot) {
        const int port = free_udp_port();
        write_file("kelvara.cfg", "headdev opentrack.so 0 0 0 0 0 0\n");
        write_file("look.txt", "wait 1\nwait 40000\nshot " + shot + "\n");
        set_shell_prefix("export KELVARA_OPENTRACK_PORT=" + std::to_string(port) + "; ");
        PoseSender sender(port, yaw);
        return kelvara({"--headless", "--log", "run-log.txt", "--script", "look.txt", "/H", "demo.wld"},
                       demo_dir());
    }
};

TEST_F(HeadTrackingTest, TheViewTurnsWithTheHeadThatOpentrackReports) {
    Outcome run = run_with_yaw(0, "ahead.png");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(file_text("run-log.txt").find("Init Head Device: opentrack.so\n"), std::string::npos);
    run = run_with_yaw(25, "turned.png");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_FALSE(same_pictures("ahead.png", "turned.png"));
    EXPECT_TRUE(picture_matches("head_tracking_ahead", "ahead.png"));
    EXPECT_TRUE(picture_matches("head_tracking_turned", "turned.png"));
}

TEST_F(HeadTrackingTest, WithoutSwitchHTheTrackerIsNotOpened) {
    write_file("kelvara.cfg", "headdev opentrack.so 0 0 0 0 0 0\n");
    write_file("look.txt", "wait 1\nshot plain.png\n");
    Outcome run = kelvara({"--headless", "--log", "run-log.txt", "--script", "look.txt", "demo.wld"}, demo_dir());
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(file_text("run-log.txt").find("No Head Device: opentrack.so, use= 0\n"), std::string::npos);
    write_file("kelvara.cfg", "");
    run = kelvara({"--headless", "--script", "look.txt", "demo.wld"}, demo_dir());
    // The same picture as a run with no headdev at all: frames from the keyboard camera.
    write_file("look2.txt", "wait 1\nshot bare.png\n");
    run = kelvara({"--headless", "--script", "look2.txt", "demo.wld"}, demo_dir());
    EXPECT_TRUE(same_pictures("plain.png", "bare.png"));
}

}  // namespace
}  // namespace kelvara::e2e
