// Pieces several commands share: the warp options, output formats, messages on stderr.
#pragma once

#include <string>
#include <vector>

#include "ZanIQUtils.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace zaniq {

// --format of the commands that print tables.
enum class Format { kText, kCsv, kJson };
CLI::Option* AddFormatOption(CLI::App& command, Format* format);

// --crop l,t,w,h and --out WxH, checked by the shared input rules.
CLI::Option* AddCropOption(CLI::App& command, ZANRectangle* crop, std::string* text);
CLI::Option* AddOutputSizeOption(CLI::App& command, ZANDimension* size, std::string* text);

// What a path option names, checked when the command line is parsed: an empty path names
// no file; '-' is standard input only for the options that read a table (--in, --points,
// --regions), elsewhere it is refused rather than taken as a file named '-'.
enum class PathUse { kTableInput, kFileInput, kFileOutput };
CLI::Option* CheckPath(CLI::Option* option, PathUse use);
// "'-' is standard input for OPTION only; ...", for the footers of the commands.
std::string StdinNote(const char* option);

// Where the warp comes from: exactly one of --record FILE and --warp FILE.json|default.
struct WarpSource {
    std::string recordPath;
    std::string warpPath;
};
void AddWarpOptions(CLI::App& command, WarpSource* source);
// Reads the record (size checked before reading) or the JSON description, and prints the
// plausibility warnings of the record on stderr as "COMMAND: warning: ...".
OXAWarpsCropTransform LoadWarp(const WarpSource& source, const std::string& command);

// "zaniq CMD: warning: ..." on stderr.
void Warn(const std::string& command, const std::string& message);

// Progress on stderr, only when it is a terminal: one line rewritten per chunk.
class Progress {
  public:
    Progress();
    ~Progress();
    void Update(size_t done);

  private:
    bool shown_;
    bool any_ = false;
};

// "at most N marks of each kind; the picture says how many it shows", for --svg helps.
std::string SvgMarksNote();

// The picture's file, written through WriteWholeFile, and its note on stderr.
void WriteTextFile(const std::string& path, const std::string& text, const char* what);

}  // namespace zaniq
