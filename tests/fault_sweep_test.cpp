// The fault sweep: one test for each recorded scenario (the bundled example, the example
// with the part manager active, and every golden case), so that they run side by side
// and a failure names its scenario. Each scenario runs once without faults to count the
// calls of every faultable operation (sim/data/operation_list.h: the host
// operations that return a status and the plug-in's calls of the C runtime's files and
// clock), run by run; then every call of every operation fails once, and fails from then
// on, each in a run of its own. A failure report makes host calls of its own that a
// fault-free run never makes (the fail message, the status line): each of those fails in
// turn as well, on top of the fault reported. Last, drives C and D go missing, read-only
// and full.
//
// Every such run must end without breaking the host contract, with exit 0 (or 3, a script
// that no longer fits the dialogs the faults brought), its log written from the started
// stamp and the run's date line (without a date where the clock failed) through the ended
// stamp wherever the log could be written and no file call failed, and every FPDF file
// it left well-formed by the FPDF reader's check (or empty, where its header's write
// failed). A crash or a hang fails the scenario's test; ZEMA_FAULT_SWEEP_TRACE=1 names
// each trial on standard error before it runs. tools/fault-sweep prints the figures of
// all scenarios.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "formats/fpdf_reader.h"
#include "plugin/text/cp1251.h"
#include "sim/data/operation_list.h"
#include "tests/support/scenario.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr int injected_status = 950099;

const std::vector<test::Scenario>& scenarios() {
  static const std::vector<test::Scenario> all = [] {
    std::vector<test::Scenario> list = test::recorded_scenarios(ZEMA_SOURCE_DIR);
    // The example once more with the part manager active, so that the part number comes
    // from the host's decoding of the file name.
    test::Scenario managed = list.front();
    managed.name = "example_part_manager";
    managed.session.part_manager_active = true;
    managed.session.decoded_names[*managed.session.work_part] = {"KL27.010", "A", "master", "KL27.010"};
    list.insert(list.begin() + 1, managed);
    return list;
  }();
  return all;
}

std::vector<std::string> scenario_names() {
  std::vector<std::string> names;
  for (const test::Scenario& s : scenarios()) names.push_back(s.name);
  return names;
}

const test::Scenario& scenario_named(const std::string& name) {
  for (const test::Scenario& s : scenarios())
    if (s.name == name) return s;
  throw std::runtime_error("no scenario " + name);
}

bool is_file_call(sim::Op op) {
  return op == sim::Op::fopen || op == sim::Op::fprintf || op == sim::Op::fflush || op == sim::Op::fclose;
}

// Whether the run's log should be there to its end, given the drives: it opens on D:
// when D is writable, else in C:\Temp when that folder exists on a writable C: (a full
// drive takes nothing).
bool log_writable(const sim::Session& session) {
  if (session.drive('D') == sim::DriveState::writable) return true;
  if (session.drive('D') == sim::DriveState::full) return false;
  bool temp = std::any_of(session.folders.begin(), session.folders.end(),
                          [](const std::string& folder) { return cp1251::same_ignoring_case(folder, "C:\\Temp"); });
  return temp && session.drive('C') == sim::DriveState::writable;
}

// The log's second line, the run's date: "" where the log has none.
std::string date_line_of(const std::string& log) {
  std::size_t first = log.find('\n');
  if (first == std::string::npos) return "";
  return log.substr(first + 1, log.find('\n', first + 1) - first);
}

// The date line of a run whose clock can't be read.
const std::string no_date_line = "The current date and time are:\t\r\n";

bool is_clock_call(sim::Op op) { return op == sim::Op::time || op == sim::Op::localtime || op == sim::Op::asctime; }

// Everything wrong with one run; `log_must_end` when no file call failed. When a write
// failed (a failing fprintf, as on a full drive) the FPDF file may hold nothing at all:
// the plug-in opened it, could not write its header, closed it and ended the run. A log
// written to its end begins with the started stamp and `date_line`.
std::vector<std::string> problems_of(const test::ScenarioRun& run, const sim::Session& session, bool log_must_end,
                                     const std::string& date_line, bool writes_fail = false) {
  std::vector<std::string> problems;
  for (const std::string& p : run.contract) problems.push_back("contract: " + p);
  if (run.exit_status != 0 && run.exit_status != 3)
    problems.push_back("exit status " + std::to_string(run.exit_status));
  if (log_must_end && log_writable(session)) {
    if (!run.log || run.log->find("shtamp\t\tended\t\tline=") == std::string::npos)
      problems.push_back(!run.log ? "no log" : "the log ends before its ended stamp");
    else if (run.log->rfind("PROCESS_ZEMA\t\tstarted\t\tline=", 0) != 0)
      problems.push_back("the log does not begin with its started stamp");
    else if (date_line_of(*run.log) != date_line)
      problems.push_back("the log's date line is \"" + date_line_of(*run.log) + "\", not \"" + date_line + "\"");
  }
  if (run.fpdf && session.drive('D') != sim::DriveState::full && !(writes_fail && run.fpdf->empty())) {
    fpdf::Recording recording = fpdf::read_recording(*run.fpdf);
    if (!recording.findings.empty()) {
      const fpdf::Finding& f = recording.findings.front();
      problems.push_back("FPDF file, line " + std::to_string(f.line) + ", column " + std::to_string(f.column) + ": " +
                         f.message + " (" + std::to_string(recording.findings.size()) + " finding(s))");
    }
  }
  return problems;
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : "; ") + p;
  return out;
}

struct Tally {
  int injected = 0;
  int survived = 0;
  int reported = 0;  // failures shown in full; the rest are only counted

  bool record(const std::string& what, const std::vector<std::string>& problems) {
    ++injected;
    if (problems.empty()) return ++survived, true;
    if (++reported <= 25 || std::getenv("ZEMA_FAULT_SWEEP_TRACE")) ADD_FAILURE() << what << ": " << join(problems);
    return false;
  }
};

struct Sweep {
  const test::Scenario& scenario;
  test::TempDir dir;
  fs::path out;

  test::ScenarioRun run(const sim::Session& session, int runs = 0) {
    if (out.empty()) out = dir.path() / "out";
    test::Scenario changed{scenario.name, session, scenario.steps, scenario.runs};
    return test::run_scenario(changed, ZEMA_MODULE_PATH, out, runs);
  }

  // `base` with `operation` failing at its call `call` (or from it on, `from`), in run
  // `run` alone when the scenario has several.
  sim::Session with_fault(sim::Session base, sim::Op operation, int call, bool from, int run) const {
    sim::Fault fault;
    fault.operation = std::string(sim::op_name(operation));
    (from ? fault.from : fault.call) = call;
    fault.run = scenario.runs > 1 ? run : 0;
    fault.status = sim::is_platform_call(operation) ? 0 : injected_status;
    base.faults.push_back(fault);
    base.fail_messages[injected_status] = "Injected fault";
    return base;
  }
};

}  // namespace

class fault_sweep : public ::testing::TestWithParam<std::string> {};

TEST_P(fault_sweep, every_call_failing_once_and_from_then_on_and_every_drive_fault_is_survived) {
  Sweep sweep{scenario_named(GetParam()), {}, {}};
  // Each trial named on standard error before it runs, so that a hang names its trial.
  const bool trace = std::getenv("ZEMA_FAULT_SWEEP_TRACE") != nullptr;
  const test::Scenario& s = sweep.scenario;

  // The calls of each run, and the fault-free runs' own checks.
  std::vector<std::array<int, sim::op_count>> calls(static_cast<std::size_t>(s.runs) + 1);
  std::string date_line;  // the fault-free runs' (the clock is the session's, the same in each)
  for (int r = 1; r <= s.runs; ++r) {
    test::ScenarioRun run = sweep.run(s.session, r);
    if (r == 1 && run.log) date_line = date_line_of(*run.log);
    if (r == 1 && log_writable(s.session)) {
      EXPECT_EQ(date_line.rfind("The current date and time are:\t", 0), 0u) << date_line;
      EXPECT_NE(date_line, no_date_line);
    }
    std::vector<std::string> problems = problems_of(run, s.session, true, date_line);
    EXPECT_TRUE(problems.empty()) << "without faults, " << r << " run(s): " << join(problems);
    calls[static_cast<std::size_t>(r)] = run.calls;
  }

  struct Row {
    int calls = 0, injected = 0, survived = 0;
  };
  std::array<Row, sim::op_count> rows{};
  Tally total, in_reports, drives;
  const sim::Op report_ops[] = {sim::Op::UF_get_fail_message, sim::Op::UF_UI_set_status};
  for (int r = 1; r <= s.runs; ++r) {
    const auto& counted = calls[static_cast<std::size_t>(r)];
    for (int op_index = 0; op_index < sim::op_count; ++op_index) {
      auto op = static_cast<sim::Op>(op_index);
      rows[op_index].calls += counted[op_index];
      for (int call = 1; call <= counted[op_index]; ++call) {
        for (bool from : {false, true}) {
          std::string what = std::string(sim::op_name(op)) + (from ? " failing from call " : " failing at call ") +
                             std::to_string(call) + (s.runs > 1 ? " of run " + std::to_string(r) : "");
          sim::Session session = sweep.with_fault(s.session, op, call, from, r);
          if (trace) std::fprintf(stderr, "trial: %s\n", what.c_str());
          test::ScenarioRun run = sweep.run(session);
          // The date line comes of each clock call's first call in the run; the log holds the
          // last run's.
          const std::string& dated = is_clock_call(op) && call == 1 && r == s.runs ? no_date_line : date_line;
          std::vector<std::string> problems =
              problems_of(run, session, !is_file_call(op), dated, op == sim::Op::fprintf);
          if (run.faults_taken == 0) problems.push_back("the fault never took effect");
          ++rows[op_index].injected;
          rows[op_index].survived += total.record(what, problems);
          if (from) continue;

          for (sim::Op report_op : report_ops) {
            int k = static_cast<int>(report_op);
            if (k == op_index) continue;
            for (int extra = counted[k] + 1; extra <= run.calls[k]; ++extra) {
              sim::Session twice = sweep.with_fault(session, report_op, extra, false, r);
              test::ScenarioRun again = sweep.run(twice);
              in_reports.record(
                  what + ", then " + std::string(sim::op_name(report_op)) + " at call " + std::to_string(extra),
                  problems_of(again, twice, true, dated));
            }
          }
        }
      }
    }
  }
  for (char drive : {'C', 'D'}) {
    for (sim::DriveState state : {sim::DriveState::missing, sim::DriveState::readonly, sim::DriveState::full}) {
      sim::Session session = s.session;
      session.drives[drive] = state;
      static const char* const names[] = {"writable", "missing", "read-only", "full"};
      drives.record(std::string("drive ") + drive + " " + names[static_cast<int>(state)],
                    problems_of(sweep.run(session), session, true, date_line));
    }
  }

  std::printf("fault sweep of %s:\n%-32s %7s %9s %9s\n", s.name.c_str(), "operation", "calls", "injected", "survived");
  for (int op = 0; op < sim::op_count; ++op)
    std::printf("%-32s %7d %9d %9d%s\n", std::string(sim::op_names[op]).c_str(), rows[op].calls, rows[op].injected,
                rows[op].survived, rows[op].calls == 0 ? "   (not called in a fault-free run)" : "");
  std::printf("faults: %d injected, %d survived\n", total.injected, total.survived);
  std::printf("faults in failure reports: %d injected, %d survived\n", in_reports.injected, in_reports.survived);
  std::printf("drive faults: %d injected, %d survived\n", drives.injected, drives.survived);
  EXPECT_GT(total.injected, 0);
  EXPECT_EQ(total.injected, total.survived);
  EXPECT_EQ(in_reports.injected, in_reports.survived);
  EXPECT_EQ(drives.injected, drives.survived);
}

INSTANTIATE_TEST_SUITE_P(scenario, fault_sweep, ::testing::ValuesIn(scenario_names()),
                         [](const auto& info) { return info.param; });
