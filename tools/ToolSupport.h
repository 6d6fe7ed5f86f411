// Shared pieces of the zaniq subcommands: arguments, usage errors, log routing.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "VexaHostControl.h"
#include "ZanIQUtils.h"

namespace zaniq {

// A usage or input problem: reported as one line, exit status 2.
struct UsageError {
    std::string message;
};

// --name value / --name=value options and bare flags.
class Arguments {
  public:
    Arguments(int argc, char** argv, int first, const std::vector<std::string>& valued,
              const std::vector<std::string>& flags);
    bool Has(const std::string& name) const { return values_.count(name) != 0; }
    std::string Get(const std::string& name, const std::string& fallback = "") const;

  private:
    std::map<std::string, std::string> values_;
};

// Library log lines: the adjusted crop and the kept regions are read from them, and with
// `show` every line is printed on stderr.
class LogRouter {
  public:
    explicit LogRouter(bool show);
    ~LogRouter();
    LogRouter(const LogRouter&) = delete;
    LogRouter& operator=(const LogRouter&) = delete;

    bool HaveAdjustedCrop() const { return haveAdjusted_; }
    ZANRectangle AdjustedCrop() const { return adjusted_; }
    bool RegionKept(unsigned index) const;
    void ForgetRegions() { keptRegions_.clear(); }

  private:
    static void onRecord(void* user, const VexaHostLogRecord* record);
    bool haveAdjusted_ = false;
    ZANRectangle adjusted_{};
    std::vector<unsigned> keptRegions_;
};

std::FILE* OpenInput(const std::string& path);  // "" or "-": standard input
std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& text);

// Maps points through a record, in chunks with progress on stderr for large inputs.
int32_t MapPoints(const OXAWarpsCropTransform& record, const std::vector<ZANPointF>& in,
                  std::vector<ZANPointF>* out);

std::string ResultText(int32_t code);

}  // namespace zaniq
