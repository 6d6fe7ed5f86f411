// Determinism digest: a fixed, seeded corpus run through the warp library and the exported
// conversions, reduced to FNV-1a digests of every output bit pattern and result code. The
// numeric behaviour is a contract, so every build (GCC and Clang, -O0 and -O3, x86-64 and
// AArch64 under qemu) must print the same lines. One line per section names where a
// mismatch starts; the total line digests the library's sections, and the line after it
// the desk library's records built from calibrations.
//
//   golden_digest                 print the digest lines
//   golden_digest --check FILE    compare with FILE; on a mismatch print both, exit 1
//   golden_digest --print FILE    write the current lines to FILE
//
// After an intended change of results, regenerate the committed digest with
//   cmake --build build/default --target golden_update
// (runs --print into tests/golden/expected.txt) and check that every other build agrees.
//
// Log output never enters a digest: the logs are reset to the platform defaults (no sink,
// nothing on stderr) before the corpus runs.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "GoldenCorpus.h"
#include "VexaHostControl.h"

namespace {

const golden::Section kSections[] = {
    {"a.virtual-domain", golden::SectionVirtualDomain},
    {"a.perspective", golden::SectionPerspective},
    {"a.regular-matrices", golden::SectionRegularMatrices},
    {"a.matrix-inverse", golden::SectionMatrixInverse},
    {"b.grid-four-corners", golden::SectionGridFourCorners},
    {"b.grid-outer-ring", golden::SectionGridOuterRing},
    {"b.extrapolation-points", golden::SectionExtrapolationPoints},
    {"b.bicubic", golden::SectionBicubic},
    {"c.atan2", golden::SectionAtan2},
    {"c.assist-grid", golden::SectionAssistGrid},
    {"c.barycentric", golden::SectionBarycentric},
    {"c.inverse-grid", golden::SectionInverseGrid},
    {"d.warp-points-forward", golden::SectionWarpPointsForward},
    {"d.warp-points-interface", golden::SectionWarpPointsInterface},
    {"e.crop-points", golden::SectionCropPoints},
    {"e.crop-regions", golden::SectionCropRegions},
};

std::string Hex(uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

std::string DigestLines() {
    VexaHostResetLogs();
    std::string lines;
    golden::Digest total;
    for (const golden::Section& section : kSections) {
        golden::Digest digest;
        section.run(digest);
        total.add(digest.value());
        lines += std::string(section.name) + " " + Hex(digest.value()) + "\n";
    }
    lines += "total " + Hex(total.value()) + "\n";
    // The desk library's records come after the total, which keeps digesting the library's
    // sections alone: the library's lines stay as they were.
    golden::Digest desk;
    golden::SectionDeskRecords(desk);
    lines += "f.desk-records " + Hex(desk.value()) + "\n";
    VexaHostResetLogs();
    return lines;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
            line.pop_back();
        }
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

int Check(const std::string& current, const char* path) {
    std::ifstream file(path);
    if (!file) {
        std::printf("golden_digest: cannot read %s\n%s", path, current.c_str());
        return 1;
    }
    std::stringstream expected;
    expected << file.rdbuf();
    std::vector<std::string> want = SplitLines(expected.str());
    std::vector<std::string> have = SplitLines(current);
    if (want == have) {
        std::printf("%s", current.c_str());
        return 0;
    }
    std::printf("golden_digest: results differ from %s\n\nexpected:\n", path);
    for (const std::string& line : want) {
        std::printf("  %s\n", line.c_str());
    }
    std::printf("this build:\n");
    for (size_t i = 0; i < have.size(); ++i) {
        bool same = i < want.size() && want[i] == have[i];
        std::printf("%s %s\n", same ? " " : "*", have[i].c_str());
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 1) {
        std::printf("%s", DigestLines().c_str());
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--check") == 0) {
        return Check(DigestLines(), argv[2]);
    }
    if (argc == 3 && std::strcmp(argv[1], "--print") == 0) {
        std::string lines = DigestLines();
        std::ofstream file(argv[2], std::ios::trunc);
        file << lines;
        file.close();
        if (!file) {
            std::fprintf(stderr, "golden_digest: cannot write %s\n", argv[2]);
            return 1;
        }
        std::printf("%s", lines.c_str());
        return 0;
    }
    std::fprintf(stderr, "usage: golden_digest [--check FILE | --print FILE]\n");
    return 2;
}
