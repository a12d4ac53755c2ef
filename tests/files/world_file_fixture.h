// Shared set-up for the tests of the statement reader and the world contents
// statements: every module the statements write is reset, the world's split
// tree is initialised as start-up does, and data files are looked up in
// tests/data/worlds.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/shell_state.h"
#include "devices/switcher.h"
#include "files/figure.h"
#include "files/plg.h"
#include "files/statements.h"
#include "files/world_contents.h"
#include "platform/dos_file.h"
#include "render/compose.h"
#include "render/overlay.h"
#include "render/stereo.h"
#include "reset_all.h"
#include "render/view.h"
#include "world/object.h"
#include "world/object_list.h"
#include "world/segment.h"
#include "world/split.h"

namespace kelvara {

class WorldFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_modules();
        init_splits(split_root());
        set_move_hook(refile_moved_object);
        set_refile_tree(split_root());
        shell().directory_prefix = KELVARA_TEST_DATA "/worlds";
    }

    void TearDown() override {
        free_world();
        reset_modules();
    }

    static void reset_modules() { reset_all_modules(); }

    // Frees every segment tree that holds a filed object, then the split tree
    // with its areas and objects.
    static void free_world() {
        std::set<Segment*> roots;
        for_each_object_in_tree(split_root(), [&](WorldObject* object) {
            if (object->segment) roots.insert(root_segment(object->segment));
        });
        for (Segment* root : roots) delete_segment_tree(root, nullptr);
        reset_splits();
    }

    // Reads the text as a world file.
    static void read_text(const std::string& text) {
        std::unique_ptr<DataFile> file = DataFile::from_bytes(text);
        read_world_file(*file);
    }

    // The colours of the polygons of the object's current representation.
    static std::vector<SurfaceColor> polygon_colours(const WorldObject* object) {
        int16_t polygons = 0;
        get_object_counts(object, nullptr, &polygons);
        std::vector<SurfaceColor> result;
        for (int16_t i = 0; i < polygons; ++i) {
            SurfaceColor c = 0;
            get_polygon_info(object, i, &c, nullptr, nullptr, 0);
            result.push_back(c);
        }
        return result;
    }

    static int count_objects() {
        int n = 0;
        for_each_object_in_tree(split_root(), [&](WorldObject*) { ++n; });
        return n;
    }
};

// A fresh directory that is the current directory for the test's duration,
// for files that are named as written (include).
class ScratchDirectory {
public:
    ScratchDirectory() {
        old_ = std::filesystem::current_path();
        dir_ = std::filesystem::temp_directory_path() /
               ("kelvara-stmt-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
        std::filesystem::create_directories(dir_);
        std::filesystem::current_path(dir_);
    }
    ~ScratchDirectory() {
        std::filesystem::current_path(old_);
        std::error_code error;
        std::filesystem::remove_all(dir_, error);
    }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream out(dir_ / name, std::ios::binary);
        out << text;
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

private:
    static inline int counter_ = 0;
    std::filesystem::path old_;
    std::filesystem::path dir_;
};

}  // namespace kelvara
