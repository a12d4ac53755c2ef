// The program in a real window on an X display: it opens, shows frames, and
// ends through the normal exit path on Q, on Escape and on the window's close
// button. The close button is what a window manager sends: a WM_DELETE_WINDOW
// message to the window. A real click, made with xdotool on the X server,
// selects the object under it. Skipped when there is no display.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
        display_ = XOpenDisplay(nullptr);
        // A window listed on the shared display may close before it is asked about.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        if (!display_) GTEST_SKIP() << "the display does not open";
        dir_ = fs::temp_directory_path() / ("kelvara-window-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        std::ofstream(dir_ / "tri.plg") << "tri 3 1\n-500 -500 0\n500 -500 0\n0 500 0\n0x0F 3 0 1 2\n";
    }
    void TearDown() override {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (display_) XCloseDisplay(display_);
        std::error_code error;
        fs::remove_all(dir_, error);
    }

    void start(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv_text = {KELVARA_BINARY};
        argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : argv_text) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        std::string log = (dir_ / "run.log").string();
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        fs::path old = fs::current_path();
        fs::current_path(dir_);
        ASSERT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
        fs::current_path(old);
        posix_spawn_file_actions_destroy(&actions);
    }

    // The exit status, or -1 when the program did not end within the time.
    int wait_for_exit(std::chrono::seconds limit) {
        auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }

    // The process that owns a window, from the _NET_WM_PID property its toolkit
    // sets; 0 when it has none.
    long window_pid(Window window) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        long pid = 0;
        if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_PID", False), 0, 1, False,
                               XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
            data) {
            if (type == XA_CARDINAL && format == 32 && count == 1) pid = *reinterpret_cast<long*>(data);
            XFree(data);
        }
        return pid;
    }

    // The mapped top-level window of that title that the started program owns.
    // Tests run side by side on one display, so the title alone is not enough.
    Window find_window(const char* title, std::chrono::seconds limit) {
        auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            Window root_return, parent, *children = nullptr;
            unsigned count = 0;
            Window found = 0;
            if (XQueryTree(display_, DefaultRootWindow(display_), &root_return, &parent, &children, &count)) {
                for (unsigned i = 0; i < count && !found; ++i) {
                    char* name = nullptr;
                    XWindowAttributes attributes;
                    if (XFetchName(display_, children[i], &name) && name) {
                        if (std::strcmp(name, title) == 0 && window_pid(children[i]) == pid_ &&
                            XGetWindowAttributes(display_, children[i], &attributes) &&
                            attributes.map_state == IsViewable)
                            found = children[i];
                        XFree(name);
                    }
                }
                if (children) XFree(children);
            }
            if (found) return found;
            std::this_thread::sleep_for(50ms);
        }
        return 0;
    }

    void press_close_button(Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window, False, NoEventMask, &event);
        XFlush(display_);
    }

    // The window's picture as the X server holds it.
    std::vector<uint32_t> grab(Window window) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display_, window, &attributes)) return {};
        XImage* image = XGetImage(display_, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
        if (!image) return {};
        std::vector<uint32_t> pixels;
        for (int y = 0; y < attributes.height; ++y)
            for (int x = 0; x < attributes.width; ++x) pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)));
        XDestroyImage(image);
        return pixels;
    }
    // Grabs the window every `step` until `done(picture)` holds or 20 s pass,
    // and gives the last picture grabbed: on a busy machine frames come slowly.
    template <class Done>
    std::vector<uint32_t> grab_until(Window window, std::chrono::milliseconds step, Done done) {
        std::vector<uint32_t> picture;
        for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
            std::this_thread::sleep_for(step);
            picture = grab(window);
            if (done(picture)) break;
        }
        return picture;
    }

    std::string log() const {
        std::ifstream in(dir_ / "run.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    Display* display_ = nullptr;
    fs::path dir_;
    pid_t pid_ = -1;
};

TEST_F(WindowTest, QuitKeysEndTheProgramNormally) {
    for (const char* keys : {"q y", "Escape y", "Q n Escape Y"}) {
        start({"--keys", keys, "tri.plg"});
        EXPECT_EQ(wait_for_exit(60s), 0) << keys << "\n" << log();
        EXPECT_NE(log().find("Kelvara"), std::string::npos) << "the exit cleanup ran";
    }
}

TEST_F(WindowTest, TheCloseButtonEndsTheProgramNormally) {
    start({"tri.plg"});
    Window window = find_window("Kelvara", 30s);
    ASSERT_NE(window, 0u) << "no window appeared\n" << log();
    std::this_thread::sleep_for(300ms);  // a few frames
    EXPECT_EQ(wait_for_exit(0s), -1) << "still running before the close button";
    press_close_button(window);
    EXPECT_EQ(wait_for_exit(30s), 0) << log();
    EXPECT_NE(log().find("Kelvara " KELVARA_VERSION), std::string::npos) << log();
}

// A larger driver's window opens at a whole multiple of its width in the 4:3
// shape, and the page is scaled by the nearest pixel: the window holds no
// colour that blending neighbours would make, only the palette's few.
TEST_F(WindowTest, ALargerScreenIsShownWithoutBlur) {
    start({"--resolution", "640x400", "tri.plg"});
    Window window = find_window("Kelvara", 30s);
    ASSERT_NE(window, 0u) << "no window appeared\n" << log();
    std::this_thread::sleep_for(500ms);  // a few frames, as the other window tests wait
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(display_, window, &attributes));
    EXPECT_EQ(attributes.width % 640, 0) << attributes.width;
    EXPECT_EQ(attributes.height, attributes.width * 3 / 4);
    // Something is drawn: not every pixel alike.
    std::vector<uint32_t> picture = grab_until(window, 200ms, [](const std::vector<uint32_t>& p) {
        return std::count(p.begin(), p.end(), p.empty() ? 0u : p[0]) != static_cast<long>(p.size());
    });
    std::sort(picture.begin(), picture.end());
    picture.erase(std::unique(picture.begin(), picture.end()), picture.end());
    EXPECT_GT(picture.size(), 2u);
    EXPECT_LT(picture.size(), 24u) << "blended colours in the window";
    press_close_button(window);
    EXPECT_EQ(wait_for_exit(30s), 0) << log();
}

TEST_F(WindowTest, AnAnimatedWorldKeepsDrawingAndAnswersTheCloseButton) {
    std::ofstream(dir_ / "spin.wld") << "object turner=tri 1,1,1 0,0,0 0,0,0\n"
                                        "task sculspin 1 turner;0,5,0\n";
    start({"spin.wld"});
    Window window = find_window("Kelvara", 30s);
    ASSERT_NE(window, 0u) << "no window appeared\n" << log();
    std::this_thread::sleep_for(500ms);
    std::vector<uint32_t> first = grab(window);
    ASSERT_FALSE(first.empty());
    const std::vector<uint32_t> second =
        grab_until(window, 100ms, [&](const std::vector<uint32_t>& p) { return p != first; });
    EXPECT_NE(first, second) << "the picture in the window did not change";
    press_close_button(window);
    EXPECT_EQ(wait_for_exit(30s), 0) << log();
}

// An X server of the test's own, so that the pointer it moves and the windows
// it looks at are not shared with the tests that run beside it. Xvfb picks a
// free display number itself and writes it to a pipe once it accepts clients
// (-displayfd): a number chosen here could be taken by another test's server
// started at the same moment, and the two tests would then share one server.
// DISPLAY names it while it lives.
class PrivateDisplay {
public:
    PrivateDisplay() {
        if (const char* d = std::getenv("DISPLAY")) old_display_ = d;
        int fds[2];
        if (::pipe(fds) != 0) return;
        constexpr int NUMBER_FD = 3;  // the server's end of the pipe
        std::string arg0 = "Xvfb", screen = "1280x1024x24", fd = std::to_string(NUMBER_FD);
        std::vector<char*> argv = {arg0.data(), const_cast<char*>("-displayfd"), fd.data(),
                                   const_cast<char*>("-screen"), const_cast<char*>("0"), screen.data(),
                                   const_cast<char*>("-nolisten"), const_cast<char*>("tcp"), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, fds[1], NUMBER_FD);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (spawned != 0) {
            pid_ = -1;
            ::close(fds[0]);
            return;
        }
        // The number, ended by a newline; an empty read means the server ended.
        std::string number;
        for (auto until = std::chrono::steady_clock::now() + 20s;
             std::chrono::steady_clock::now() < until && number.find('\n') == std::string::npos;) {
            pollfd ready{fds[0], POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0) continue;
            char text[16];
            const ssize_t n = ::read(fds[0], text, sizeof text);
            if (n <= 0) break;
            number.append(text, static_cast<std::size_t>(n));
        }
        ::close(fds[0]);
        const std::size_t end = number.find('\n');
        if (end != std::string::npos && end > 0) {
            name_ = ":" + number.substr(0, end);
            display = XOpenDisplay(name_.c_str());
        }
        if (display) ::setenv("DISPLAY", name_.c_str(), 1);
        else stop();
    }
    ~PrivateDisplay() {
        if (display) XCloseDisplay(display);
        stop();
        if (old_display_.empty()) ::unsetenv("DISPLAY");
        else ::setenv("DISPLAY", old_display_.c_str(), 1);
    }
    Display* display = nullptr;

private:
    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    std::string old_display_, name_;
    pid_t pid_ = -1;
};

// A private X server that the fixture's calls look at while it lives.
struct OwnDisplay {
    explicit OwnDisplay(Display*& fixture_display) : slot(fixture_display), saved(fixture_display) {
        if (server.display) slot = server.display;
    }
    ~OwnDisplay() { slot = saved; }
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;
    PrivateDisplay server;
    Display*& slot;
    Display* saved;
};

// The host's pointer moved over the window (as a person, or xdotool, moves it)
// moves the program's own pointer cursor to the screen pixel under it.
TEST_F(WindowTest, MovingTheMouseMovesThePointerCursor) {
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "no Xvfb";
    OwnDisplay own(display_);  // the pointer it moves is not shared with the tests beside it
    ASSERT_NE(own.server.display, nullptr) << "no display of its own";
    start({"tri.plg"});
    Window window = find_window("Kelvara", 30s);
    ASSERT_NE(window, 0u) << "no window appeared\n" << log();
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(display_, window, &attributes));
    // The window's 4:3 picture area, as the program letterboxes it.
    int w = attributes.width, h = attributes.width * 3 / 4;
    if (h > attributes.height) {
        h = attributes.height;
        w = attributes.height * 4 / 3;
    }
    const int left = (attributes.width - w) / 2, top = (attributes.height - h) / 2;
    auto window_x = [&](int x) { return left + (2 * x + 1) * w / 640; };
    auto window_y = [&](int y) { return top + (2 * y + 1) * h / 400; };
    // The cursor's tip is black, on the sky there.
    auto tip_drawn_at = [&](const std::vector<uint32_t>& picture, int x, int y) {
        const std::size_t i = static_cast<std::size_t>(window_y(y)) * attributes.width + window_x(x);
        return i < picture.size() && (picture[i] & 0xFFFFFF) == 0;
    };
    std::vector<uint32_t> picture;
    bool moved = false;
    for (auto until = std::chrono::steady_clock::now() + 20s; !moved && std::chrono::steady_clock::now() < until;) {
        XWarpPointer(display_, None, window, 0, 0, 0, 0, window_x(40), window_y(30));
        XFlush(display_);
        std::this_thread::sleep_for(200ms);
        picture = grab(window);
        moved = tip_drawn_at(picture, 40, 30);
    }
    EXPECT_TRUE(moved) << "no cursor at (40, 30)\n" << log();
    XWarpPointer(display_, None, window, 0, 0, 0, 0, window_x(60), window_y(20));
    XFlush(display_);
    const auto followed_to = [&](const std::vector<uint32_t>& p) {
        return tip_drawn_at(p, 60, 20) && !tip_drawn_at(p, 40, 30);
    };
    const bool followed = followed_to(grab_until(window, 100ms, followed_to));
    EXPECT_TRUE(followed) << "the cursor did not follow to (60, 20)\n" << log();
    press_close_button(window);
    EXPECT_EQ(wait_for_exit(30s), 0) << log();
}

// The pixels of one colour in a grabbed picture.
long count_pixels(const std::vector<uint32_t>& pixels, uint32_t colour) {
    long n = 0;
    for (uint32_t p : pixels) n += (p & 0xFFFFFF) == colour;
    return n;
}

TEST_F(WindowTest, ARealClickSelectsTheObjectUnderThePointer) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xdotool";
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "no Xvfb";
    OwnDisplay own(display_);
    ASSERT_NE(own.server.display, nullptr) << "no display of its own";

    // A red triangle in the middle of the picture; selected, it is outlined in white.
    std::ofstream(dir_ / "red.plg") << "red 3 1\n-500 -500 0\n500 -500 0\n0 500 0\n0x04 3 0 1 2\n";
    start({"red.plg"});
    Window window = find_window("Kelvara", 30s);
    ASSERT_NE(window, 0u) << "no window appeared\n" << log();
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(display_, window, &attributes));
    // The middle of the window is the middle of the screen, whatever the letterbox.
    const std::string move = "xdotool mousemove --window " + std::to_string(window) + " " +
                             std::to_string(attributes.width / 2) + " " + std::to_string(attributes.height / 2);
    ASSERT_EQ(std::system(move.c_str()), 0);
    std::this_thread::sleep_for(500ms);
    const std::vector<uint32_t> before = grab(window);
    ASSERT_FALSE(before.empty());
    const long white_before = count_pixels(before, 0xFFFFFF);

    // A quick click: the press and the release reach the program together.
    ASSERT_EQ(std::system((move + " click 1").c_str()), 0);
    const long white_after = count_pixels(grab_until(window, 100ms,
                                                     [&](const std::vector<uint32_t>& p) {
                                                         return count_pixels(p, 0xFFFFFF) >= white_before + 100;
                                                     }),
                                          0xFFFFFF);
    EXPECT_GE(white_after, white_before + 100) << "the triangle was not highlighted\n" << log();
    press_close_button(window);
    EXPECT_EQ(wait_for_exit(30s), 0) << log();
}

// With switch G the host mouse is the virtual glove's hand: a held left button
// makes a fist, which poses the hand figure and names the gesture on the
// status line; moving the mouse moves the hand.
TEST_F(WindowTest, WithTheGloveSwitchTheHostMouseDrivesTheVirtualGlove) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xdotool";
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "no Xvfb";
    OwnDisplay own(display_);
    ASSERT_NE(own.server.display, nullptr) << "no display of its own";
    for (const auto& entry : fs::directory_iterator(fs::path(KELVARA_SOURCE_DIR) / "data/hand"))
        fs::copy_file(entry.path(), dir_ / entry.path().filename(), fs::copy_options::overwrite_existing);

    start({"/G", "tri.plg"});
    Window window = find_window("Kelvara", 30s);
    ASSERT_NE(window, 0u) << "no window appeared\n" << log();
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(display_, window, &attributes));
    auto move_to = [&](int x, int y) {
        return "xdotool mousemove --window " + std::to_string(window) + " " + std::to_string(x) + " " +
               std::to_string(y);
    };
    auto changes = [&](const std::vector<uint32_t>& before) {
        const auto differs = [&](const std::vector<uint32_t>& p) { return !p.empty() && p != before; };
        return differs(grab_until(window, 100ms, differs));
    };
    // The picture once two grabs half a second apart agree.
    auto settled = [&] {
        std::vector<uint32_t> last = grab(window);
        for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
            std::this_thread::sleep_for(500ms);
            std::vector<uint32_t> now = grab(window);
            if (!now.empty() && now == last) return now;
            last = std::move(now);
        }
        return std::vector<uint32_t>{};
    };
    const std::string middle = move_to(attributes.width / 2, attributes.height / 2);
    ASSERT_EQ(std::system(middle.c_str()), 0);
    const std::vector<uint32_t> flat = settled();
    ASSERT_FALSE(flat.empty()) << "the picture never stood still\n" << log();

    ASSERT_EQ(std::system((middle + " mousedown 1").c_str()), 0);
    EXPECT_TRUE(changes(flat)) << "the fist did not show\n" << log();
    const std::vector<uint32_t> fist = settled();
    ASSERT_EQ(std::system((move_to(attributes.width / 8, attributes.height / 2) + " mouseup 1").c_str()), 0);
    EXPECT_TRUE(changes(fist)) << "the fist did not open\n" << log();
    // Opening alone would change the picture too: the open hand stands elsewhere now.
    EXPECT_NE(settled(), flat) << "the hand did not move\n" << log();

    press_close_button(window);
    EXPECT_EQ(wait_for_exit(30s), 0) << log();
}

}  // namespace

namespace {

// A window's rectangle on the root window.
struct ScreenRect {
    int x = 0, y = 0, w = 0, h = 0;
};

ScreenRect root_rect(Display* display, Window window) {
    XWindowAttributes attributes;
    ScreenRect r;
    if (!XGetWindowAttributes(display, window, &attributes)) return r;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &r.x, &r.y, &child);
    r.w = attributes.width;
    r.h = attributes.height;
    return r;
}

TEST_F(WindowTest, TheSecondDisplaysWindowOpensBesideTheFirst) {
    start({"-W", "tri.plg"});
    const Window first = find_window("Kelvara", 20s);
    const Window second = find_window("Kelvara - second display", 20s);
    ASSERT_NE(first, 0u) << log();
    ASSERT_NE(second, 0u) << log();
    const ScreenRect a = root_rect(display_, first), b = root_rect(display_, second);
    const bool apart = a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y;
    EXPECT_TRUE(apart) << "first at " << a.x << "," << a.y << " " << a.w << "x" << a.h << "; second at " << b.x
                       << "," << b.y << " " << b.w << "x" << b.h;
    press_close_button(first);
    EXPECT_EQ(wait_for_exit(20s), 0) << log();
}

}  // namespace
