/*
 * Handles what a command exchanges with the outside: files, the standard streams, the library's
 * log and its point mapping. Input trouble is thrown as UsageError and output trouble as Failure,
 * while mapping hands back the library's code, which ResultText turns into words.
 * GuardClosedDescriptor sets two flags that OpenInput and the Stdout methods consult, so it has to
 * run before them. LogRouter passes log lines to a CropLog, which works out the fate of the
 * regions from the order of the lines.
 */
#include "ToolSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "VexaHostControl.h"

namespace zaniq {
namespace {

std::string reason(int error) {
    return std::strerror(error);
}

bool gStdinClosedAtStart = false;
bool gStdoutClosedAtStart = false;

}  // namespace

LogRouter::LogRouter(bool show) : show_(show) {
    // Every level on, printed by the sink below: the platform's own stderr printing would
    // show a line once per channel it passes through.
    VexaHostEnableAllLogs(0);
    VexaHostSetLogSink(&LogRouter::onRecord, this);
}

LogRouter::~LogRouter() {
    VexaHostResetLogs();
}

void LogRouter::onRecord(void* user, const VexaHostLogRecord* record) {
    auto* self = static_cast<LogRouter*>(user);
    // CropLog numbers the regions by counting lines, so a line must reach it only once; records of
    // other sinks are left out.
    if (record->sink != VEXA_HOST_SINK_ZAN_LOG) {
        return;
    }
    if (self->show_) {
        std::fprintf(stderr, "%s\n", record->text);
    }
    self->crop_.Feed(record->text);
}

void CropLog::Feed(const char* text) {
    const char* adjusted = std::strstr(text, "adjusted apply crop [");
    // r is filled number by number, so adjusted_ changes only when all four were read; a later
    // complete line replaces an earlier one.
    ZANRectangle r;
    if (adjusted != nullptr && std::sscanf(adjusted, "adjusted apply crop [%d %d %d %d]", &r.left,
                                           &r.top, &r.width, &r.height) == 4) {
        adjusted_ = r;
        haveAdjusted_ = true;
    }
    // Each outcome line uses up one index, but only drops are stored. The lines mapped, dropped,
    // mapped leave droppedRegions_ = {1} and regionsSeen_ = 3.
    if (std::strstr(text, "Drop region l/t/w/h") != nullptr) {
        droppedRegions_.push_back(regionsSeen_++);
    } else if (std::strncmp(text, "CropDEBUG: region idx - ", 24) == 0 &&
               std::strstr(text, " Region In[") != nullptr) {
        ++regionsSeen_;
    }
}

bool CropLog::RegionKept(unsigned index) const {
    return std::find(droppedRegions_.begin(), droppedRegions_.end(), index) ==
           droppedRegions_.end();
}

void CropLog::ForgetRegions() {
    droppedRegions_.clear();
    regionsSeen_ = 0;
}

std::FILE* OpenInput(const std::string& path) {
    if (path.empty() || path == "-") {
        // Descriptor 0 is then /dev/null, which would read as an empty input rather than as an
        // error.
        if (gStdinClosedAtStart) {
            throw UsageError{"stdin: " + reason(EBADF)};
        }
        return stdin;
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        throw UsageError{path + ": " + reason(errno)};
    }
    struct stat info;
    // On Linux fopen opens a directory for reading without complaint and only the read fails, so
    // it is caught here.
    if (fstat(fileno(f), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(f);
        throw UsageError{path + ": is a directory, not a file"};
    }
    return f;
}

std::string ReadWholeFile(const std::string& path, size_t maxBytes) {
    std::FILE* f = OpenInput(path);
    struct stat info;
    // Only a regular file has a size to judge in advance; a pipe or terminal is held to the limit
    // by the loop below.
    if (fstat(fileno(f), &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<unsigned long long>(info.st_size) > maxBytes) {
        if (f != stdin) {
            std::fclose(f);
        }
        throw UsageError{path + ": " + std::to_string(info.st_size) +
                         " bytes, more than the limit of " + std::to_string(maxBytes)};
    }
    std::string text;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        text.append(buffer, n);
        if (text.size() > maxBytes) {
            break;
        }
    }
    bool failed = std::ferror(f) != 0;
    // Saved before fclose, which may change errno.
    int error = errno;
    if (f != stdin) {
        std::fclose(f);
    }
    std::string name = f == stdin ? std::string("stdin") : path;
    if (failed) {
        throw UsageError{name + ": " + reason(error)};
    }
    if (text.size() > maxBytes) {
        throw UsageError{name + ": more than the limit of " + std::to_string(maxBytes) + " bytes"};
    }
    return text;
}

void WriteWholeFile(const std::string& path, const std::string& text) {
    struct stat info;
    // lstat looks at the link itself, so a symbolic link counts as non-regular: it is written
    // through and not replaced by the rename. A path that does not exist yet goes through the
    // temporary file.
    bool direct = lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
    if (direct && S_ISDIR(info.st_mode)) {
        throw Failure{path + ": is a directory"};
    }
    std::string target = path;
    int fd;
    if (direct) {
        fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    } else {
        target = path + ".XXXXXX";
        fd = mkostemp(&target[0], O_CLOEXEC);
    }
    if (fd < 0) {
        throw Failure{path + ": " + reason(errno)};
    }
    if (!direct) {
        // mkostemp creates the file with mode 0600, and the umask can only be read by setting it.
        // With a umask of 022 the file ends up 0644, like one created in the usual way.
        mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }
    int error = 0;
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0 && error == 0) {
        ssize_t n = write(fd, data, left);
        if (n < 0 && errno != EINTR) {
            error = errno;
        } else if (n > 0) {
            data += n;
            left -= static_cast<size_t>(n);
        }
    }
    // Some file systems report a failed write only at close, so this result counts too and must be
    // known before the rename.
    if (close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && !direct && rename(target.c_str(), path.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        if (!direct) {
            unlink(target.c_str());
        }
        throw Failure{path + ": " + reason(error)};
    }
}

namespace {

// Holds a closed standard descriptor on /dev/null; true when it was closed.
bool holdIfClosed(int descriptor, int mode) {
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) {
        return false;
    }
    int fd = open("/dev/null", mode);
    // open returns the lowest free descriptor, often the closed one itself; dup2 is for when a
    // lower one was free.
    if (fd >= 0 && fd != descriptor) {
        dup2(fd, descriptor);
        close(fd);
    }
    return true;
}

}  // namespace

void Stdout::GuardClosedDescriptor() {
    // In descriptor order, so that /dev/null lands on the closed one.
    gStdinClosedAtStart = holdIfClosed(STDIN_FILENO, O_RDONLY);
    gStdoutClosedAtStart = holdIfClosed(STDOUT_FILENO, O_WRONLY);
    holdIfClosed(STDERR_FILENO, O_WRONLY);  // messages are lost; the status still tells
}

void Stdout::Write(const char* data, size_t size) {
    // /dev/null would accept the bytes and the loss would go unnoticed.
    if (gStdoutClosedAtStart) {
        throw Failure{"stdout: " + reason(EBADF)};
    }
    if (size != 0 && std::fwrite(data, 1, size, stdout) != size) {
        throw Failure{"stdout: " + reason(errno)};
    }
}

void Stdout::Printf(const char* format, ...) {
    char small[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) {
        throw Failure{"stdout: formatting failed"};
    }
    // n leaves out the terminating zero: 511 characters still fit in small, 512 need the larger
    // buffer. The first pass used up args, hence the second va_start.
    if (static_cast<size_t>(n) < sizeof small) {
        Write(small, static_cast<size_t>(n));
        return;
    }
    std::string large(static_cast<size_t>(n) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(&large[0], large.size(), format, args);
    va_end(args);
    Write(large.data(), static_cast<size_t>(n));
}

void Stdout::Flush() {
    if (gStdoutClosedAtStart) {
        return;
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        throw Failure{"stdout: " + reason(errno)};
    }
}

void Stdout::Finish() {
    Flush();
    if (gStdoutClosedAtStart) {
        return;
    }
    if (std::fclose(stdout) != 0) {
        throw Failure{"stdout: " + reason(errno)};
    }
}

PointMapper::PointMapper() {
    // The result code is kept instead of thrown: Map returns it on failure, and the destructor
    // frees the block only if it was allocated.
    allocated_ = ZanIQUtils::AllocateTarnWarpsMemory(1, &warp_);
}

PointMapper::~PointMapper() {
    if (allocated_ == IQ_RESULT_SUCCESS) {
        ZanIQUtils::DeAllocateTarnWarpsMemory(1, &warp_);
    }
}

int32_t PointMapper::Map(const OXAWarpsCropTransform& record, const ZANPointF* in, size_t count,
                         ZANPointF* out) {
    if (allocated_ != IQ_RESULT_SUCCESS) {
        return allocated_;
    }
    return ZanIQUtils::ConvertToApplyWarpsForPoints(&record, static_cast<unsigned>(count), in, out,
                                                    warp_);
}

int32_t MapPoints(const OXAWarpsCropTransform& record, const std::vector<ZANPointF>& in,
                  std::vector<ZANPointF>* out) {
    constexpr size_t kChunk = 100000;
    PointMapper mapper;
    // Sized up front so that each chunk writes at its own offset. in and out must be different
    // vectors, as this overwrites the old contents. 250000 points go in chunks of 100000, 100000
    // and 50000; after a failure, the chunks past the failed one stay at zero.
    out->assign(in.size(), ZANPointF{0.0f, 0.0f});
    for (size_t start = 0; start < in.size(); start += kChunk) {
        size_t n = std::min(kChunk, in.size() - start);
        int32_t code = mapper.Map(record, in.data() + start, n, out->data() + start);
        if (code != IQ_RESULT_SUCCESS) {
            return code;
        }
    }
    return IQ_RESULT_SUCCESS;
}

std::string ResultText(int32_t code) {
    char buffer[64];
    switch (code) {
        case IQ_RESULT_INVALID_ARG:
            return "invalid argument (4)";
        case IQ_RESULT_INVALID_POINTER:
            return "invalid pointer (5)";
        case IQ_RESULT_NO_MEMORY:
            return "out of memory (8)";
        case 0x4000001:
            return "transform failed (0x4000001)";
        case 0x4000002:
            return "invalid warp input (0x4000002)";
        default:
            std::snprintf(buffer, sizeof buffer, "code %d", static_cast<int>(code));
            return buffer;
    }
}

}  // namespace zaniq
