// The bundled example's files that the tests of check and export against the part read:
// the recording and the planted one, the part, the session and the rules (examples/),
// the session's work coordinate system, and the faults planted in the planted recording.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace part_fixtures {

inline const std::filesystem::path SOURCE = ZEMA_SOURCE_DIR;
inline const std::string EXAMPLE_FPDF = (SOURCE / "tests/golden/example/expected/zema.fpdf").string();
inline const std::string PLANTED_FPDF = (SOURCE / "examples/parts/planted.fpdf").string();
inline const std::string PART = (SOURCE / "examples/parts/KL27.010.stp").string();
inline const std::string SESSION = (SOURCE / "examples/example-session.json").string();
inline const std::string RULES = (SOURCE / "examples/parts/rules.json").string();

// The session's work coordinate system as --wcs takes it: origin, x axis, y axis.
inline const std::vector<double> WCS = {1000, -500, 300, 0.866025, 0.5, 0, -0.5, 0.866025, 0};

// The planted faults (examples/parts/README.md): label → rule.
inline const std::map<std::string, std::string> PLANTED = {
    {"03KL27M01_03", "on-surface"}, {"03KL27M01_05", "normal"},    {"04KL27B03_01", "edge-distance"},
    {"03KL27M04_02", "pitch"},      {"03KL27M05_01", "duplicate"}, {"03KL27M06_01", "grip"}};

}  // namespace part_fixtures
