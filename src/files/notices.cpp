#include "files/notices.h"

#include "diag/log.h"
#include "platform/data_lookup.h"

namespace kelvara {
namespace {

struct NoticeState {
    std::vector<MissingFile> missing;
    int not_understood = 0;
};
NoticeState g_notices;

std::string current_place() {
    const NamingPlace* place = naming_place();
    if (place == nullptr) return "a statement";
    return place->line > 0 ? place->path + ":" + std::to_string(place->line) : place->path;
}

}  // namespace

void note_not_understood(const std::string& why) {
    ++g_notices.not_understood;
    log_printf("%s: %s\n", current_place().c_str(), why.c_str());
}

void note_missing_file(const char* what, const std::string& name) {
    const std::string place = current_place();
    note_not_understood(std::string(what) + " file '" + name + "' not found");
    for (const MissingFile& m : g_notices.missing)
        if (m.name == name) return;
    g_notices.missing.push_back({what, name, place});
}

const std::vector<MissingFile>& missing_files() { return g_notices.missing; }
int lines_not_understood() { return g_notices.not_understood; }

void write_notices(std::FILE* out, bool summary) {
    for (const MissingFile& m : g_notices.missing)
        std::fprintf(out, "Not found: %s file '%s' (named in %s)\n", m.what.c_str(), m.name.c_str(),
                     m.place.c_str());
    if (summary && g_notices.not_understood > 0) {
        std::fprintf(out, "%d world-file line%s not understood or not usable; --log stdout lists %s\n",
                     g_notices.not_understood, g_notices.not_understood == 1 ? " was" : "s were",
                     g_notices.not_understood == 1 ? "it" : "them");
    }
}

void reset_notices() { g_notices = NoticeState{}; }

}  // namespace kelvara
