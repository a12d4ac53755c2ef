// Data files with the rules old worlds were written for: "\" and "/" both
// separate directories, a name that does not exist as written is matched
// without regard to case within its directory (CUBE.PLG finds cube.plg), and
// text-mode reading turns CR LF into LF and stops at a Ctrl-Z byte.
//
// Every data file of the system is opened through `DataFile::open`; saved
// files are written through `AtomicWriter`, which replaces the target only
// once the whole file is written. Nothing here knows any file format.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace kelvara {

// The host path for a DOS-style name: separators become "/", and each part
// that does not exist as written is replaced by the one entry of its directory
// that matches it without regard to case (the first in name order if several
// do). Parts that match nothing are kept as written.
std::string resolve_dos_path(const std::string& name);

// Joins the data directory prefix and a name: when `prefix` is non-empty and
// `name` has no "\" or "/", the result is prefix + "/" + name; otherwise the
// name itself. The result is cut at 99 characters.
std::string make_path(const std::string& name);
std::string make_path_with(const std::string& prefix, const std::string& name);

constexpr std::size_t MAX_PATH_LENGTH = 99;

// The most bytes a data file may hold: far above any real world, object,
// figure, picture or script, and low enough that a path naming an endless
// device cannot exhaust memory.
constexpr std::size_t MAX_DATA_FILE_SIZE = std::size_t{64} << 20;

// A whole file read into memory at open, read back like a C stream.
class DataFile {
public:
    enum class Mode { TEXT, BINARY };
    // Null when the file cannot be opened. Only regular files are read: a
    // device, FIFO or socket is refused at once (never waited for), and so is
    // a file larger than MAX_DATA_FILE_SIZE; both say so on standard error,
    // naming the file. A missing file is left to the caller to report.
    static std::unique_ptr<DataFile> open(const std::string& name, Mode mode = Mode::TEXT);
    // Wraps bytes already in memory (tests, built-in files); text rules apply in TEXT mode.
    static std::unique_ptr<DataFile> from_bytes(std::string bytes, Mode mode = Mode::TEXT,
                                                std::string path = {});

    int getc();                 // next byte (0..255), or EOF
    void ungetc(int c);         // puts back the last byte read (one step)
    // Like fgets: reads up to and including the next '\n', at most `max` bytes;
    // false at end of file with nothing read.
    bool gets(std::string& line, std::size_t max);
    std::size_t read(void* buffer, std::size_t count);
    bool eof() const { return pos_ >= bytes_.size(); }
    std::size_t size() const { return bytes_.size(); }
    std::size_t tell() const { return pos_; }
    void seek(std::size_t pos) { pos_ = pos < bytes_.size() ? pos : bytes_.size(); }
    const std::string& path() const { return path_; }

private:
    DataFile(std::string bytes, std::string path) : bytes_(std::move(bytes)), path_(std::move(path)) {}
    std::string bytes_;
    std::string path_;
    std::size_t pos_ = 0;
};

// Writes a file next to its target and renames it over the target on commit():
// a failed or abandoned write leaves any old file as it was. A target that is
// a symbolic link has the file it points to replaced, and stays a link; a
// target that is a device or FIFO (/dev/null, a pipe) is written into
// directly, since it cannot be replaced; a directory cannot be written.
class AtomicWriter {
public:
    explicit AtomicWriter(const std::string& name);  // name resolved with resolve_dos_path
    ~AtomicWriter();                                   // removes the temporary unless committed
    AtomicWriter(const AtomicWriter&) = delete;
    AtomicWriter& operator=(const AtomicWriter&) = delete;

    bool ok() const { return file_ != nullptr && !failed_; }
    std::FILE* file() { return file_; }               // for fprintf and fwrite
    bool write(const void* data, std::size_t count);
    bool printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Flushes, closes and renames; false (and the old file intact) on any error.
    bool commit();
    const std::string& target() const { return target_; }

private:
    std::string target_;
    std::string final_;  // the file renamed over: the target with its links followed
    std::string temp_;
    bool direct_ = false;  // writing into a device or FIFO itself
    std::FILE* file_ = nullptr;
    bool failed_ = false;
    bool committed_ = false;
};

}  // namespace kelvara
