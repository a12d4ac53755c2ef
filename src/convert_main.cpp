// kelvara-convert: a model of another tool into a PLG file (any format the Open
// Asset Import Library reads), or PLG objects into a model file for other tools
// (OBJ with its MTL, or glTF). The conversions themselves live in
// src/files/mesh_import.h and src/files/mesh_export.h.
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "files/mesh_export.h"
#include "files/mesh_import.h"
#include "platform/dos_file.h"

namespace {

// Goes to standard output when help is asked for, with exit code 0, and to standard error with
// exit code 2 when the file count is wrong.
const char* const USAGE =
    "Usage: kelvara-convert [options] INPUT OUTPUT\n"
    "\n"
    "  model -> PLG   INPUT is a model (OBJ, STL, PLY, OFF, glTF 2, 3DS, ...), OUTPUT a .plg file\n"
    "  PLG -> model   INPUT is a .plg file, OUTPUT a .obj (with a .mtl beside it), .gltf or .glb file\n"
        "\n"
    "Options for model -> PLG:\n"
    "  --size N          the model's largest extent in world units (default 1000); it is\n"
    "                    centred on x = z = 0 and stands on y = 0\n"
    "  --scale F         world units per model unit instead, the model left where it is\n"
    "  --max-polygons N  polygons per object (default 800, one object list's room); a larger\n"
    "                    model becomes several objects\n"
    "  --lod N           N levels of detail (2 to 4) in a #MULTI file of one object\n"
    "  --z-up            the model's up axis is z (CAD and 3-D printing tools), not y\n";

// Lowers the case of text only, so tail must already be lower case: "MODEL.PLG" matches ".plg",
// but nothing matches ".PLG".
bool ends_with(const std::string& text, const std::string& tail) {
    // Without this guard the unsigned size subtraction below would wrap for a text shorter than
    // the tail.
    if (text.size() < tail.size()) return false;
    for (std::size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - tail.size() + i])) != tail[i]) return false;
    return true;
}

int export_plg(const std::string& input, const std::string& output) {
    std::string error;
    long objects = 0;
    if (!kelvara::export_plg_file(input, output, objects, error)) {
        std::fprintf(stderr, "kelvara-convert: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s: %ld object%s -> %s\n", input.c_str(), objects, objects == 1 ? "" : "s", output.c_str());
    return 0;
}

// Converts the whole model in memory before the writer exists, so a failed import returns 1
// without touching the output path.
int import_to_plg(const std::string& input, const std::string& output, const kelvara::MeshImportOptions& options) {
    kelvara::ConvertedMesh mesh;
    std::string error;
    if (!kelvara::import_mesh_file(input, options, mesh, error)) {
        std::fprintf(stderr, "kelvara-convert: %s\n", error.c_str());
        return 1;
    }
    kelvara::AtomicWriter writer(output);
    if (writer.ok()) kelvara::write_mesh_plg(mesh, writer.file());
    // A writer that did not open skips commit through the short circuit, so failures to open and
    // to commit end in the same message and exit code.
    if (!writer.ok() || !writer.commit()) {
        std::fprintf(stderr, "kelvara-convert: cannot write '%s'\n", output.c_str());
        return 1;
    }
    // The level count reads objects[0] only for a multires mesh. The temporary string behind
    // c_str() lives until printf returns.
    std::printf("%s: %ld faces (%ld triangulated, %ld without area left out) -> %s: %zu object%s, %ld polygons%s\n",
                input.c_str(), mesh.polygons_in, mesh.triangulated, mesh.dropped, output.c_str(), mesh.objects.size(),
                mesh.objects.size() == 1 ? "" : "s", mesh.polygons_out,
                mesh.multires ? (", " + std::to_string(mesh.objects[0].reps.size()) + " levels of detail").c_str() : "");
    return 0;
}

}  // namespace

// Exit codes: 0 for success or help, 1 for a failed conversion, 2 for a command line that cannot
// be used.
int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    kelvara::MeshImportOptions options;
    options.name.clear();
    std::vector<std::string> files;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string error;
        if (arguments[i] == "--help" || arguments[i] == "-h") {
            std::fputs(USAGE, stdout);
            return 0;
        }
        // A true result means the argument was a conversion option; a non-empty error then means
        // it was unusable. The error string is new in each pass, so no earlier text can leak in.
        if (kelvara::parse_mesh_option(arguments, i, options, error)) {
            if (!error.empty()) {
                std::fprintf(stderr, "kelvara-convert: %s\n", error.c_str());
                return 2;
            }
            continue;
        }
        // A lone "--" or a single-dash word such as "-x" is not caught here and counts as a file
        // name.
        if (arguments[i].size() > 2 && arguments[i].compare(0, 2, "--") == 0) {
            std::fprintf(stderr, "kelvara-convert: unknown option '%s' (see --help)\n", arguments[i].c_str());
            return 2;
        }
        files.push_back(arguments[i]);
    }
    // Checked after the loop, so options may stand before, between or after the two names.
    if (files.size() != 2) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    // The input's extension alone picks the direction; the import options play no part in an
    // export.
    if (ends_with(files[0], ".plg")) return export_plg(files[0], files[1]);
    return import_to_plg(files[0], files[1], options);
}
