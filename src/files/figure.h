// Figure files: articulated figures as a tree of segments, each placed relative
// to its parent and each optionally carrying one PLG object. The reader builds
// segments (world/segment.h) and loads objects through the PLG reader
// (files/plg.h); the writer stores a segment subtree back as figure text.
//
// Syntax: a stream of characters, line ends are ordinary white space.
//   statement ";"   at most 255 characters of a statement are kept, counted
//                   from its first character that is not white space
//   "{"             opens a child of the current segment
//   "}"             closes the current segment
// Statements (keyword recognised by the statement's first letters, any case;
// its values read with the pattern, whose keyword and "=" match as written):
//   plgfile = %s scale %f,%f,%f shift %ld,%ld,%ld sort %d map %s
//   pos = %ld,%ld,%ld      (all three needed)
//   rot = %f,%f,%f         (all three needed; degrees about x, y, z)
//   name = text            (everything after the first "=", leading white space skipped)
//   segnum = %d            (slot of the segment table)
// Any other statement is ignored (the "Comment = ...;" lines, for instance).
//
// Choices where the format leaves things open:
//   - A recognised statement whose pattern does not match from its start (a
//     keyword in capitals, a missing "=", no file name) has no effect at all:
//     the segment keeps its placement and the loader settings are not touched.
//     Values a matching statement leaves out keep their defaults, as usual.
//   - A surface-map file of more than 1000 lines: the lines after the 1000th
//     are ignored.
//   - Braces nested deeper than FIGURE_MAX_DEPTH, and a child whose segment
//     cannot be created (no memory), are skipped with everything up to their
//     matching "}".
//   - A segment that receives a second object (a second plgfile statement)
//     releases the first one: its segment reference is cleared, so no object
//     refers to a segment that does not hold it; the released object stays in
//     the figure object list, or is deleted when it is in no list.
//   - The writer writes "name = text;", or "name=text;" for a name that would
//     not fit a statement with the blanks, so every name it writes reads back.
//   - The writer's plgfile lines carry scale 1,1,1 and shift 0,0,0 (the
//     vertices already hold the scale and shift they were loaded with), and an
//     unnamed segment gets FIGURE_UNNAMED_FILE as its file field: one word, so
//     the line reads back field by field (the load of that file simply fails).
//   - The comment texts of write_figure_comments end at their first ";", "{"
//     or "}", so that they read back as one ignored statement.
//
// This module must not touch the split tree; objects go to the figure object
// list only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/dos_file.h"
#include "world/object.h"
#include "world/object_list.h"
#include "world/segment.h"

namespace kelvara {

constexpr std::size_t FIGURE_MAX_STATEMENT = 255;  // characters of a statement kept
constexpr int FIGURE_MAP_SIZE = 1000;              // entries of the surface-map table
constexpr int FIGURE_MAX_DEPTH = 1000;             // nesting of segments below the outermost
constexpr const char* FIGURE_UNNAMED_FILE = "(none)";

// Statement status values.
constexpr int FIG_OK = 0;
constexpr int FIG_NOT_OPENED = -1;  // a map or PLG file did not open (or none was named)
constexpr int FIG_NO_OBJECT = -2;   // the PLG file held no loadable object
constexpr int FIG_NO_EQUALS = -3;   // a name statement without "="

// ---- Loader settings -------------------------------------------------------------

struct FigureScale {
    double x = 1.0, y = 1.0, z = 1.0;
};
// Factors applied to positions and to plgfile scale and shift; only the
// `figure` world statement sets them, and they stay for every later figure.
void set_figure_scale(double sx, double sy, double sz);
const FigureScale& figure_scale();

// The list every loaded object is added to (none: objects are only attached).
void set_figure_object_list(ObjectList* list);
ObjectList* figure_object_list();

// Slots filled by segnum statements: slot n gets the segment when 0 <= n < size.
// The table must stay valid while it is set; null sets none.
void set_figure_segment_table(Segment** table, int size);

// ---- Reading ----------------------------------------------------------------------

// Reads segments from an open text file: creates one segment under parent (which
// may be null) before reading anything, so a file read from its beginning yields
// an outermost segment whose child is the file's first "{". Returns that
// segment, or null when it cannot be created. End of file closes every open
// segment. The caller closes the file and updates the returned segment.
Segment* read_figure(DataFile& file, Segment* parent);

// True when some segment of the tree holds an object. A figure that holds none
// shows nothing and is reachable from nothing in the world: whoever reads one
// for the world deletes it (delete_segment_tree) rather than lose it.
bool figure_holds_object(const Segment* root);

// Processes one statement (the text before its ";") for a segment; returns its
// status (FIG_OK, FIG_NOT_OPENED, FIG_NO_OBJECT, FIG_NO_EQUALS).
int process_figure_statement(Segment* segment, std::string_view statement);

// The surface-map table that plgfile statements fill (FIGURE_MAP_SIZE entries)
// and the entry count of the last map read.
const SurfaceColor* figure_surface_map();
int figure_surface_map_count();

// Reads a surface-map file into table: line k is entry k, cut with strip_line
// and read as an unsigned C number (decimal, 0x hexadecimal, 0 octal; no number
// gives 0); at most capacity lines. Returns the number of entries.
int read_surface_map(DataFile& file, SurfaceColor* table, int capacity);

// ---- Writing ------------------------------------------------------------------------

// Writes the subtree of a segment, each line indented by depth tabs: "{", the
// name, pos (local translation), rot (local angles in degrees), a plgfile line
// with the segment's name as the file and its object's sort type, the children
// in child-list order, "}". Nothing for a null segment.
void write_figure(std::FILE* file, const Segment* segment, int depth);

// The two statements that precede a saved figure: "Comment = <comment>;" and
// "Comment = Saved from <program_name> <date>;", with the date as
// figure_date_text(when, universal). The comment is cut at its first ";".
void write_figure_comments(std::FILE* file, std::string_view comment, std::time_t when,
                           bool universal = false);

// Local (or, with `universal`, UTC) date and time as 24 characters:
// "Www Mmm dd hh:mm:ss yyyy", English names, the day right-aligned in two places.
std::string figure_date_text(std::time_t when, bool universal = false);

// Restores the initial state: figure scale 1, no object list, no segment table,
// an empty surface-map table.
void reset_figure();

}  // namespace kelvara
