// The benchmark's mesh world drawn by OpenGL, for comparing Kelvara's renderer
// with Mesa's llvmpipe at the same size. Not part of the build (the project does
// not use OpenGL); build and run it by hand:
//
//   build/kelvara_bench --write-world /tmp/spheres --shape spheres --polygons 93000
//   g++ -O2 -std=c++20 bench/llvmpipe/scene.cpp -o /tmp/scene $(pkg-config --cflags --libs sdl2) -lGL
//   Xvfb :77 -screen 0 1400x1000x24 & DISPLAY=:77 LIBGL_ALWAYS_SOFTWARE=1 /tmp/scene /tmp/spheres 1280 800
//
// It reads the world file's `start` line and `object` lines (name, scale, position)
// and the sphere PLG files, and draws the same triangles from the same eye with the
// same field of view: flat colours lit once (the scene does not move), back faces
// culled, a depth buffer instead of sorting. It prints the median and fastest
// frame time of 200 frames, each ended by glFinish, with the triangles sent from
// client arrays and from a display list.
#include <SDL2/SDL.h>
#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using V3 = std::array<double, 3>;

struct Mesh {
    std::vector<V3> vertices;
    std::vector<std::array<int, 3>> triangles;
};

Mesh read_plg(const std::string& path) {
    std::ifstream in(path);
    Mesh m;
    std::string line;
    auto next = [&]() {
        while (std::getline(in, line)) {
            if (auto c = line.find('#'); c != std::string::npos) line.resize(c);
            if (line.find_first_not_of(" \t\r") != std::string::npos) return true;
        }
        return false;
    };
    if (!next()) return m;
    std::istringstream header(line);
    std::string name;
    int nv = 0, np = 0;
    header >> name >> nv >> np;
    for (int i = 0; i < nv && next(); ++i) {
        std::istringstream v(line);
        V3 p;
        v >> p[0] >> p[1] >> p[2];
        m.vertices.push_back(p);
    }
    for (int i = 0; i < np && next(); ++i) {
        std::istringstream p(line);
        std::string colour;
        int n = 0;
        p >> colour >> n;
        std::vector<int> c(n);
        for (int& k : c) p >> k;
        for (int k = 1; k + 1 < n; ++k) m.triangles.push_back({c[0], c[k], c[k + 1]});
    }
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: scene WORLD_DIR WIDTH HEIGHT\n");
        return 2;
    }
    const std::string dir = argv[1];
    const int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
    std::ifstream world(dir + "/world.wld");
    std::string line;
    V3 eye{0, 0, -8000};
    double zoom = 4;
    std::vector<float> data;  // x, y, z, r, g, b per corner
    std::map<std::string, Mesh> meshes;
    const V3 light{3000, 12000, -7000};
    long triangles = 0;
    while (std::getline(world, line)) {
        std::istringstream s(line);
        std::string word;
        s >> word;
        char comma;
        if (word == "start") {
            s >> eye[0] >> comma >> eye[1] >> comma >> eye[2];
            double pan, tilt, roll;
            s >> pan >> comma >> tilt >> comma >> roll >> zoom;
        } else if (word == "object") {
            std::string name;
            V3 scale, rot, pos;
            s >> name >> scale[0] >> comma >> scale[1] >> comma >> scale[2] >> rot[0] >> comma >> rot[1] >> comma >>
                rot[2] >> pos[0] >> comma >> pos[1] >> comma >> pos[2];
            if (!meshes.count(name)) meshes[name] = read_plg(dir + "/" + name + ".plg");
            const Mesh& m = meshes[name];
            const int hue = name.back() - '0';
            const float base[3] = {0.3f + 0.1f * (hue % 7), 0.4f + 0.07f * (hue % 5), 0.9f - 0.1f * (hue % 6)};
            for (const auto& t : m.triangles) {
                V3 p[3];
                for (int k = 0; k < 3; ++k)
                    for (int a = 0; a < 3; ++a) p[k][a] = m.vertices[t[k]][a] * scale[a] + pos[a];
                // Left-handed world to OpenGL: z negated; the corner order is kept,
                // which makes a Kelvara front face counter-clockwise in GL.
                V3 u{p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
                V3 v{p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
                V3 n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
                V3 l{light[0] - p[0][0], light[1] - p[0][1], light[2] - p[0][2]};
                const double nl = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) *
                                  std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
                const double cosine = nl > 0 ? std::fabs(n[0] * l[0] + n[1] * l[1] + n[2] * l[2]) / nl : 1;
                const float shade = static_cast<float>(0.45 + 0.55 * cosine);
                for (int k = 0; k < 3; ++k) {
                    data.push_back(static_cast<float>(p[k][0]));
                    data.push_back(static_cast<float>(p[k][1]));
                    data.push_back(static_cast<float>(-p[k][2]));
                    for (float c : base) data.push_back(c * shade);
                }
                ++triangles;
            }
        }
    }
    SDL_Init(SDL_INIT_VIDEO);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* window = SDL_CreateWindow("scene", 0, 0, width, height, SDL_WINDOW_OPENGL);
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!window || !context) {
        std::fprintf(stderr, "no GL context: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetSwapInterval(0);
    std::printf("renderer: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Half the window's width spans 1 / zoom of the depth, as in the View; the
    // pixels are 1.2 times as tall as wide (320 x 200 shape on a 4:3 screen).
    const double near_z = 10, far_z = 100000;
    const double half_w = near_z / zoom, half_h = half_w * height / width * 1.2;
    glFrustum(-half_w, half_w, -half_h, half_h, near_z, far_z);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslated(-eye[0], -eye[1], eye[2]);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CW);
    glShadeModel(GL_FLAT);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, 6 * sizeof(float), data.data());
    glColorPointer(3, GL_FLOAT, 6 * sizeof(float), data.data() + 3);
    // Two ways of handing the triangles over: client arrays sent every frame,
    // and a display list compiled once (kept in the driver's own buffers, its
    // fastest path); each is timed over 200 frames after 20 to warm up.
    const GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(triangles * 3));
    glEndList();
    for (const bool compiled : {false, true}) {
        std::vector<double> times;
        for (int frame = 0; frame < 220; ++frame) {
            const auto t0 = std::chrono::steady_clock::now();
            glClearColor(0.3f, 0.6f, 0.9f, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            if (compiled)
                glCallList(list);
            else
                glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(triangles * 3));
            glFinish();
            const auto t1 = std::chrono::steady_clock::now();
            if (frame >= 20) times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            SDL_GL_SwapWindow(window);
        }
        std::sort(times.begin(), times.end());
        std::printf("%ld triangles at %d x %d, %s: median %.2f ms, min %.2f ms per frame\n", triangles, width,
                    height, compiled ? "display list" : "client arrays", times[times.size() / 2], times.front());
    }
    if (argc > 4) {
        std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3);
        glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        std::ofstream out(argv[4], std::ios::binary);
        out << "P6\n" << width << " " << height << "\n255\n";
        for (int y = height - 1; y >= 0; --y)
            out.write(reinterpret_cast<const char*>(&pixels[static_cast<std::size_t>(y) * width * 3]), width * 3);
    }
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
