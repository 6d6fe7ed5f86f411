// Side-by-side comparison: the library's point conversion, the peer library's point
// undistortion and perspective transform, and a plain forward evaluation of the same grid,
// on the same points, in the same process.
//
//   compare_bench [benchmark flags]       time every case (Google Benchmark)
//   compare_bench --callgrind [--filter=RE]
//                                         under valgrind --tool=callgrind --instr-atstart=no:
//                                         one instrumented call per case, dumped under its name
//   compare_bench --describe              the lenses, the fits and the cases
//   compare_bench --hash [--filter=RE]    a hash of each case's result bits, to show that
//                                         two builds of the library give the same results
//
// Case names are <case>/<lens>/<point set>/<number of points>. Every case checks its own
// result before it is timed or counted, and a wrong result fails it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "CompareCases.h"
#include "VexaHostControl.h"

#if __has_include(<valgrind/callgrind.h>)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#include <valgrind/callgrind.h>
#pragma GCC diagnostic pop
#define ZANIQ_COMPARE_HAVE_CALLGRIND 1
#else
#define ZANIQ_COMPARE_HAVE_CALLGRIND 0
#endif

namespace {

using namespace zaniqcompare;

struct SetChoice {
    PointSet set;
    uint32_t count;
};

const SetChoice kSets[] = {
    {PointSet::kRaster, 1u},     {PointSet::kRaster, 4u},     {PointSet::kRaster, 100u},
    {PointSet::kRaster, 1000u},  {PointSet::kRaster, 10000u}, {PointSet::kRandom, 1u},
    {PointSet::kRandom, 4u},     {PointSet::kRandom, 100u},   {PointSet::kRandom, 1000u},
    {PointSet::kRandom, 10000u}, {PointSet::kFaceBox, 4u},
};

// Cases whose result check failed in this run: the program then exits with 1.
int gFailedChecks = 0;

struct Entry {
    std::string name;
    const CaseKind* kind;
    std::shared_ptr<Scenario> scenario;
};

std::vector<Entry> listEntries(const std::vector<LensSetup>& lenses,
                               const std::vector<CaseKind>& kinds) {
    std::vector<Entry> entries;
    for (const CaseKind& kind : kinds) {
        for (const LensSetup& lens : lenses) {
            for (const SetChoice& choice : kSets) {
                if (kind.faceBoxOnly && choice.set != PointSet::kFaceBox) {
                    continue;
                }
                auto scenario = std::make_shared<Scenario>();
                scenario->lens = &lens;
                scenario->set = choice.set;
                scenario->points = MakePoints(choice.set, choice.count);
                const std::string name = kind.name + "/" + lens.lens.key + "/" +
                                         PointSetName(choice.set) + "/" +
                                         std::to_string(scenario->points.size());
                entries.push_back(Entry{name, &kind, scenario});
            }
        }
    }
    return entries;
}

void describe(const std::vector<LensSetup>& lenses, const std::vector<CaseKind>& kinds) {
    std::printf("frame: %u x %u, lens unit %.0f px (half the shorter side)\n", kFrameWidth,
                kFrameHeight, kLensUnitPixels);
    const std::string peer = PeerVersion();
    std::printf("peer: %s\n", peer.empty() ? "not built (library not found)" : peer.c_str());
    for (const LensSetup& setup : lenses) {
        const LensProfile& lens = setup.lens;
        const double corner = std::hypot(kFrameCenterX, kFrameCenterY) / kLensUnitPixels;
        std::printf("lens %s: %s\n", lens.key.c_str(), lens.description.c_str());
        std::printf("  source: %s\n", lens.source.c_str());
        // Distortion relative to the magnification at the centre, and the largest shift
        // of a position inside the frame.
        const double centre = lens.DistortRadius(1e-6) / 1e-6;
        double shift = 0.0;
        for (int i = 1; i <= 1000; ++i) {
            const double r = corner * i / 1000.0;
            shift = std::fmax(shift, std::fabs(lens.DistortRadius(r) - r) * kLensUnitPixels);
        }
        std::printf(
            "  coefficients: a=%.6g b=%.6g c=%.6g; distortion at the frame corner %+.1f "
            "%% of the centre's magnification; positions move by up to %.0f px\n",
            lens.a, lens.b, lens.c, 100.0 * (lens.DistortRadius(corner) / corner / centre - 1.0),
            shift);
        std::printf(
            "  peer fit over ru 0..%.3f: scale=%.6g k1=%.6g k2=%.6g k3=%.6g; max error %.2f "
            "px\n",
            setup.fitRadius, setup.fit.scale, setup.fit.k1, setup.fit.k2, setup.fit.k3,
            setup.fit.maxErrorUnits * kLensUnitPixels);
    }
    for (const CaseKind& kind : kinds) {
        std::printf("case %s: %s\n", kind.name.c_str(), kind.what.c_str());
    }
}

int countInstructions(const std::vector<Entry>& entries, const std::string& filter) {
#if ZANIQ_COMPARE_HAVE_CALLGRIND
    if (!RUNNING_ON_VALGRIND) {
        std::fprintf(stderr,
                     "--callgrind: run under valgrind --tool=callgrind "
                     "--instr-atstart=no\n");
        return 2;
    }
    const std::regex pattern(filter.empty() ? std::string(".") : filter);
    int failures = 0;
    for (const Entry& entry : entries) {
        if (!std::regex_search(entry.name, pattern)) {
            continue;
        }
        std::unique_ptr<CompareCase> c = entry.kind->make(*entry.scenario);
        c->Run();
        const CheckResult check = c->Check();
        if (!check.error.empty()) {
            std::printf("SKIP %s: %s\n", entry.name.c_str(), check.error.c_str());
            ++failures;
            continue;
        }
        // The check's call also bound every lazily resolved symbol; count a second one.
        CALLGRIND_START_INSTRUMENTATION;
        CALLGRIND_ZERO_STATS;
        c->Run();
        CALLGRIND_STOP_INSTRUMENTATION;
        CALLGRIND_DUMP_STATS_AT(entry.name.c_str());
        std::printf("COUNTED %s\n", entry.name.c_str());
    }
    return failures == 0 ? 0 : 1;
#else
    (void)entries;
    (void)filter;
    std::fprintf(stderr, "--callgrind: built without valgrind/callgrind.h\n");
    return 2;
#endif
}

// FNV-1a over the result bytes: equal hashes mean bit-identical results.
int hashResults(const std::vector<Entry>& entries, const std::string& filter) {
    const std::regex pattern(filter.empty() ? std::string(".") : filter);
    for (const Entry& entry : entries) {
        if (!std::regex_search(entry.name, pattern)) {
            continue;
        }
        std::unique_ptr<CompareCase> c = entry.kind->make(*entry.scenario);
        c->Run();
        const std::vector<ZANPointF>& out = c->Output();
        uint64_t hash = 0xcbf29ce484222325u;
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(out.data());
        for (size_t k = 0; k < out.size() * sizeof(ZANPointF); ++k) {
            hash = (hash ^ bytes[k]) * 0x100000001b3u;
        }
        std::printf("%016llx %s\n", static_cast<unsigned long long>(hash), entry.name.c_str());
    }
    return 0;
}

void registerBenchmarks(const std::vector<Entry>& entries) {
    for (const Entry& entry : entries) {
        benchmark::RegisterBenchmark(entry.name.c_str(), [entry](benchmark::State& state) {
            std::unique_ptr<CompareCase> c = entry.kind->make(*entry.scenario);
            c->Run();
            const CheckResult check = c->Check();
            if (!check.error.empty()) {
                ++gFailedChecks;
                state.SkipWithError(check.error.c_str());
                return;
            }
            for (auto _ : state) {
                c->Run();
                benchmark::ClobberMemory();
            }
            const double points = static_cast<double>(entry.scenario->points.size());
            state.counters["points"] = points;
            state.counters["err_px"] = check.maxErrorPx;
            state.counters["outside"] = check.outside;
            state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(points));
        });
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool callgrind = false;
    bool describeOnly = false;
    bool hashOnly = false;
    std::string filter;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--callgrind") == 0) {
            callgrind = true;
        } else if (std::strcmp(argv[i], "--hash") == 0) {
            hashOnly = true;
        } else if (std::strcmp(argv[i], "--describe") == 0) {
            describeOnly = true;
        } else if (std::strncmp(argv[i], "--filter=", 9) == 0) {
            filter = argv[i] + 9;
        } else {
            rest.push_back(argv[i]);
        }
    }

    // Only errors reach the log channels by default; keep it so, and keep them quiet.
    VexaHostResetLogs();

    const std::string dataDir = DefaultLensDataDir();
    std::vector<LensSetup> lenses;
    lenses.push_back(MakeLensSetup(LoadPhoneProfile(dataDir)));
    lenses.push_back(MakeLensSetup(LoadBarrelProfile(dataDir)));
    std::vector<CaseKind> kinds;
    AddLibraryCases(&kinds);
    AddPeerCases(&kinds);

    if (describeOnly) {
        describe(lenses, kinds);
        return 0;
    }
    const std::vector<Entry> entries = listEntries(lenses, kinds);
    if (callgrind) {
        return countInstructions(entries, filter);
    }
    if (hashOnly) {
        return hashResults(entries, filter);
    }

    for (const LensSetup& setup : lenses) {
        benchmark::AddCustomContext("lens_" + setup.lens.key,
                                    setup.lens.description + " [" + setup.lens.source + "]");
    }
    benchmark::AddCustomContext("peer", PeerVersion().empty() ? "none" : PeerVersion());
    registerBenchmarks(entries);
    int benchArgc = static_cast<int>(rest.size());
    benchmark::Initialize(&benchArgc, rest.data());
    if (benchmark::ReportUnrecognizedArguments(benchArgc, rest.data())) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return gFailedChecks == 0 ? 0 : 1;
}
