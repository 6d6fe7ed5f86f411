/*
 * Holds the options, input loading and stderr messages that the commands share. The Add functions
 * bind options to variables of the caller, which are filled during parsing and so must live until
 * it is over. LoadWarp() runs after that, turning the chosen source into a record. Notes, warnings
 * and progress go to stderr, apart from a command's own output.
 */
#include "CommandSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "DefaultWarp.h"
#include "InputRules.h"
#include "PictureThinning.h"
#include "PointText.h"
#include "ToolSupport.h"
#include "WarpDescription.h"

namespace zaniq {

// *format is written only when the option is given with a known name, so the caller sets the
// default beforehand.
CLI::Option* AddFormatOption(CLI::App& command, Format* format) {
    return command
        .add_option_function<std::string>(
            "--format",
            [format](const std::string& name) {
                // Built once, on first use. The lookup is exact, so "CSV" is refused.
                static const std::map<std::string, Format> kNames{
                    {"text", Format::kText}, {"csv", Format::kCsv}, {"json", Format::kJson}};
                auto found = kNames.find(name);
                if (found == kNames.end()) {
                    // A ValidationError is a ParseError, so RunCommandLine() reports it as bad
                    // usage.
                    throw CLI::ValidationError("--format", QuoteLine(name) +
                                                               " is not a format: give text, "
                                                               "csv or json");
                }
                *format = found->second;
            },
            "output table: text (default), csv or json")
        ->option_text("text|csv|json");
}

// Gives both the parsed rectangle and the text as typed. The text is set last, so it stays
// untouched when the option is absent or refused.
CLI::Option* AddCropOption(CLI::App& command, ZANRectangle* crop, std::string* text) {
    return command
        .add_option_function<std::string>(
            "--crop",
            [crop, text](const std::string& value) {
                std::string message;
                if (!ParseCropArgument(value, crop, &message)) {
                    throw CLI::ValidationError("--crop", message);
                }
                *text = value;
            },
            "crop rectangle in the frame: left, top, width, height\n(whole numbers)")
        ->option_text("l,t,w,h");
}

// Works like --crop: the typed text is stored only once the size has been accepted.
CLI::Option* AddOutputSizeOption(CLI::App& command, ZANDimension* size, std::string* text) {
    return command
        .add_option_function<std::string>(
            "--out",
            [size, text](const std::string& value) {
                std::string message;
                if (!ParseOutputSizeArgument(value, size, &message)) {
                    throw CLI::ValidationError("--out", message);
                }
                *text = value;
            },
            "output size the crop is scaled to, e.g. 1920x1080")
        ->option_text("WxH");
}

// For CLI11 an empty string from the check means accepted, and any other text is the error.
// Nothing is opened here, so a missing file shows up only when it is read.
CLI::Option* CheckPath(CLI::Option* option, PathUse use) {
    return option->check(CLI::Validator(
        [use](std::string& path) -> std::string {
            // LoadWarp() takes an empty path to mean that the option was not given, so an empty
            // argument must not get through.
            if (path.empty()) {
                return "an empty path names no file";
            }
            // Only the exact text "-" is caught, so "./-" passes as a file name. A use other than
            // the two tested here lets "-" through.
            if (path == "-" && use == PathUse::kFileInput) {
                return "'-' (standard input) is not read here: give a file (./- for a file "
                       "named '-')";
            }
            if (path == "-" && use == PathUse::kFileOutput) {
                return "'-' (standard output) is not written here: give a file (./- for a "
                       "file named '-')";
            }
            return std::string();
        },
        "", "path"));
}

std::string StdinNote(const char* option) {
    return std::string("'-' is standard input for ") + option +
           " only; every other path names a file.\n";
}

// Neither option is marked as required; LoadWarp() checks that exactly one was given.
void AddWarpOptions(CLI::App& command, WarpSource* source) {
    CheckPath(command
                  .add_option("--record", source->recordPath,
                              "raw record as a device dumps it (exactly 27840 bytes)")
                  ->option_text("FILE"),
              PathUse::kFileInput);
    CheckPath(command
                  .add_option("--warp", source->warpPath,
                              "readable warp description (docs/warp-format.md, at most 16 MiB),\n"
                              "or 'default': the embedded default warp (./default reads a file)")
                  ->option_text("FILE.json|default"),
              PathUse::kFileInput);
}

namespace {

OXAWarpsCropTransform readRecord(const std::string& path) {
    // The size first: a large file given by mistake is refused before it is read.
    struct stat info;
    // Only a regular file has a size worth trusting here, so pipes go on to the read, and so does
    // a path that stat() cannot find, which leaves the error to the read. A regular file of 27841
    // bytes is refused at this point.
    if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<unsigned long long>(info.st_size) != kRecordBytes) {
        throw UsageError{path + ": a record is exactly " + std::to_string(kRecordBytes) +
                         " bytes, got " + std::to_string(info.st_size)};
    }
    std::string bytes = ReadWholeFile(path, kRecordBytes);
    OXAWarpsCropTransform record;
    std::string error;
    // Checks the bytes actually read, which also covers inputs that skipped the size test above.
    if (!RecordFromBytes(bytes.data(), bytes.size(), &record, &error)) {
        throw UsageError{path + ": " + error};
    }
    return record;
}

}  // namespace

OXAWarpsCropTransform LoadWarp(const WarpSource& source, const std::string& command) {
    bool haveRecord = !source.recordPath.empty();
    bool haveWarp = !source.warpPath.empty();
    // The two are equal both when neither option was given and when both were, so one test covers
    // the two mistakes.
    if (haveRecord == haveWarp) {
        throw UsageError{"give exactly one of --record FILE and --warp FILE.json|default"};
    }
    OXAWarpsCropTransform record;
    if (haveRecord) {
        record = readRecord(source.recordPath);
    } else if (source.warpPath == "default") {
        ZanIQBuildDefaultRecord(&record);
    } else {
        std::string error;
        if (!ParseWarpDescription(ReadWholeFile(source.warpPath, kMaxJsonBytes), &record, &error)) {
            throw UsageError{source.warpPath + ": " + error};
        }
    }
    // Warnings do not stop the command: the record is returned all the same.
    for (const std::string& warning : RecordWarnings(record)) {
        Warn(command, warning);
    }
    return record;
}

void Warn(const std::string& command, const std::string& message) {
    std::fprintf(stderr, "%s: warning: %s\n", command.c_str(), message.c_str());
}

// Shown only when stderr is a terminal, so a redirected log does not fill up with rewritten lines.
Progress::Progress() : shown_(isatty(STDERR_FILENO) == 1) {}

Progress::~Progress() {
    // Ends the progress line only if one was printed, so later messages start on a line of their
    // own and no blank line appears otherwise.
    if (shown_ && any_) {
        std::fputc('\n', stderr);
    }
}

// `done` is the total so far, not a step; the carriage return writes it over the previous count.
void Progress::Update(size_t done) {
    if (shown_) {
        std::fprintf(stderr, "\rpoints mapped: %zu", done);
        any_ = true;
    }
}

// Built from the constant, so the help text follows when the limit changes.
std::string SvgMarksNote() {
    return "at most " + std::to_string(kPictureMaxMarks) +
           " marks of each kind;\nthe picture says how many it shows";
}

// WriteWholeFile() throws when it reports a failure, so the note is then not printed.
void WriteTextFile(const std::string& path, const std::string& text, const char* what) {
    WriteWholeFile(path, text);
    std::fprintf(stderr, "%s written to %s\n", what, path.c_str());
}

}  // namespace zaniq
