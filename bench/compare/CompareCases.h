// The implementations compared, each as a case that prepares its input once, runs one call
// (the unit that is timed and whose instructions are counted) and checks its own result.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BenchLenses.h"
#include "CompareFixtures.h"

namespace zaniqcompare {

// One lens with what every case derives from it.
struct LensSetup {
    LensProfile lens;
    RadialPolynomial fit;  // the peer's radial model of the lens
    double fitRadius;      // undistorted radius (lens units) the fit covers
};

LensSetup MakeLensSetup(LensProfile lens);

// What a case runs on.
struct Scenario {
    const LensSetup* lens;
    PointSet set;
    std::vector<ZANPointF> points;
};

struct CheckResult {
    std::string error;          // empty when the result is right
    double maxErrorPx = 0.0;    // the check's largest deviation, in pixels
    unsigned int outside = 0u;  // points whose result left the frame (not checked closely)
};

class CompareCase {
  public:
    virtual ~CompareCase() = default;
    // One call over all points of the scenario.
    virtual void Run() = 0;
    // Checks the result of the last Run.
    virtual CheckResult Check() const = 0;
    // The points the last Run wrote.
    virtual const std::vector<ZANPointF>& Output() const = 0;
};

struct CaseKind {
    std::string name;
    std::string what;  // one line for the table's legend
    std::function<std::unique_ptr<CompareCase>(const Scenario&)> make;
    bool faceBoxOnly = false;  // a per-call figure: one point set is enough
};

// The library's cases (a) to (d), its own forward grid evaluation and the plain one.
void AddLibraryCases(std::vector<CaseKind>* kinds);
// The peer library's cases; adds nothing when the benchmarks were built without it.
void AddPeerCases(std::vector<CaseKind>* kinds);
// Name and version of the peer library, or "" without it.
std::string PeerVersion();

// The exact inverse of the lens (after the inverse of a single matrix when given) at a
// frame point, in pixels; the reference for checks.
void ExactInverse(const LensProfile& lens, const float* singleMatrix, const ZANPointF& p, double* x,
                  double* y);

}  // namespace zaniqcompare
