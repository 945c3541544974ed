// The fault sweep: every recorded scenario (the bundled example and every golden run) run
// once without faults to count the calls of each host operation that returns a status,
// then once more for every (operation, call) pair with that one call failing, and once
// for each of the drives C and D missing, read-only and full. Every such run must end
// without breaking the host contract (no file left open among it), write its log
// through the ended stamp wherever the log could be written, and leave an FPDF file, if
// it made one, well-formed. tools/fault-sweep prints the figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>

#include "sim/data/operation_list.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using test::Json;

namespace {

constexpr int injected_status = 950099;
constexpr const char* injected_message = "Injected fault";

struct Scenario {
  std::string name;
  Json session;
  Json script;
  int runs = 1;
};

Json read_json(const fs::path& file) { return Json::parse(test::read_file(file)); }

// A scenario's session made to stand anywhere: its dialog files by absolute path, and
// its script given apart.
Scenario load(const std::string& name, const fs::path& session_file, const fs::path& script_file) {
  Scenario s{name, read_json(session_file), read_json(script_file)};
  if (s.session.contains("dialogs"))
    for (auto& [host_path, file] : s.session["dialogs"].items())
      file = (session_file.parent_path() / file.get<std::string>()).lexically_normal().string();
  s.session.erase("script");
  fs::path runs = session_file.parent_path() / "runs";
  if (test::exists(runs)) s.runs = std::max(1, std::atoi(test::read_file(runs).c_str()));
  return s;
}

// The bundled example and every golden run there is.
std::vector<Scenario> scenarios() {
  fs::path source = ZEMA_SOURCE_DIR;
  std::vector<Scenario> all{
      load("example", source / "examples/example-session.json", source / "examples/example-script.json")};
  // The example once more with the part manager active, so that the part number comes
  // from the host's decoding of the file name.
  Scenario managed = all[0];
  managed.name = "example, part manager active";
  managed.session["part_manager"] = {
      {"active", true},
      {"parts",
       {{managed.session["work_part"].get<std::string>(),
         {{"number", "KL27.010"}, {"revision", "A"}, {"file_type", "master"}, {"file_name", "KL27.010"}}}}}};
  all.push_back(managed);
  std::vector<fs::path> golden;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(source / "tests/golden", ec))
    if (entry.is_directory() && test::exists(entry.path() / "session.json")) golden.push_back(entry.path());
  std::sort(golden.begin(), golden.end());
  for (const fs::path& dir : golden)
    all.push_back(load("golden/" + dir.filename().string(), dir / "session.json", dir / "script.json"));
  return all;
}

std::vector<std::string> lines_of(const std::string& text, bool& bare_lf) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  bare_lf = false;
  while (at < text.size()) {
    std::size_t lf = text.find('\n', at);
    if (lf == std::string::npos) {
      lines.push_back(text.substr(at));
      bare_lf = true;  // the last line has no end
      break;
    }
    if (lf == at || text[lf - 1] != '\r') bare_lf = true;
    lines.push_back(text.substr(at, lf - at - (lf > at && text[lf - 1] == '\r' ? 1 : 0)));
    at = lf + 1;
  }
  return lines;
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// What is wrong with an FPDF file: "" when it is well-formed — its $$HEAD line first and
// only there, every block holding as many point lines as its $$PATH gives, numbered from
// 01, every line ended by CR LF.
std::string fpdf_problem(const std::string& bytes) {
  bool bare_lf = false;
  std::vector<std::string> lines = lines_of(bytes, bare_lf);
  if (lines.empty()) return "the file is empty";
  if (bare_lf) return "a line does not end with CR LF";
  if (!starts_with(lines[0], "$$HEAD, ")) return "the first line is not the $$HEAD record";
  std::size_t i = 1;
  while (i < lines.size()) {
    const std::string& path = lines[i];
    if (starts_with(path, "$$HEAD")) return "a second $$HEAD record at line " + std::to_string(i + 1);
    if (!starts_with(path, "$$PATH, ")) return "line " + std::to_string(i + 1) + " stands outside a path block";
    std::size_t comma = path.rfind(", ");
    if (comma < 8) return "the $$PATH record at line " + std::to_string(i + 1) + " has no number of points";
    std::string name = path.substr(8, comma - 8);
    int points = std::atoi(path.c_str() + comma + 2);
    for (int k = 1; k <= points; ++k) {
      ++i;
      char label[32];
      std::snprintf(label, sizeof label, "_%02d, 0, ", k);
      if (i >= lines.size() || starts_with(lines[i], "$$") || lines[i].find(", " + name + label) == std::string::npos)
        return "the block of line " + std::to_string(i + 1 - k) + " announces " + std::to_string(points) +
               " points but point " + std::to_string(k) + " is not there";
    }
    ++i;
  }
  return "";
}

// Where the run's log should have been written, given the drives: the first location
// that opens, and only when it is on a writable drive (a full one takes nothing).
bool log_writable(const Json& session) {
  auto state = [&](const char* letter) -> std::string {
    if (session.contains("drives") && session["drives"].contains(letter)) return session["drives"][letter];
    return "writable";
  };
  if (state("D") == "writable") return true;
  if (state("D") == "full") return false;
  bool temp = true;  // the default folders
  if (session.contains("folders")) {
    temp = false;
    for (const auto& folder : session["folders"]) {
      std::string f = folder.get<std::string>();
      std::transform(f.begin(), f.end(), f.begin(), [](unsigned char c) { return std::tolower(c); });
      temp = temp || f == "c:\\temp";
    }
  }
  return temp && state("C") == "writable";
}

// Everything wrong with one run.
std::vector<std::string> problems_of(const test::ModuleRun& run, const Json& session) {
  std::vector<std::string> problems;
  for (const Json& e : run.events_of("contract")) problems.push_back("contract: " + e["problem"].get<std::string>());
  if (run.exit_status != 0 && run.exit_status != 3)
    problems.push_back("exit status " + std::to_string(run.exit_status));
  if (log_writable(session) && run.log.find("shtamp\t\tended\t\tline=") == std::string::npos)
    problems.push_back(run.log.empty() ? "no log" : "the log ends before its ended stamp");
  bool d_full = session.contains("drives") && session["drives"].value("D", "") == "full";
  if (test::exists(run.out / "D/zema.fpdf") && !d_full) {
    std::string wrong = fpdf_problem(run.fpdf);
    if (!wrong.empty()) problems.push_back("FPDF file: " + wrong);
  }
  return problems;
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : "; ") + p;
  return out;
}

// Counts per operation, the most of any run of the scenario; the fault-free runs must
// pass the same checks.
std::array<int, sim::op_count> calls_of(const Scenario& s) {
  std::array<int, sim::op_count> most{};
  for (int runs = 1; runs <= s.runs; ++runs) {
    test::ModuleRun run = test::run_module(s.session, s.script, runs);
    std::vector<std::string> problems = problems_of(run, s.session);
    if (!problems.empty()) ADD_FAILURE() << s.name << " without faults: " << join(problems);
    for (int op = 0; op < sim::op_count; ++op) most[op] = std::max(most[op], run.calls[op]);
  }
  return most;
}

struct Tally {
  int injected = 0;
  int survived = 0;
  int reported = 0;  // failures shown in full; the rest are only counted

  void record(const std::string& what, const std::vector<std::string>& problems) {
    ++injected;
    if (problems.empty()) {
      ++survived;
      return;
    }
    if (++reported <= 25) ADD_FAILURE() << what << ": " << join(problems);
  }
};

}  // namespace

TEST(fault_sweep, fpdf_check_finds_a_short_block_a_second_head_and_bare_line_ends) {
  const std::string head = "$$HEAD, KL27.010, 01, ZEMA,  7-3-2005\r\n";
  const std::string path = "$$PATH, 02KL27M05,  2\r\n";
  auto point = [](int k) {
    return "SA FX100, 095, 02KL27M05_0" + std::to_string(k) + ", 0,      1.00000, 1, 0, 0\r\n";
  };
  EXPECT_EQ(fpdf_problem(head), "");
  EXPECT_EQ(fpdf_problem(head + path + point(1) + point(2) + path + point(1) + point(2)), "");
  EXPECT_NE(fpdf_problem(""), "");
  EXPECT_NE(fpdf_problem(head + path + point(1)), "");
  EXPECT_NE(fpdf_problem(head + path + point(2) + point(1)), "");
  EXPECT_NE(fpdf_problem(head + path + point(1) + point(2) + head), "");
  EXPECT_NE(fpdf_problem(path + point(1) + point(2)), "");
  EXPECT_NE(fpdf_problem(head + path + point(1) + "SA FX100, 095, 02KL27M05_02, 0, 1, 0, 0\n"), "");
  EXPECT_NE(fpdf_problem(head + point(1)), "");
}

// Each call of each operation fails in turn. A failure report then makes host calls of
// its own (the fail message, the status line) that a fault-free run never makes: each of
// those fails in turn as well, on top of the fault reported.
TEST(fault_sweep, every_failing_host_call_is_survived) {
  const sim::Op report_ops[] = {sim::Op::UF_get_fail_message, sim::Op::UF_UI_set_status};
  std::map<std::string, std::array<int, 3>> per_op;  // calls, injected, survived
  Tally total, in_reports;
  for (const Scenario& s : scenarios()) {
    std::array<int, sim::op_count> calls = calls_of(s);
    for (int op = 0; op < sim::first_platform_call; ++op) {  // the host operations; a fault of theirs has a status
      std::string name(sim::op_names[op]);
      per_op[name][0] += calls[op];
      for (int call = 1; call <= calls[op]; ++call) {
        std::string what = s.name + ": " + name + " failing at call " + std::to_string(call);
        Json session = s.session;
        session["fail_messages"][std::to_string(injected_status)] = injected_message;
        session["faults"].push_back({{"operation", name}, {"call", call}, {"status", injected_status}});
        test::ModuleRun run = test::run_module(session, s.script, s.runs);
        std::vector<std::string> problems = problems_of(run, session);
        if (run.events_of("fault").empty()) problems.push_back("the fault never took effect");
        ++per_op[name][1];
        per_op[name][2] += problems.empty();
        total.record(what, problems);

        for (sim::Op report_op : report_ops) {
          int r = static_cast<int>(report_op);
          for (int extra = calls[r] + 1; extra <= run.calls[r]; ++extra) {
            if (r == op) continue;
            Json twice = session;
            twice["faults"].push_back(
                {{"operation", std::string(sim::op_name(report_op))}, {"call", extra}, {"status", injected_status}});
            test::ModuleRun again = test::run_module(twice, s.script, s.runs);
            in_reports.record(
                what + ", then " + std::string(sim::op_name(report_op)) + " at call " + std::to_string(extra),
                problems_of(again, twice));
          }
        }
      }
    }
  }
  std::printf("%-32s %7s %9s %9s\n", "host operation", "calls", "injected", "survived");
  for (int op = 0; op < sim::first_platform_call; ++op) {
    const auto& row = per_op[std::string(sim::op_names[op])];
    std::printf("%-32s %7d %9d %9d%s\n", std::string(sim::op_names[op]).c_str(), row[0], row[1], row[2],
                row[0] == 0 ? "   (not called in a fault-free run)" : "");
  }
  std::printf("faults: %d injected, %d survived\n", total.injected, total.survived);
  std::printf("faults in failure reports: %d injected, %d survived\n", in_reports.injected, in_reports.survived);
  EXPECT_GT(total.injected, 0);
  EXPECT_EQ(total.injected, total.survived);
  EXPECT_GT(in_reports.injected, 0);
  EXPECT_EQ(in_reports.injected, in_reports.survived);
}

TEST(fault_sweep, every_drive_missing_read_only_or_full_is_survived) {
  Tally total;
  for (const Scenario& s : scenarios()) {
    for (const char* drive : {"C", "D"}) {
      for (const char* state : {"missing", "readonly", "full"}) {
        Json session = s.session;
        session["drives"][drive] = state;
        test::ModuleRun run = test::run_module(session, s.script, s.runs);
        total.record(s.name + ": drive " + drive + " " + state, problems_of(run, session));
      }
    }
  }
  std::printf("platform faults: %d injected, %d survived\n", total.injected, total.survived);
  EXPECT_GT(total.injected, 0);
  EXPECT_EQ(total.injected, total.survived);
}
