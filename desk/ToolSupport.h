// Shared pieces of the zaniq commands and the Python module: failures, checked reads and
// writes, log routing, point mapping in chunks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "VexaHostControl.h"
#include "ZanIQUtils.h"

namespace zaniq {

// A usage or input problem: reported as one line, exit status 2.
struct UsageError {
    std::string message;
};

// The library refused, or an output could not be written: one line, exit status 1.
struct Failure {
    std::string message;
};

// What the crop's log lines tell: the adjusted crop, and which regions the library
// dropped. Fed with the text of each ZanLog line (VEXA_HOST_SINK_ZAN_LOG) in order, from
// any sink: the tool's LogRouter or the Python module's own.
class CropLog {
  public:
    void Feed(const char* text);
    bool HaveAdjustedCrop() const { return haveAdjusted_; }
    ZANRectangle AdjustedCrop() const { return adjusted_; }
    // A region is kept unless the library logged that it dropped it. The library judges
    // regions in order and logs one outcome for each: its drop line ("Drop region
    // l/t/w/h", which carries no index) or the mapped line ("region idx - N Region In").
    bool RegionKept(unsigned index) const;
    // Before another call with regions.
    void ForgetRegions();

  private:
    bool haveAdjusted_ = false;
    ZANRectangle adjusted_{};
    unsigned regionsSeen_ = 0;
    std::vector<unsigned> droppedRegions_;
};

// Routes the library's log lines while it lives: every level on, the crop's lines read
// into a CropLog, and with `show` every line printed once on stderr.
class LogRouter {
  public:
    explicit LogRouter(bool show);
    ~LogRouter();
    LogRouter(const LogRouter&) = delete;
    LogRouter& operator=(const LogRouter&) = delete;

    const CropLog& Crop() const { return crop_; }
    bool HaveAdjustedCrop() const { return crop_.HaveAdjustedCrop(); }
    ZANRectangle AdjustedCrop() const { return crop_.AdjustedCrop(); }
    bool RegionKept(unsigned index) const { return crop_.RegionKept(index); }
    void ForgetRegions() { crop_.ForgetRegions(); }

  private:
    static void onRecord(void* user, const VexaHostLogRecord* record);
    bool show_;
    CropLog crop_;
};

// Largest input file read whole: a record is 27840 bytes, a JSON description of the
// largest grid about 150 KB; 16 MiB leaves room for any formatting.
constexpr size_t kMaxWholeFileBytes = 16u << 20;

// "" or "-": standard input. A path that cannot be opened or is a directory throws
// UsageError naming it.
std::FILE* OpenInput(const std::string& path);
// Reads a whole file of at most `maxBytes`; the size is checked before reading. Throws
// UsageError "PATH: reason".
std::string ReadWholeFile(const std::string& path, size_t maxBytes = kMaxWholeFileBytes);

// Writes `text` to `path` through a temporary file beside it, renamed over the target
// once complete, so a failed write leaves nothing half-written. Devices and other
// non-regular targets (/dev/null, a pipe) are written directly. Throws Failure
// "PATH: reason".
void WriteWholeFile(const std::string& path, const std::string& text);

// Standard output with every write checked. The first failed write throws Failure
// "stdout: reason"; Finish() flushes and closes and throws the same way.
class Stdout {
  public:
    static void Write(const char* data, size_t size);
    static void Write(const std::string& text) { Write(text.data(), text.size()); }
    static void Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void Flush();
    static void Finish();
    // Called first in main: standard descriptors closed at start are held on /dev/null so
    // that no file opened later takes their place; then every write to a closed standard
    // output fails, and reading a closed standard input fails.
    static void GuardClosedDescriptor();
};

// Maps points through a record with a warp memory block allocated once for all chunks.
class PointMapper {
  public:
    PointMapper();
    ~PointMapper();
    PointMapper(const PointMapper&) = delete;
    PointMapper& operator=(const PointMapper&) = delete;
    // IQ_RESULT_SUCCESS or the library's code.
    int32_t Map(const OXAWarpsCropTransform& record, const ZANPointF* in, size_t count,
                ZANPointF* out);

  private:
    int32_t allocated_;
    void* warp_ = nullptr;
};

// Maps points through a record in chunks.
int32_t MapPoints(const OXAWarpsCropTransform& record, const std::vector<ZANPointF>& in,
                  std::vector<ZANPointF>* out);

std::string ResultText(int32_t code);

}  // namespace zaniq
