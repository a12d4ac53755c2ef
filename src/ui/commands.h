// File and option commands: the keyboard commands that talk to the user through
// prompts and menus instead of moving the camera. Going to a typed position,
// changing the clipping distances, the status and information boxes, loading
// PLG, multi-resolution PLG and figure files while the program runs, saving the
// selected objects, the palette chart, saving the screen as a PCX picture, the
// options menu (display and lighting switches, step sizes, keyboard mode) and
// the extra-features menu (surface type, paint colour, painting polygons with
// the mouse).
//
// Each command is a function without arguments that handle_key calls through
// CommandHooks (install_command_hooks fills them); the keyboard module sets
// redraw_needed and background_restore_needed after each one, except after the
// screen save. Every file is written through AtomicWriter: a save that fails
// leaves the old file as it was and is reported like a file that cannot be
// created. Frames are drawn at once through the shell's redraw.
//
// The mouse operations the extra-features menu needs (reading the pointer with
// its cursor, waiting for a button press) belong to object selection
// (ui/selection.h); without a mouse the menu answers "Mouse not available".
//
// This module must not touch the renderer's internals, the drivers beyond the
// screen primitives, or the world except through the object, segment and split
// operations and the PLG and figure readers and writers.
#pragma once

#include <cstdint>
#include <cstdio>

#include "world/object.h"

namespace kelvara {

struct View;
struct PointerDevice;

// ---- The commands (one per key, either case) -----------------------------------------

void go_to_position();          // G  "X,Y,Z: "
void change_clipping();         // C  "Change Hither or Yon?"
void show_status(const View& view);  // D  (with *current_view) the status box; waits for a key
void show_world_counts();       // I  the information box; waits for a key
void load_plg_file();           // L  "File to load? "
void load_multires_file();      // M  one multi-resolution object; may raise space_step
void save_selected_objects();   // S  "File to save? "; nothing selected: "No objects selected!"
void load_figure_file();        // F  "Figure file to read? "
void palette_chart_command();   // P  the chart, then a key
void save_screen();             // ^  "File to save to? ", the draw page as a PCX picture
void options_menu();            // O  the twelve options
void extra_features_menu();     // X  surface type, paint colour, painting

// Fills command_hooks() for G, C, D, I, L, M, S, F, P, ^, O, X and Z (the
// object menu of ui/selection.h).
void install_command_hooks();

// ---- Paint settings --------------------------------------------------------------------
// What painted polygons receive; the extra-features menu changes them and the
// object menu's Alter and Paint read them.
struct PaintSettings {
    std::uint16_t paint_surface_type = 0x1000;  // 0 absolute, 0x1000 cosine-lit, 0x2000 metal, 0x3000 glass
    std::uint16_t paint_colour_index = 1;       // palette colour chosen from the chart
    SurfaceColor paint_colour = 1;              // the start value does not follow the rule below
};
PaintSettings& paint_settings();
// paint_colour from the other two: the index itself for surface type 0, else
// ((index << 4) AND 0x0FF0) + 10, OR the surface type (colour in bits 4..11,
// brightness 10 in bits 0..3, type in bits 12..13).
void update_paint_colour();

// ---- Helpers shared with the other menus ------------------------------------------------

// Writes every selected object with the PLG writer; after each one a frame and
// "%d object%s saved" with the count so far. Returns the count. Used by S and
// by the object menu's Save.
int write_selected_objects(std::FILE* file);

// Leaves the screen as it is for `ms` milliseconds (the timed messages). The
// window stays alive meanwhile; under the virtual clock, time simply advances.
void pause_milliseconds(int ms);

// Paint settings back to their start (tests).
void reset_commands();

}  // namespace kelvara
