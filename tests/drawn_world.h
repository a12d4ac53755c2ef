// Test support: the renderer and the split tree as start-up prepares them, so
// that the objects a test places are filed into areas and can be drawn and
// picked: the renderer's default workspace, the split tree, and the move hook
// that refiles a moved object.
#pragma once

#include "render/pipeline.h"
#include "world/segment.h"
#include "world/split.h"

namespace kelvara {

inline void start_drawn_world() {
    init_renderer(40, 800);
    init_splits(split_root());
    set_refile_tree(split_root());
    set_move_hook(refile_moved_object);
}

}  // namespace kelvara
