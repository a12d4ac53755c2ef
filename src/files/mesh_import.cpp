/*
 * Converts a polygon model into the text of a PLG file in three stages: read_mesh_file copies a
 * library scene into a SourceMesh, convert_mesh turns that into integer vertices and palette
 * colours, and mesh_plg_text prints the result. In between, a WorkMesh holds the faces with 32-bit
 * corner indices, and add_face is the one way faces enter it, for the full model and for coarser
 * copies alike. The result is either one object with several representations made by decimate, or
 * one or more objects cut by split_parts; make_rep renumbers the vertices for each with 16-bit
 * indices. Failures return false with a message, except in parse_mesh_option, whose result says
 * only whether the option was recognised.
 */
#include "files/mesh_import.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>
#include <numeric>
#include <sstream>

#include "devices/memory_video.h"

#ifdef KELVARA_HAVE_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#endif

namespace kelvara {

namespace {

using Vec3 = std::array<double, 3>;

Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double length(const Vec3& a) { return std::sqrt(dot(a, a)); }

// The geometry tests run in double because products of coordinates as large as 2^30 reach 2^60,
// far beyond 32 bits.
Vec3 to_vec(const std::array<Coord, 3>& c) {
    return {static_cast<double>(c[0]), static_cast<double>(c[1]), static_cast<double>(c[2])};
}

// Representation thresholds (apparent radius in pixels, as the renderer measures
// it) and grid cells across the model's largest extent, per number of levels.
// The first level is the model itself.
struct LodTable {
    // Smallest apparent size for each level, finest first. The last level in use has 0, so that
    // some representation fits however small the object appears.
    std::int32_t thresholds[MESH_MAX_LOD_LEVELS];
    // Entry 0 stays 0 because the first level is not decimated.
    int cells[MESH_MAX_LOD_LEVELS];
};
// Indexed by the number of levels, so rows 0 and 1 only keep the index direct; convert_mesh looks
// here for two levels or more. Row 3 reads: the full model from 40 pixels, a 32-cell copy from 12,
// and a 10-cell copy below that.
constexpr LodTable LOD_TABLES[MESH_MAX_LOD_LEVELS + 1] = {
    {{0, 0, 0, 0}, {0, 0, 0, 0}},
    {{0, 0, 0, 0}, {0, 0, 0, 0}},
    {{24, 0, 0, 0}, {0, 24, 0, 0}},
    {{40, 12, 0, 0}, {0, 32, 10, 0}},
    {{60, 25, 8, 0}, {0, 48, 20, 8}},
};

// Polygons of one representation over a shared vertex table.
struct WorkMesh {
    std::vector<std::array<Coord, 3>> vertices;
    std::vector<MeshPolygon> polygons;  // corners as indices into vertices (may exceed 16 bits here)
    // Runs parallel to polygons: entry f belongs to polygons[f]. add_face fills only this list and
    // the colour, and the 16-bit corners are made later by make_rep.
    std::vector<std::vector<std::int32_t>> corners;  // the same corners, 32-bit
};

// Both counts are of source faces. A face cut into five triangles adds one to triangulated, and
// triangles discarded during the cutting are not added to dropped.
struct FaceStats {
    long triangulated = 0;
    long dropped = 0;
};

// Newell's normal: exact direction for planar polygons, a good average otherwise.
Vec3 newell_normal(const std::vector<Vec3>& p) {
    // The sum is perpendicular to the polygon and as long as twice its area: the unit square
    // (0,0,0), (1,0,0), (1,1,0), (0,1,0) gives (0,0,2). Length zero therefore means no area, which
    // is how add_face uses it.
    Vec3 n{0, 0, 0};
    for (std::size_t i = 0; i < p.size(); ++i) {
        const Vec3& a = p[i];
        const Vec3& b = p[(i + 1) % p.size()];
        n[0] += (a[1] - b[1]) * (a[2] + b[2]);
        n[1] += (a[2] - b[2]) * (a[0] + b[0]);
        n[2] += (a[0] - b[0]) * (a[1] + b[1]);
    }
    return n;
}

// Convex, planar and simple: every turn has the sign of the normal, the turns add
// up to one full circle, and no corner leaves the plane by more than 1 % of the
// polygon's size (at least one unit, the rounding of integer corners).
bool convex_planar(const std::vector<Vec3>& p, const Vec3& normal) {
    const double n_len = length(normal);
    if (n_len == 0) return false;
    const Vec3 n{normal[0] / n_len, normal[1] / n_len, normal[2] / n_len};
    // Compares all pairs of corners, which stays cheap because add_face asks only about polygons
    // of at most MESH_MAX_CORNERS corners.
    double diameter = 0;
    for (const Vec3& a : p)
        for (const Vec3& b : p) diameter = std::max(diameter, length(sub(a, b)));
    // A polygon 500 units across may be off its plane by 5 units, one 40 units across by 1.
    const double tolerance = std::max(1.0, 0.01 * diameter);
    for (const Vec3& a : p)
        if (std::fabs(dot(sub(a, p[0]), n)) > tolerance) return false;
    double turning = 0;
    const std::size_t count = p.size();
    for (std::size_t i = 0; i < count; ++i) {
        const Vec3 e1 = sub(p[(i + 1) % count], p[i]);
        const Vec3 e2 = sub(p[(i + 2) % count], p[(i + 1) % count]);
        const double l1 = length(e1), l2 = length(e2);
        // An edge of no length has no direction, so the turn at its ends could not be measured.
        if (l1 == 0 || l2 == 0) return false;
        // Equals l1 x l2 x the sine of the turn, measured about the normal. The limit below is
        // scaled by the same lengths, so rounding on a straight run of corners is not taken for a
        // reflex corner.
        const double s = dot(cross(e1, e2), n);
        if (s < -1e-9 * l1 * l2) return false;
        // Adds the signed angle between the two edges. A square adds four quarter turns, 2 pi in
        // all.
        turning += std::atan2(s, dot(e1, e2));
    }
    // The sign test alone would pass a five-pointed star drawn in one stroke, as its turns all go
    // the same way; they add up to 4 pi, so it fails here.
    return std::fabs(turning - 2 * M_PI) < 1e-3;
}

// Ear clipping in the polygon's plane. Triangles keep the polygon's orientation.
std::vector<std::array<std::size_t, 3>> ear_clip(const std::vector<Vec3>& p, const Vec3& normal) {
    // Project along the normal's largest component, keeping the orientation:
    // the polygon runs counter-clockwise in (u, v).
    int axis = 0;
    // Dropping the axis where the normal is largest gives the projection with the most area, so
    // the polygon cannot collapse to a line.
    for (int a = 1; a < 3; ++a)
        if (std::fabs(normal[a]) > std::fabs(normal[axis])) axis = a;
    // The two remaining axes are taken in cyclic order (for z: x, then y; for y: z, then x), which
    // preserves the orientation. A normal pointing down the dropped axis reverses it, and flip
    // mirrors v to undo that.
    const int u_axis = (axis + 1) % 3, v_axis = (axis + 2) % 3;
    const double flip = normal[axis] < 0 ? -1.0 : 1.0;
    std::vector<std::array<double, 2>> q;
    for (const Vec3& a : p) q.push_back({a[u_axis], a[v_axis] * flip});
    // Twice the signed area of a triangle in the projection: positive when a, b, c run
    // counter-clockwise, zero when they lie on one line.
    auto area2 = [&](std::size_t a, std::size_t b, std::size_t c) {
        return (q[b][0] - q[a][0]) * (q[c][1] - q[a][1]) - (q[b][1] - q[a][1]) * (q[c][0] - q[a][0]);
    };
    // The corners not yet cut off, as indices into p and in outline order. The order must survive
    // each removal, since neighbours in this list form the next candidate ears.
    std::vector<std::size_t> ring(p.size());
    std::iota(ring.begin(), ring.end(), 0);
    std::vector<std::array<std::size_t, 3>> out;
    // Each pass removes one corner or gives up, so the loop ends. An outline of n corners yields n
    // - 2 triangles: an L shape with six corners gives four.
    while (ring.size() > 3) {
        bool clipped = false;
        for (std::size_t i = 0; i < ring.size() && !clipped; ++i) {
            const std::size_t a = ring[(i + ring.size() - 1) % ring.size()], b = ring[i],
                              c = ring[(i + 1) % ring.size()];
            if (area2(a, b, c) <= 0) continue;  // a reflex or flat corner is no ear
            bool inside = false;
            for (std::size_t k : ring) {
                if (k == a || k == b || k == c) continue;
                // A corner on the edge of the candidate counts as inside as well, so an ear is not
                // cut along a line that touches another part of the outline.
                if (area2(a, b, k) >= 0 && area2(b, c, k) >= 0 && area2(c, a, k) >= 0) {
                    inside = true;
                    break;
                }
            }
            if (inside) continue;
            out.push_back({a, b, c});
            // The position i is no longer valid after the removal, so clipped ends the scan and
            // the next pass starts again from the first corner.
            ring.erase(ring.begin() + static_cast<std::ptrdiff_t>(i));
            clipped = true;
        }
        if (!clipped) {
            // Self-touching or degenerate outline: close it as a fan.
            for (std::size_t i = 1; i + 1 < ring.size(); ++i) out.push_back({ring[0], ring[i], ring[i + 1]});
            return out;
        }
    }
    out.push_back({ring[0], ring[1], ring[2]});
    return out;
}

// Adds one face (corners into work.vertices, outside counter-clockwise as seen
// from outside in this left-handed world) as a kept polygon or as triangles.
void add_face(WorkMesh& work, std::vector<std::int32_t> corners, SurfaceColor color, FaceStats& stats) {
    // Corners that repeat their predecessor (after rounding) are one corner.
    std::vector<std::int32_t> distinct;
    // Compares positions rather than indices: in a mesh made by decimate, two cells can round to
    // the same point and still have different numbers.
    for (std::int32_t c : corners)
        if (distinct.empty() || work.vertices[static_cast<std::size_t>(distinct.back())] !=
                                    work.vertices[static_cast<std::size_t>(c)])
            distinct.push_back(c);
    // The outline is closed, so the last corner also precedes the first: A A B C A is reduced to A
    // B C. Equal corners that are not neighbours stay.
    while (distinct.size() > 1 && work.vertices[static_cast<std::size_t>(distinct.front())] ==
                                      work.vertices[static_cast<std::size_t>(distinct.back())])
        distinct.pop_back();
    std::vector<Vec3> p;
    for (std::int32_t c : distinct) p.push_back(to_vec(work.vertices[static_cast<std::size_t>(c)]));
    const Vec3 n = p.size() >= 3 ? newell_normal(p) : Vec3{0, 0, 0};
    // The normal is only computed from three corners up; a face with fewer, or with no area, is
    // counted and left out.
    if (p.size() < 3 || length(n) == 0) {
        ++stats.dropped;
        return;
    }
    // Appends to both lists together, which keeps them parallel for make_rep, decimate and
    // split_parts.
    auto keep = [&](std::vector<std::int32_t> polygon) {
        MeshPolygon out;
        out.color = color;
        work.corners.push_back(std::move(polygon));
        work.polygons.push_back(std::move(out));
    };
    // A triangle is always flat and convex, so it skips the test. Larger faces pass whole only if
    // they are small enough and well shaped.
    if (p.size() == 3 || (p.size() <= static_cast<std::size_t>(MESH_MAX_CORNERS) && convex_planar(p, n))) {
        keep(distinct);
        return;
    }
    ++stats.triangulated;
    // The triangles hold positions within p, which matches distinct entry for entry, so distinct
    // turns them back into vertex indices.
    for (const auto& t : ear_clip(p, n)) {
        std::vector<Vec3> tp{p[t[0]], p[t[1]], p[t[2]]};
        if (length(newell_normal(tp)) == 0) continue;  // a sliver of no area
        keep({distinct[t[0]], distinct[t[1]], distinct[t[2]]});
    }
}

// Vertex clustering: every vertex moves to the mean of the vertices in its grid
// cell; faces that collapse are dropped by add_face.
WorkMesh decimate(const WorkMesh& fine, int cells) {
    // Needs at least one vertex; convert_mesh makes sure of that by rejecting a model without
    // polygons first.
    std::array<Coord, 3> lo = fine.vertices[0], hi = fine.vertices[0];
    for (const auto& v : fine.vertices)
        for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], v[a]), hi[a] = std::max(hi[a], v[a]);
    // Starting at 1 keeps the cell size above zero even if all vertices coincide.
    double extent = 1;
    for (int a = 0; a < 3; ++a) extent = std::max(extent, static_cast<double>(hi[a]) - lo[a]);
    // With an extent of 480 and 24 cells, a cell measures 20, and a vertex 130 above the minimum
    // falls into cell 6. A vertex exactly at the maximum gets number 24, one past the others.
    const double cell = extent / cells;
    std::map<std::array<std::int64_t, 3>, std::int32_t> cell_index;
    std::vector<std::array<double, 4>> sums;  // x, y, z, count
    std::vector<std::int32_t> vertex_cell(fine.vertices.size());
    for (std::size_t i = 0; i < fine.vertices.size(); ++i) {
        std::array<std::int64_t, 3> key;
        for (int a = 0; a < 3; ++a)
            key[a] = static_cast<std::int64_t>(std::floor((fine.vertices[i][a] - lo[a]) / cell));
        // Cells are numbered in the order their first vertex appears, so the same model gives the
        // same output each time.
        auto [it, added] = cell_index.emplace(key, static_cast<std::int32_t>(sums.size()));
        if (added) sums.push_back({0, 0, 0, 0});
        auto& s = sums[static_cast<std::size_t>(it->second)];
        for (int a = 0; a < 3; ++a) s[a] += fine.vertices[i][a];
        s[3] += 1;
        vertex_cell[i] = it->second;
    }
    WorkMesh coarse;
    // Every cell in sums was created by a vertex, so the count is at least 1. Coordinates 10 and
    // 13 average to 11.5 and round to 12.
    for (const auto& s : sums)
        coarse.vertices.push_back({static_cast<Coord>(std::lround(s[0] / s[3])), static_cast<Coord>(std::lround(s[1] / s[3])),
                                   static_cast<Coord>(std::lround(s[2] / s[3]))});
    // The counts reported to the user describe the full model, so those of coarser copies are
    // thrown away.
    FaceStats ignored;
    for (std::size_t f = 0; f < fine.polygons.size(); ++f) {
        std::vector<std::int32_t> corners;
        // Corners from one cell get the same index. A quad with two neighbouring corners in one
        // cell thus becomes a triangle, and a triangle with two becomes a line that add_face
        // drops.
        for (std::int32_t c : fine.corners[f]) corners.push_back(vertex_cell[static_cast<std::size_t>(c)]);
        add_face(coarse, corners, fine.polygons[f].color, ignored);
    }
    return coarse;
}

// The polygons in `which` as one representation with its own vertex numbering.
MeshRep make_rep(const WorkMesh& work, const std::vector<std::size_t>& which, std::int32_t size) {
    MeshRep rep;
    rep.size = size;
    // Maps a vertex of the whole mesh to its number in this representation, given at first use, so
    // vertices no chosen face uses are left out. The numbers are 16-bit: callers must not pass
    // faces that use more than MESH_OBJECT_VERTEX_LIMIT vertices.
    std::map<std::int32_t, std::int16_t> local;
    for (std::size_t f : which) {
        MeshPolygon polygon;
        polygon.color = work.polygons[f].color;
        for (std::int32_t c : work.corners[f]) {
            auto [it, added] = local.emplace(c, static_cast<std::int16_t>(rep.vertices.size()));
            if (added) rep.vertices.push_back(work.vertices[static_cast<std::size_t>(c)]);
            polygon.corners.push_back(it->second);
        }
        rep.polygons.push_back(std::move(polygon));
    }
    return rep;
}

std::vector<std::size_t> all_faces(const WorkMesh& work) {
    std::vector<std::size_t> which(work.polygons.size());
    std::iota(which.begin(), which.end(), 0);
    return which;
}

// Parts of at most max_polygons polygons and MESH_OBJECT_VERTEX_LIMIT vertices and polygons,
// neighbours together: polygons in the order of their centres along the model's
// longest axis.
std::vector<std::vector<std::size_t>> split_parts(const WorkMesh& work, int max_polygons) {
    std::vector<std::size_t> order = all_faces(work);
    std::array<Coord, 3> lo = work.vertices[0], hi = work.vertices[0];
    for (const auto& v : work.vertices)
        for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], v[a]), hi[a] = std::max(hi[a], v[a]);
    int axis = 0;
    // Widened to 64 bits because coordinates run from -2^30 to 2^30, and a difference of 2^31 does
    // not fit a signed 32-bit number.
    for (int a = 1; a < 3; ++a)
        if (static_cast<std::int64_t>(hi[a]) - lo[a] > static_cast<std::int64_t>(hi[axis]) - lo[axis]) axis = a;
    std::vector<double> key(work.polygons.size());
    for (std::size_t f = 0; f < key.size(); ++f) {
        double s = 0;
        for (std::int32_t c : work.corners[f]) s += work.vertices[static_cast<std::size_t>(c)][axis];
        // The mean of the corners along the axis stands for the centre. add_face stores no polygon
        // with fewer than three corners, so the divisor is not zero.
        key[f] = s / static_cast<double>(work.corners[f].size());
    }
    // The stable sort leaves polygons with equal centres in model order, which keeps the result
    // reproducible.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return key[a] < key[b]; });
    // Polygon counts are 16-bit too.
    max_polygons = std::min(max_polygons, MESH_OBJECT_VERTEX_LIMIT);
    std::vector<std::vector<std::size_t>> parts(1);
    std::map<std::int32_t, bool> part_vertices;
    for (std::size_t f : order) {
        std::size_t added = 0;
        // Counts only the corners this part does not hold yet, since a vertex shared with an
        // earlier polygon of the part takes no new place.
        for (std::int32_t c : work.corners[f]) added += part_vertices.count(c) ? 0 : 1;
        // An empty part accepts its polygon unconditionally, so no empty part is produced. With a
        // limit of 400 and vertices to spare, 1000 polygons become parts of 400, 400 and 200.
        if (!parts.back().empty() && (parts.back().size() >= static_cast<std::size_t>(max_polygons) ||
                                      part_vertices.size() + added > static_cast<std::size_t>(MESH_OBJECT_VERTEX_LIMIT))) {
            parts.emplace_back();
            // The new part counts from zero: a vertex on the border is needed in both parts, and
            // make_rep stores it in each.
            part_vertices.clear();
        }
        parts.back().push_back(f);
        for (std::int32_t c : work.corners[f]) part_vertices[c] = true;
    }
    return parts;
}

// A PLG object name: one word without "_" (which would start a size threshold)
// or comment characters, short enough for the reader's 99 characters with a
// part number or threshold added.
std::string plg_object_name(const std::string& wanted) {
    // For example, "my_box #2" becomes "my-box--2". An empty name falls back to "mesh", so the
    // header line still starts with a word.
    std::string name = wanted.substr(0, 80);
    for (char& c : name)
        if (c == '_' || c == '#' || c == '*' || std::isspace(static_cast<unsigned char>(c))) c = '-';
    return name.empty() ? "mesh" : name;
}

// A right-handed position (y up, or z up) in this world's left-handed axes
// (x right, y up, z ahead): y up negates z; z up exchanges y and z. Either is a
// mirror, which keeps a front face counter-clockwise on this world's screen.
Vec3 in_world_axes(const Vec3& p, bool z_up) { return z_up ? Vec3{p[0], p[2], p[1]} : Vec3{p[0], p[1], -p[2]}; }

// Accepts the text only if all of it is one number within the limits; value is untouched
// otherwise. Empty text is refused first because strtod would stop at its end and report 0, and
// the negated comparison also refuses a NaN.
bool parse_number(const std::string& text, double minimum, double maximum, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !(v >= minimum && v <= maximum)) return false;
    value = v;
    return true;
}

}  // namespace

// Searches the built-in 256-colour palette for the entry nearest to rgb, then builds a colour word
// that shows this entry. The word is absolute for emissive surfaces and cosine-lit for others.
SurfaceColor palette_surface_colour(const double rgb[3], bool emissive) {
    static const std::array<uint8_t, 768> palette = default_palette(256);
    double target[3];
    // Scaled to 63 because palette components are 6-bit; values outside 0 to 1 are clamped first.
    for (int c = 0; c < 3; ++c) target[c] = std::clamp(rgb[c], 0.0, 1.0) * 63.0;
    int best_hue = 1, best_step = 0;
    double best = 1e300;
    // Hue 0 is left out: in an absolute colour it names a palette index directly, so hue and step
    // would not combine as they do for the others. On a tie the strict comparison keeps the lower
    // hue and step.
    for (int hue = 1; hue < 16; ++hue) {
        for (int step = 0; step < 16; ++step) {
            const uint8_t* p = &palette[static_cast<std::size_t>((hue * 16 + step) * 3)];
            double d = 0;
            for (int c = 0; c < 3; ++c) d += (p[c] - target[c]) * (p[c] - target[c]);
            if (d < best) best = d, best_hue = hue, best_step = step;
        }
    }
    const SurfaceColor hue_bits = static_cast<SurfaceColor>(best_hue << 8);
    // Absolute: the step is the brightness's high nibble.
    if (emissive) return static_cast<SurfaceColor>(hue_bits | (best_step << 4 | 8));
    // Cosine-lit, lit square on (128): step = (128 x (b >> 1)) / 1088, so the
    // smallest b giving the step is 2 x ceil(8.5 x step); 255 for the brightest.
    const int half = (best_step * 17 + 1) / 2;
    // Step 10 of hue 3 gives half = 171 / 2 = 85 and brightness 170, so the word is 0x13AA.
    const int brightness = std::min(255, 2 * half);
    return static_cast<SurfaceColor>(0x1000 | hue_bits | brightness);
}

// Works in order: check the options, check and measure the vertices in use, settle scale and
// origin, add the faces, then build the objects. Nothing is added to out.objects until the checks
// have passed, though a late failure can leave the name and counts filled in.
bool convert_mesh(const SourceMesh& mesh, const MeshImportOptions& options, ConvertedMesh& out,
                  std::string& error) {
    out = ConvertedMesh{};
    out.name = plg_object_name(options.name);
    if (options.max_polygons < 1) {
        error = "the polygons per object must be at least 1";
        return false;
    }
    if (options.lod_levels < 1 || options.lod_levels > MESH_MAX_LOD_LEVELS) {
        error = "the levels of detail must be 1 to " + std::to_string(MESH_MAX_LOD_LEVELS);
        return false;
    }
    // The extent of the positions that faces use.
    Vec3 lo{0, 0, 0}, hi{0, 0, 0};
    bool any = false;
    for (const SourceFace& face : mesh.faces) {
        for (std::int32_t c : face.corners) {
            // Checked once here for every face, so the later loops and vertex_of can index
            // positions without testing again.
            if (c < 0 || static_cast<std::size_t>(c) >= mesh.positions.size()) {
                error = "a face names a vertex the model does not have";
                return false;
            }
            // Measured after the change of axes, because the placement below needs this world's
            // idea of up.
            const Vec3 p = in_world_axes(mesh.positions[static_cast<std::size_t>(c)], options.z_up);
            for (int a = 0; a < 3; ++a) {
                // Must come before the minimum and maximum, which a NaN would corrupt. Positions
                // no face uses are not looked at.
                if (!std::isfinite(p[a])) {
                    error = "the model holds a coordinate that is not a number";
                    return false;
                }
                // The first vertex sets the extent outright; starting from the zeros above would
                // wrongly stretch it to the origin.
                lo[a] = any ? std::min(lo[a], p[a]) : p[a];
                hi[a] = any ? std::max(hi[a], p[a]) : p[a];
            }
            any = true;
        }
    }
    if (!any) {
        error = "the model holds no polygons";
        return false;
    }
    // Placement, in this world's axes: x' = (x - ox) s, y' = (y - oy) s, z' = (z - oz) s.
    double s = options.scale;
    Vec3 origin{0, 0, 0};
    // A scale of 0 asks for a fit to options.size. A model 2 wide, 4 high and 1 deep with size
    // 1000 gets s = 250 and stands on y = 0, centred in x and z. With an explicit scale the model
    // keeps its own origin.
    if (s == 0) {
        double extent = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
        s = extent > 0 ? static_cast<double>(options.size) / extent : 1.0;
        origin = {(lo[0] + hi[0]) / 2, lo[1], (lo[2] + hi[2]) / 2};
    }
    WorkMesh work;
    // Keyed by the rounded position, so source vertices that land on the same point become one
    // vertex, whatever mesh they came from.
    std::map<std::array<Coord, 3>, std::int32_t> vertex_index;
    // Remembers the result for each source position, with -1 for one not converted yet.
    std::vector<std::int32_t> position_vertex(mesh.positions.size(), -1);
    auto vertex_of = [&](std::int32_t c) -> std::int32_t {
        std::int32_t& v = position_vertex[static_cast<std::size_t>(c)];
        if (v >= 0) return v;
        const Vec3 p = in_world_axes(mesh.positions[static_cast<std::size_t>(c)], options.z_up);
        std::array<Coord, 3> q;
        for (int a = 0; a < 3; ++a) {
            double value = std::round((p[a] - origin[a]) * s);
            // Tested before the cast, as converting a double outside the integer's range is
            // undefined. The -1 is not stored as a vertex; it tells the caller that the model does
            // not fit.
            if (!(value >= -1073741824.0 && value <= 1073741824.0)) return -1;
            q[a] = static_cast<Coord>(value);
        }
        auto [it, added] = vertex_index.emplace(q, static_cast<std::int32_t>(work.vertices.size()));
        if (added) work.vertices.push_back(q);
        return v = it->second;
    };
    // One entry per material in the same order, so that a face's material number indexes it
    // directly.
    std::vector<SurfaceColor> colours;
    for (const SourceMaterial& m : mesh.materials) colours.push_back(palette_surface_colour(m.rgb, m.emissive));
    const SourceMaterial fallback;
    const SurfaceColor fallback_colour = palette_surface_colour(fallback.rgb, false);
    std::map<std::uint32_t, SurfaceColor> vertex_colours;
    FaceStats stats;
    for (const SourceFace& face : mesh.faces) {
        ++out.polygons_in;
        std::vector<std::int32_t> corners;
        // The order stays: mirroring z turns the counter-clockwise order of the
        // library's y-up view into the counter-clockwise order of this world's
        // screen, whose y runs down.
        for (std::int32_t corner : face.corners) {
            std::int32_t v = vertex_of(corner);
            if (v < 0) {
                error = "the model is too large for the world's coordinates at this scale";
                return false;
            }
            corners.push_back(v);
        }
        // A negative number or one past the end selects the fallback colour and is not an error.
        SurfaceColor colour = face.material >= 0 && static_cast<std::size_t>(face.material) < colours.size()
                                  ? colours[static_cast<std::size_t>(face.material)]
                                  : fallback_colour;
        // A colour carried by the face itself takes precedence over its material, and is always
        // made cosine-lit.
        if (face.has_rgb) {
            // Vertex colours, looked up once per distinct 8-bit colour.
            std::uint32_t key = 0;
            // Packs the three components into 24 bits: (1, 0.5, 0) becomes 255, 128, 0 and the key
            // 0xFF8000. The palette search is slow enough to be worth saving for repeated colours.
            for (double c : face.rgb) key = key << 8 | static_cast<std::uint32_t>(std::lround(std::clamp(c, 0.0, 1.0) * 255));
            auto [it, added] = vertex_colours.try_emplace(key, 0);
            if (added) it->second = palette_surface_colour(face.rgb, false);
            colour = it->second;
        }
        add_face(work, corners, colour, stats);
    }
    out.triangulated = stats.triangulated;
    out.dropped = stats.dropped;
    // Counts the polygons at full detail, after cutting and dropping; coarser levels are not
    // included.
    out.polygons_out = static_cast<long>(work.polygons.size());
    if (work.polygons.empty()) {
        error = "the model holds no polygon with an area";
        return false;
    }
    if (options.lod_levels > 1) {
        const bool too_big = work.vertices.size() > static_cast<std::size_t>(MESH_OBJECT_VERTEX_LIMIT) ||
                             work.polygons.size() > static_cast<std::size_t>(MESH_OBJECT_VERTEX_LIMIT);
        // Levels of detail belong to a single object, so a model that would have to be split is
        // refused instead. The message tells a hard limit from one the user can raise.
        if (too_big || work.polygons.size() > static_cast<std::size_t>(options.max_polygons)) {
            error = "the model has " + std::to_string(work.polygons.size()) + " polygons and " +
                    std::to_string(work.vertices.size()) + " vertices, more than the one object of a #MULTI file " +
                    (too_big ? "can hold (" + std::to_string(MESH_OBJECT_VERTEX_LIMIT) +
                                   " of each); leave out the levels of detail"
                             : "holds with " + std::to_string(options.max_polygons) +
                                   " polygons per object; raise --max-polygons or leave out the levels of detail");
            return false;
        }
        out.multires = true;
        MeshObject object;
        const LodTable& table = LOD_TABLES[options.lod_levels];
        object.reps.push_back(make_rep(work, all_faces(work), table.thresholds[0]));
        for (int level = 1; level < options.lod_levels; ++level) {
            // Each level is computed from the full model rather than from the level before, so
            // rounding errors do not build up.
            WorkMesh coarse = decimate(work, table.cells[level]);
            // On a coarse grid all faces may collapse. The levels made so far are then kept, and
            // the last of them takes over the smallest sizes.
            if (coarse.polygons.empty()) break;
            object.reps.push_back(make_rep(coarse, all_faces(coarse), table.thresholds[level]));
        }
        // The coarsest representation shown is the last one: it serves every size below.
        object.reps.back().size = 0;
        out.objects.push_back(std::move(object));
        return true;
    }
    // Without levels of detail a model of any size is accepted, as one object for each part.
    for (const auto& part : split_parts(work, options.max_polygons)) {
        MeshObject object;
        object.reps.push_back(make_rep(work, part, 0));
        out.objects.push_back(std::move(object));
    }
    return true;
}

std::string mesh_plg_text(const ConvertedMesh& mesh) {
    std::ostringstream text;
    text << "# " << mesh.name << ": converted by kelvara-convert, " << mesh.objects.size()
         << (mesh.objects.size() == 1 ? " object\n" : " objects\n");
    // Written before the first object, and only for a file whose names carry thresholds.
    if (mesh.multires) text << "#MULTI\n";
    for (std::size_t o = 0; o < mesh.objects.size(); ++o) {
        for (const MeshRep& rep : mesh.objects[o].reps) {
            text << mesh.name;
            // In a #MULTI file the number after "_" is the threshold, as in "cube_40". Otherwise
            // several objects are told apart by a part number counted from 1, as in "cube-2", and
            // a single object keeps the bare name.
            if (mesh.multires) text << '_' << rep.size;
            else if (mesh.objects.size() > 1) text << '-' << o + 1;
            // The two counts must match the lines that follow: first the vertices, then the
            // polygons, whose corners count from 0 in this representation.
            text << ' ' << rep.vertices.size() << ' ' << rep.polygons.size() << '\n';
            for (const auto& v : rep.vertices) text << v[0] << ' ' << v[1] << ' ' << v[2] << '\n';
            // Holds "0x", four digits and the terminator, seven characters in all.
            char colour[8];
            for (const MeshPolygon& p : rep.polygons) {
                std::snprintf(colour, sizeof colour, "0x%.4X", static_cast<unsigned>(p.color));
                text << colour << ' ' << p.corners.size();
                for (std::int16_t c : p.corners) text << ' ' << c;
                text << '\n';
            }
        }
    }
    return text.str();
}

// Leaves the file open; closing it is up to the caller.
void write_mesh_plg(const ConvertedMesh& mesh, std::FILE* file) {
    const std::string text = mesh_plg_text(mesh);
    std::fwrite(text.data(), 1, text.size(), file);
}

bool mesh_import_available() {
#ifdef KELVARA_HAVE_ASSIMP
    return true;
#else
    return false;
#endif
}

// Flattens a library scene into plain lists of positions, materials and faces, with one index
// range for the whole model.
bool read_mesh_file(const std::string& path, SourceMesh& mesh, std::string& error) {
    mesh = SourceMesh{};
#ifdef KELVARA_HAVE_ASSIMP
    // The importer owns the scene and frees it on return, so everything needed is copied into
    // mesh.
    Assimp::Importer importer;
    // Points and lines have no surface: the library leaves them out.
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    // Vertices are joined by the conversion, at their rounded positions; the library's
    // joining is left out, as it would merge corners whose colours differ.
    const aiScene* scene = importer.ReadFile(path, aiProcess_PreTransformVertices | aiProcess_SortByPType);
    if (!scene || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE) || !scene->mRootNode) {
        error = "cannot read the model '" + path + "': " + importer.GetErrorString();
        return false;
    }
    // Adds one entry per scene material without skipping any, because the faces refer to them by
    // number.
    for (unsigned m = 0; m < scene->mNumMaterials; ++m) {
        const aiMaterial* material = scene->mMaterials[m];
        SourceMaterial out;
        aiColor3D colour(0.6f, 0.6f, 0.6f);
        // The diffuse colour is preferred, then the base colour of physically based materials;
        // with neither, the grey set above remains.
        if (material->Get(AI_MATKEY_COLOR_DIFFUSE, colour) != AI_SUCCESS) {
            aiColor4D base;
            if (material->Get(AI_MATKEY_BASE_COLOR, base) == AI_SUCCESS) colour = aiColor3D(base.r, base.g, base.b);
        }
        aiColor3D emissive(0, 0, 0);
        // A black emissive colour means that the surface does not glow, so it must not replace the
        // surface colour.
        if (material->Get(AI_MATKEY_COLOR_EMISSIVE, emissive) == AI_SUCCESS &&
            (emissive.r > 0 || emissive.g > 0 || emissive.b > 0)) {
            out.emissive = true;
            colour = emissive;
        }
        out.rgb[0] = colour.r;
        out.rgb[1] = colour.g;
        out.rgb[2] = colour.b;
        mesh.materials.push_back(out);
    }
    // The node tree is not walked: the import flags made the library apply the node transforms to
    // the vertices already.
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh* source = scene->mMeshes[m];
        // Indices within a library mesh start at 0, so they are shifted by the positions collected
        // so far. After a first mesh of 100 vertices, index 5 of the second becomes 105.
        const auto base = static_cast<std::int32_t>(mesh.positions.size());
        for (unsigned v = 0; v < source->mNumVertices; ++v)
            mesh.positions.push_back({source->mVertices[v].x, source->mVertices[v].y, source->mVertices[v].z});
        for (unsigned f = 0; f < source->mNumFaces; ++f) {
            const aiFace& face = source->mFaces[f];
            if (face.mNumIndices < 3) continue;
            SourceFace out;
            out.material = static_cast<std::int32_t>(source->mMaterialIndex);
            for (unsigned k = 0; k < face.mNumIndices; ++k) out.corners.push_back(base + static_cast<std::int32_t>(face.mIndices[k]));
            if (source->HasVertexColors(0)) {
                out.has_rgb = true;
                // A face has one colour here, so each corner contributes an equal share, a third
                // for a triangle. Alpha is ignored.
                for (unsigned k = 0; k < face.mNumIndices; ++k) {
                    const aiColor4D& c = source->mColors[0][face.mIndices[k]];
                    out.rgb[0] += c.r / face.mNumIndices;
                    out.rgb[1] += c.g / face.mNumIndices;
                    out.rgb[2] += c.b / face.mNumIndices;
                }
            }
            mesh.faces.push_back(std::move(out));
        }
    }
    return true;
#else
    error = "cannot read the model '" + path + "': this build has no mesh import (the Open Asset Import Library was not found)";
    return false;
#endif
}

// Takes the options by value, as it may fill in the name without changing the caller's copy.
bool import_mesh_file(const std::string& path, MeshImportOptions options, ConvertedMesh& out, std::string& error) {
    if (options.name.empty()) {
        // Without a separator, find_last_of gives npos and adding 1 wraps to 0, so the whole path
        // is used. The name ends at the first dot: "models/red.box.obj" gives "red".
        const std::string base = path.substr(path.find_last_of("/\\") + 1);
        options.name = base.substr(0, base.find('.'));
    }
    SourceMesh mesh;
    if (!read_mesh_file(path, mesh, error)) return false;
    if (!convert_mesh(mesh, options, out, error)) {
        error = "cannot convert the model '" + path + "': " + error;
        return false;
    }
    return true;
}

// True means that the argument was one of these options, even if its value was bad, so the caller
// has to look at error as well. A rejected value leaves options unchanged.
bool parse_mesh_option(const std::vector<std::string>& arguments, std::size_t& i, MeshImportOptions& options,
                       std::string& error) {
    const std::string& a = arguments[i];
    if (a == "--z-up") {
        options.z_up = true;
        return true;
    }
    // Leaves i and error alone, so the caller can try the argument as something else.
    if (a != "--size" && a != "--scale" && a != "--max-polygons" && a != "--lod") return false;
    if (i + 1 >= arguments.size()) {
        error = "option " + a + " needs a number";
        return true;
    }
    // Moves i onto the value, so the caller's own step then passes both arguments.
    const std::string& text = arguments[++i];
    double v = 0;
    if (a == "--scale") {
        if (!parse_number(text, 1e-9, 1e9, v)) error = "option --scale needs a positive number, not '" + text + "'";
        else options.scale = v;
    } else if (a == "--size") {
        // Whole numbers in any notation strtod reads are accepted, such as 1e3. Success also sets
        // scale to 0, so the later option wins: "--scale 2 --size 500" fits the model to 500,
        // while the reverse order scales by 2.
        if (!parse_number(text, 1, 1000000000, v) || v != std::floor(v))
            error = "option --size needs a whole number from 1 to 1000000000, not '" + text + "'";
        else options.size = static_cast<std::int32_t>(v), options.scale = 0;
    } else if (a == "--max-polygons") {
        if (!parse_number(text, 1, 10000000, v) || v != std::floor(v))
            error = "option --max-polygons needs a positive whole number, not '" + text + "'";
        else options.max_polygons = static_cast<int>(v);
    } else {
        // The upper limit also protects convert_mesh's table lookup, which has one row per number
        // of levels; convert_mesh checks it again for options set elsewhere.
        if (!parse_number(text, 1, MESH_MAX_LOD_LEVELS, v) || v != std::floor(v))
            error = "option --lod needs a number from 1 to " + std::to_string(MESH_MAX_LOD_LEVELS) + ", not '" + text + "'";
        else options.lod_levels = static_cast<int>(v);
    }
    return true;
}

}  // namespace kelvara
