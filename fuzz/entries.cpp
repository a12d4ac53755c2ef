#include "fuzz/entries.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/shell_state.h"
#include "devices/switcher.h"
#include "devices/video_driver.h"
#include "files/figure.h"
#include "files/notices.h"
#include "files/pcx.h"
#include "files/plg.h"
#include "files/statements.h"
#include "files/world_contents.h"
#include "platform/data_lookup.h"
#include "platform/dos_file.h"
#include "platform/script.h"
#include "render/compose.h"
#include "render/overlay.h"
#include "render/stereo.h"
#include "render/view.h"
#include "world/object.h"
#include "world/object_list.h"
#include "world/segment.h"
#include "world/split.h"

#include "reset_all.h"

namespace kelvara::fuzz {

namespace {

// A failed check: says what broke and aborts, which the fuzzer reports as a crash.
void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

// A failed comparison of two texts shows both (their first 4000 bytes).
void check_same(const std::string& a, const std::string& b, const char* what) {
    if (a == b) return;
    std::fprintf(stderr, "first:\n%.4000s\nsecond:\n%.4000s\n", a.c_str(), b.c_str());
    check(false, what);
}

std::string as_text(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// Every module back to its initial state, so that no input sees what the one
// before it left.
void reset_readers() { reset_all_modules(); }

// Text written to a memory stream by `write`.
template <typename Write>
std::string written_text(Write&& write) {
    char* buffer = nullptr;
    std::size_t length = 0;
    std::FILE* stream = ::open_memstream(&buffer, &length);
    check(stream != nullptr, "open_memstream");
    write(stream);
    std::fclose(stream);
    std::string text(buffer, length);
    std::free(buffer);
    return text;
}

// A directory of this process, made once in the directory it started in (the
// harness's run directory, the test's build directory), that holds the files
// of one input, and removed at exit. A run ended by a crash leaves it there,
// not in /tmp.
struct ScratchDirectory {
    std::filesystem::path path;
    ScratchDirectory() : path(std::filesystem::current_path() / ("fuzz-scratch-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(path);
    }
    ~ScratchDirectory() {
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
};

const std::filesystem::path& scratch_directory() {
    static const ScratchDirectory dir;
    return dir.path;
}

// Makes the scratch directory the current one while it lives, emptied first.
class InScratch {
public:
    InScratch() : old_(std::filesystem::current_path()) {
        const std::filesystem::path& dir = scratch_directory();
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(dir, error))
            std::filesystem::remove_all(entry.path(), error);
        std::filesystem::current_path(dir);
    }
    ~InScratch() { std::filesystem::current_path(old_); }
    void write(const std::string& name, std::string_view bytes) const {
        std::ofstream out(name, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

private:
    std::filesystem::path old_;
};

// ---- PLG ----------------------------------------------------------------------------

struct ObjectShape {
    std::vector<Coord> vertices;  // x, y, z of each
    std::vector<SurfaceColor> colours;
    std::vector<std::vector<std::int16_t>> polygons;
    bool operator==(const ObjectShape&) const = default;
};

ObjectShape shape_of(const WorldObject* object) {
    ObjectShape shape;
    std::int16_t vertices = 0, polygons = 0;
    get_object_counts(object, &vertices, &polygons);
    for (std::int16_t i = 0; i < vertices; ++i) {
        Coord x = 0, y = 0, z = 0;
        get_vertex_world(object, i, &x, &y, &z);
        shape.vertices.insert(shape.vertices.end(), {x, y, z});
    }
    for (std::int16_t i = 0; i < polygons; ++i) {
        SurfaceColor colour = 0;
        std::int16_t corners = 0;
        get_polygon_info(object, i, &colour, &corners, nullptr, 0);
        std::vector<std::int16_t> indices(static_cast<std::size_t>(corners > 0 ? corners : 0));
        if (corners > 0) get_polygon_info(object, i, nullptr, nullptr, indices.data(), corners);
        shape.colours.push_back(colour & 0x7FFFu);
        shape.polygons.push_back(std::move(indices));
    }
    return shape;
}

// True when every line of the text fits the reader's line length.
bool lines_fit(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end - start > PLG_MAX_LINE) return false;
        start = end + 1;
    }
    return true;
}

// Saves the object and reads it back: the same vertices, colours and polygons.
void check_plg_round_trip(const WorldObject* object) {
    std::string saved = written_text([&](std::FILE* f) { save_plg_object(object, f); });
    // A polygon whose saved line outgrows the line length cannot be read back
    // by any reader of the format; that is the format's limit, not a fault.
    if (!lines_fit(saved)) return;
    std::unique_ptr<DataFile> again = DataFile::from_bytes(saved);
    WorldObject* reread = load_plg_object(*again);
    check(reread != nullptr, "a saved PLG object reads back");
    check(shape_of(reread) == shape_of(object), "a saved PLG object reads back the same");
    delete_object(reread);
}

}  // namespace

int fuzz_plg(const std::uint8_t* data, std::size_t size) {
    reset_readers();
    std::string bytes = as_text(data, size);
    {
        std::unique_ptr<DataFile> file = DataFile::from_bytes(bytes);
        while (WorldObject* object = load_plg_object(*file)) {
            check_plg_round_trip(object);
            delete_object(object);
        }
    }
    {
        std::unique_ptr<DataFile> file = DataFile::from_bytes(bytes);
        // A failed representation is kept as far as it was built, which no
        // reader takes back: only a whole file's object is saved.
        if (WorldObject* object = load_plg_multires(*file)) {
            if (plg_error() == PLG_OK) {
                select_first_representation(object);
                check_plg_round_trip(object);
            }
            delete_object(object);
        }
    }
    reset_readers();
    return 0;
}

// ---- Figures --------------------------------------------------------------------------

namespace {

// The parts of a segment tree that its figure text must carry: the names,
// the positions and the shape. Children are taken in outline order: reading
// puts each new child first, and writing follows the child list, so a
// written figure reads back with its siblings in reverse order.
// (Figures nest at most FIGURE_MAX_DEPTH deep, so recursion is safe here.)
// Carriage returns before a line end are left out of names: text-mode reading
// turns CR LF into LF, so a name's CR that ends up before its LF is read as
// one line end once written.
std::string tree_outline(const Segment* segment) {
    const char* name = segment_name(segment);
    std::string shown;
    for (const char* c = name; c && *c; ++c) {
        if (*c == '\n')
            while (!shown.empty() && shown.back() == '\r') shown.pop_back();
        shown += *c;
    }
    std::string outline = std::string("(") + (name ? "[" + shown + "]" : "-") + " " +
                          std::to_string(segment->local[3][0]) + "," + std::to_string(segment->local[3][1]) + "," +
                          std::to_string(segment->local[3][2]);
    std::vector<std::string> children;
    for (const Segment* c = segment_first_child(segment); c; c = segment_next_sibling(c))
        children.push_back(tree_outline(c));
    std::sort(children.begin(), children.end());
    for (const std::string& child : children) outline += "\n" + child;
    return outline + ")";
}

// Reads a figure text with its objects in `list`; the caller frees the tree.
Segment* read_figure_text(const std::string& text, ObjectList* list) {
    set_figure_object_list(list);
    std::unique_ptr<DataFile> file = DataFile::from_bytes(text);
    Segment* root = read_figure(*file, nullptr);
    if (root) update_segment(root);
    return root;
}

void free_figure(Segment* root, ObjectList* list) {
    if (root) delete_segment_tree(root, nullptr);
    delete_list(list);
}

}  // namespace

int fuzz_figure(const std::uint8_t* data, std::size_t size) {
    reset_readers();
    // plgfile and map statements find the demo's objects and maps.
    shell().directory_prefix = KELVARA_SOURCE_DIR "/data/demo";
    ObjectList* list = new_object_list();
    Segment* root = read_figure_text(as_text(data, size), list);
    if (root) {
        std::string written = written_text([&](std::FILE* f) { write_figure(f, root, 0); });
        ObjectList* list_again = new_object_list();
        // The written text is the outermost segment's own block: read it as a child.
        Segment* holder = read_figure_text(written, list_again);
        check(holder != nullptr, "a written figure reads back");
        const Segment* reread = segment_first_child(holder);
        check(reread != nullptr && segment_next_sibling(reread) == nullptr,
              "a written figure reads back as one tree");
        check_same(tree_outline(root), tree_outline(reread), "a written figure reads back the same");
        free_figure(holder, list_again);
    }
    free_figure(root, list);
    reset_readers();
    return 0;
}

// ---- World and configuration statements ---------------------------------------------------

namespace {

void free_world() {
    std::set<Segment*> roots;
    for_each_object_in_tree(split_root(), [&](WorldObject* object) {
        if (object->segment) roots.insert(root_segment(object->segment));
    });
    for (Segment* root : roots) delete_segment_tree(root, nullptr);
    reset_splits();
}

}  // namespace

int fuzz_world(const std::uint8_t* data, std::size_t size) {
    static const char* const NAMES[] = {"0.wld", "1.wld", "2.plg", "3.fig"};
    reset_readers();
    InScratch scratch;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    for (const char* name : NAMES) {
        std::size_t end = rest.find(FILE_SEPARATOR);
        scratch.write(name, rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + FILE_SEPARATOR.size());
    }
    init_splits(split_root());
    set_move_hook(refile_moved_object);
    set_refile_tree(split_root());
    shell().directory_prefix = ".";
    ObjectList* figure_objects = new_object_list();
    set_figure_object_list(figure_objects);
    read_world_file(NAMES[0]);
    free_world();
    delete_list(figure_objects);
    reset_readers();
    return 0;
}

// ---- PCX ----------------------------------------------------------------------------------

int fuzz_pcx(const std::uint8_t* data, std::size_t size) {
    if (!video_driver()) check(load_video_driver("vd256.gdv"), "the built-in driver loads");
    VideoDriver* driver = video_driver();
    driver->clear_page(0, 0);
    std::unique_ptr<DataFile> file = DataFile::from_bytes(as_text(data, size), DataFile::Mode::BINARY);
    if (load_pcx(*file, 0) != 0) return 0;
    std::vector<std::uint8_t> pixels(PCX_WIDTH * PCX_HEIGHT);
    for (int y = 0; y < PCX_HEIGHT; ++y)
        for (int x = 0; x < PCX_WIDTH; ++x) pixels[y * PCX_WIDTH + x] = driver->read_pixel(0, x, y);
    std::vector<std::uint8_t> encoded = encode_pcx(pixels.data(), driver->palette());
    std::vector<std::uint8_t> decoded;
    decode_pcx_rows(encoded.data() + PCX_HEADER_SIZE, encoded.size() - PCX_HEADER_SIZE,
                    [&](int, const std::uint8_t* row) { decoded.insert(decoded.end(), row, row + PCX_WIDTH); });
    check(decoded == pixels, "an encoded page decodes to itself");
    return 0;
}

// ---- Scripts ---------------------------------------------------------------------------------

int fuzz_script(const std::uint8_t* data, std::size_t size) {
    std::string text = as_text(data, size);
    std::vector<ScriptEvent> events;
    std::string error;
    if (!parse_script(text, "fuzz.script", events, error)) check(!error.empty(), "a refused script says why");
    events.clear();
    error.clear();
    if (!parse_key_list(text, events, error)) check(!error.empty(), "a refused key list says why");
    return 0;
}

// ---- Surface maps and palettes ---------------------------------------------------------------

int fuzz_maps(const std::uint8_t* data, std::size_t size) {
    reset_readers();
    std::string bytes = as_text(data, size);
    std::vector<SurfaceColor> map(FIGURE_MAP_SIZE);
    std::unique_ptr<DataFile> file = DataFile::from_bytes(bytes);
    int count = read_surface_map(*file, map.data(), FIGURE_MAP_SIZE);
    check(count >= 0 && count <= FIGURE_MAP_SIZE, "a surface map stays in its table");
    {
        InScratch scratch;
        scratch.write("p.pal", bytes);
        execute_statement("palette p.pal");
        check(palette_table().count >= 0 && palette_table().count <= 256, "a palette stays in its table");
        check(palette_table().count == static_cast<int>(std::min<std::size_t>(size, 768) / 3),
              "a palette holds every whole entry of its file");
    }
    // A cube whose colours are all map indices, through the map just read.
    set_plg_surface_map(map.data(), count);
    static const char CUBE[] =
        "cube 8 6\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n0 0 1\n1 0 1\n1 1 1\n0 1 1\n"
        "0x8000 4 0 1 2 3\n0x8001 4 4 5 6 7\n0x83E7 4 0 1 5 4\n0xFFFF 4 2 3 7 6\n0x8002 4 0 3 7 4\n0x8010 4 1 2 6 5\n";
    std::unique_ptr<DataFile> cube = DataFile::from_bytes(CUBE);
    WorldObject* object = load_plg_object(*cube);
    check(object != nullptr, "the mapped cube loads");
    SurfaceColor first = 0;
    get_polygon_info(object, 0, &first, nullptr, nullptr, 0);
    check(first == (count > 0 ? map[0] : 0), "a map index takes its map entry");
    delete_object(object);
    reset_readers();
    return 0;
}

Entry entry_named(std::string_view name) {
    static const struct {
        std::string_view name;
        Entry entry;
    } ENTRIES[] = {{"plg", fuzz_plg},       {"figure", fuzz_figure}, {"world", fuzz_world},
                   {"pcx", fuzz_pcx},       {"script", fuzz_script}, {"maps", fuzz_maps}};
    for (const auto& e : ENTRIES)
        if (e.name == name) return e.entry;
    return nullptr;
}

}  // namespace kelvara::fuzz
