#include "platform/dos_file.h"

#include "app/shell_state.h"
#include "platform/message_text.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvara {

namespace {

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.empty() ? "." : path.c_str(), &st) == 0;
}

// The entry of `dir` that equals `part` without regard to case, or empty.
std::string find_case_insensitive(const std::string& dir, const std::string& part) {
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return {};
    std::vector<std::string> matches;
    while (dirent* e = ::readdir(d)) {
        if (::strcasecmp(e->d_name, part.c_str()) == 0) matches.emplace_back(e->d_name);
    }
    ::closedir(d);
    if (matches.empty()) return {};
    std::sort(matches.begin(), matches.end());
    return matches.front();
}

}  // namespace

std::string resolve_dos_path(const std::string& name) {
    std::string unix_name = name;
    std::replace(unix_name.begin(), unix_name.end(), '\\', '/');
    if (unix_name.empty() || exists(unix_name)) return unix_name;

    // Walk the parts, fixing the case of each one that does not exist.
    std::string result;
    std::size_t start = 0;
    if (unix_name[0] == '/') {
        result = "/";
        start = 1;
    }
    while (start <= unix_name.size()) {
        std::size_t slash = unix_name.find('/', start);
        std::string part = unix_name.substr(start, slash == std::string::npos ? std::string::npos
                                                                              : slash - start);
        if (!part.empty()) {
            std::string candidate = result + part;
            if (!exists(candidate)) {
                std::string match = find_case_insensitive(result, part);
                if (!match.empty()) candidate = result + match;
            }
            result = candidate;
        }
        if (slash == std::string::npos) break;
        result += "/";
        start = slash + 1;
    }
    return result;
}

std::string make_path_with(const std::string& prefix, const std::string& name) {
    std::string path = name;
    if (!prefix.empty() && name.find_first_of("\\/") == std::string::npos) path = prefix + "/" + name;
    if (path.size() > MAX_PATH_LENGTH) path.resize(MAX_PATH_LENGTH);
    return path;
}

std::string make_path(const std::string& name) { return make_path_with(shell().directory_prefix, name); }

std::unique_ptr<DataFile> DataFile::open(const std::string& name, Mode mode) {
    std::string path = resolve_dos_path(name);
    // Without blocking, so that a FIFO with no writer cannot hold the open.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        std::fprintf(stderr, "kelvara: '%s' is not a regular file; not read\n", message_quote(path).c_str());
        return nullptr;
    }
    // One byte past the bound tells a file that is too large, also one that grows while read.
    std::string bytes;
    bool too_large = static_cast<std::uint64_t>(st.st_size) > MAX_DATA_FILE_SIZE;
    char buffer[65536];
    while (!too_large) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        too_large = bytes.size() > MAX_DATA_FILE_SIZE;
    }
    ::close(fd);
    if (too_large) {
        std::fprintf(stderr, "kelvara: '%s' is larger than %zu MiB; not read\n", message_quote(path).c_str(),
                     MAX_DATA_FILE_SIZE >> 20);
        return nullptr;
    }
    return from_bytes(std::move(bytes), mode, path);
}

std::unique_ptr<DataFile> DataFile::from_bytes(std::string bytes, Mode mode, std::string path) {
    if (mode == Mode::TEXT) {
        std::size_t stop = bytes.find('\x1a');
        if (stop != std::string::npos) bytes.resize(stop);
        std::string text;
        text.reserve(bytes.size());
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
            text += bytes[i];
        }
        bytes = std::move(text);
    }
    return std::unique_ptr<DataFile>(new DataFile(std::move(bytes), std::move(path)));
}

int DataFile::getc() {
    if (pos_ >= bytes_.size()) {
        pos_ = bytes_.size() + 1;  // remembers that EOF was read, so ungetc(EOF) is a no-op
        return EOF;
    }
    return static_cast<unsigned char>(bytes_[pos_++]);
}

void DataFile::ungetc(int c) {
    if (c == EOF) {
        if (pos_ > bytes_.size()) pos_ = bytes_.size();
        return;
    }
    if (pos_ > 0) --pos_;
}

bool DataFile::gets(std::string& line, std::size_t max) {
    line.clear();
    if (pos_ >= bytes_.size() || max == 0) return false;
    while (pos_ < bytes_.size() && line.size() < max) {
        char c = bytes_[pos_++];
        line += c;
        if (c == '\n') break;
    }
    return true;
}

std::size_t DataFile::read(void* buffer, std::size_t count) {
    std::size_t available = pos_ < bytes_.size() ? bytes_.size() - pos_ : 0;
    std::size_t n = std::min(count, available);
    if (n) std::memcpy(buffer, bytes_.data() + pos_, n);
    pos_ += n;
    return n;
}

namespace {

// The file a path finally names: symbolic links followed (at most 40 of
// them, as the system does), relative links taken from the link's directory.
// A path that names nothing, or a link to nothing, names the file it would create.
std::string final_target(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= link.size()) return path;
        link.resize(static_cast<std::size_t>(n));
        std::size_t slash = path.rfind('/');
        path = (link[0] == '/' || slash == std::string::npos) ? link : path.substr(0, slash + 1) + link;
    }
    return path;
}

}  // namespace

AtomicWriter::AtomicWriter(const std::string& name) : target_(resolve_dos_path(name)) {
    const std::string file = final_target(target_);
    struct stat st;
    const bool exists = ::stat(file.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return;
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or FIFO is written into as it is: it cannot be replaced, and
        // holds no old contents to keep. A FIFO with no reader fails at once.
        int fd = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        file_ = ::fdopen(fd, "wb");
        if (!file_) ::close(fd);
        direct_ = true;
        return;
    }
    // The new contents go to a fresh file beside the one the path names (the
    // file a symbolic link points to, so that the link stays a link), with
    // the old file's permissions.
    temp_ = file + ".kelvara-tmp-" + std::to_string(::getpid());
    final_ = file;
    ::unlink(temp_.c_str());
    int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return;
    if (exists) ::fchmod(fd, st.st_mode & 07777);
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        ::close(fd);
        ::unlink(temp_.c_str());
    }
}

AtomicWriter::~AtomicWriter() {
    if (file_) std::fclose(file_);
    if (!committed_ && !direct_ && !temp_.empty()) std::remove(temp_.c_str());
}

bool AtomicWriter::write(const void* data, std::size_t count) {
    if (!ok()) return false;
    if (std::fwrite(data, 1, count, file_) != count) failed_ = true;
    return !failed_;
}

bool AtomicWriter::printf(const char* format, ...) {
    if (!ok()) return false;
    va_list args;
    va_start(args, format);
    int n = std::vfprintf(file_, format, args);
    va_end(args);
    if (n < 0) failed_ = true;
    return !failed_;
}

bool AtomicWriter::commit() {
    if (!file_) return false;
    bool good = !failed_ && std::fflush(file_) == 0 && !std::ferror(file_);
    // On disk before it replaces the old file: a full disk shows here at the latest.
    if (good && !direct_) good = ::fsync(::fileno(file_)) == 0;
    good = (std::fclose(file_) == 0) && good;
    file_ = nullptr;
    if (!good) return false;
    if (!direct_ && std::rename(temp_.c_str(), final_.c_str()) != 0) return false;
    committed_ = true;
    return true;
}

}  // namespace kelvara
