// Golden runs: recording a case through zema-host (or a wrapper of it), comparing what it
// left with the expected files, and writing them anew.
#include "tests/support/golden_case.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "plugin/text/cp1251.h"

namespace golden {

namespace {

// Gives nothing for a file that is missing, not a regular file or can't be opened, but an empty
// string for an empty one; compare_file relies on that difference. Binary mode keeps "\r\n" as it
// stands.
std::optional<std::string> read_if_there(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the whole file. Flushing before the check brings out errors that buffering would hide
// until the stream is destroyed, where they would go unnoticed.
void write_bytes(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out.flush()) throw std::runtime_error(file.string() + ": can't be written");
}

// Blank text becomes empty: the first search finds nothing, and npos + 1 wraps to 0, so everything
// is erased.
std::string trimmed(std::string text) {
  text.erase(text.find_last_not_of(" \t\r\n") + 1);
  text.erase(0, text.find_first_not_of(" \t\r\n"));
  return text;
}

// "Z:\a\b" for /a/b: Wine's drive Z: is the root folder.
std::string host_path(const fs::path& path, const HostCommand& host) {
  // Made absolute and normalized on the text alone, so it also works for files the run has yet to
  // create, such as the transcript.
  std::string text = fs::absolute(path).lexically_normal().string();
  if (!host.windows_paths) return text;
  std::replace(text.begin(), text.end(), '/', '\\');
  return "Z:" + text;
}

// What the session says of a drive (C or D) and of its time zone; the session has been
// read by zema-host's own reader before this matters, so a plain look suffices.
struct SessionFacts {
  // A drive the session doesn't mention counts as writable.
  std::string c = "writable", d = "writable";
  // Empty when the session names no time zone; calendar_time then uses the zone of this process.
  std::optional<std::string> tz;
};

// Falls back to the defaults for a missing file, invalid JSON or fields of the wrong type instead
// of failing. Parsing is told not to throw; it then returns a discarded value, which is not an
// object.
SessionFacts facts_of(const Case& golden_case) {
  SessionFacts facts;
  auto text = read_if_there(golden_case.folder / "session.json");
  if (!text) return facts;
  nlohmann::json session = nlohmann::json::parse(*text, nullptr, false);
  if (!session.is_object()) return facts;
  if (auto drives = session.find("drives"); drives != session.end() && drives->is_object()) {
    for (const auto& [letter, state] : drives->items()) {
      if (!state.is_string()) continue;
      if (letter == "C" || letter == "c") facts.c = state.get<std::string>();
      if (letter == "D" || letter == "d") facts.d = state.get<std::string>();
    }
  }
  if (auto clock = session.find("clock"); clock != session.end() && clock->is_object())
    if (auto tz = clock->find("tz"); tz != clock->end() && tz->is_string()) facts.tz = tz->get<std::string>();
  return facts;
}

// Makes a line printable in a one-line message by spelling out control characters. Bytes from 0x80
// up pass unchanged, so the UTF-8 text first_difference hands in stays readable.
std::string visible(std::string_view line) {
  std::string out;
  for (char c : line) {
    // char may be signed; without the cast those high bytes would be negative and be taken for
    // control characters.
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else if (u < 0x20 || u == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", u);
      out += hex;
    } else
      out += c;
  }
  return out;
}

// The line of `text` that holds byte `at` (with its line end), or "" past the end.
std::string_view line_at(std::string_view text, std::size_t start) {
  // For a start inside the text the result has at least one character, so the loops that advance
  // by its size always end. The view points into `text`, which must outlive it.
  if (start >= text.size()) return {};
  std::size_t end = text.find('\n', start);
  return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start + 1);
}

// A last line without a line end counts too: "a\nb" has two lines, "a\n" one and an empty text
// none.
std::size_t count_lines(std::string_view text) {
  std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  return lines + (!text.empty() && text.back() != '\n');
}

// A calendar time in the C runtime's text form, "Www Mmm dd hh:mm:ss yyyy", read in the
// time zone `tz` (the caller's own when none): seconds since the epoch, or nothing.
std::optional<std::time_t> calendar_time(const std::string& text, const std::optional<std::string>& tz) {
  // Checked before strptime, which is more lenient about spaces and letter case and would accept
  // texts the C runtime does not produce.
  static const std::regex form(
      "(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 0-3][0-9] "
      "[0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}");
  if (!std::regex_match(text, form)) return std::nullopt;
  std::tm tm{};
  if (!strptime(text.c_str(), "%a %b %d %H:%M:%S %Y", &tm)) return std::nullopt;
  // Leaves it to mktime to find out whether daylight saving time applied.
  tm.tm_isdst = -1;
  // The old value is copied at once, because setenv may invalidate the pointer getenv returned. An
  // unset TZ is remembered as such and unset again afterwards, not set to an empty text.
  const char* old = std::getenv("TZ");
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  // TZ belongs to the whole process, so it is changed just around mktime and put back before
  // returning. No other thread may depend on the time zone or environment meanwhile.
  if (tz) setenv("TZ", tz->c_str(), 1);
  tzset();
  std::time_t when = std::mktime(&tm);
  if (saved)
    setenv("TZ", saved->c_str(), 1);
  else
    unsetenv("TZ");
  // Makes the C library take up the restored zone again.
  tzset();
  return when;
}

// Must match the log's text exactly, including the closing tab: everything after it up to the line
// end is taken as the date.
const std::string log_date_label = "The current date and time are:\t";

// The log with the text of its date line replaced by "<date>"; the texts replaced.
std::string mark_log_dates(const std::string& log, std::vector<std::string>* dates) {
  // Lines are copied as they stand, with their line ends, except for date lines. `dates` may be
  // null when the caller does not need the texts, as for the expected file.
  std::string out;
  for (std::size_t at = 0; at < log.size();) {
    std::string_view line = line_at(log, at);
    at += line.size();
    // The size check makes sure that the "\r\n" lies behind the label. A date line that ends in a
    // bare "\n" is not marked, so a wrong line end still shows up in the comparison.
    if (line.substr(0, log_date_label.size()) == log_date_label && line.size() >= log_date_label.size() + 2 &&
        line.substr(line.size() - 2) == "\r\n") {
      if (dates) dates->emplace_back(line.substr(log_date_label.size(), line.size() - log_date_label.size() - 2));
      out += log_date_label + "<date>\r\n";
    } else {
      out += line;
    }
  }
  return out;
}

// The FPDF file with the date of its $$HEAD record (" D-M-YYYY" at the line's end)
// replaced by "<date>"; the dates replaced.
std::string mark_head_dates(const std::string& fpdf, std::vector<std::string>* dates) {
  // The greedy first group runs up to the last space before the date, so other fields that look
  // like dates stay in the text. The date must be the last thing before "\r\n".
  static const std::regex head(R"(^(\$\$HEAD, .*) ([0-9]{1,2}-[0-9]{1,2}-[0-9]{4})\r\n$)");
  std::string out;
  for (std::size_t at = 0; at < fpdf.size();) {
    // A copy rather than a view, because std::smatch works on a std::string and its groups point
    // into it until the end of the pass.
    std::string line(line_at(fpdf, at));
    at += line.size();
    std::smatch match;
    if (std::regex_match(line, match, head)) {
      if (dates) dates->push_back(match[2]);
      out += match[1].str() + " <date>\r\n";
    } else {
      out += line;
    }
  }
  return out;
}

std::string day_month_year_utc(std::time_t when) {
  std::tm tm{};
  gmtime_r(&when, &tm);
  // tm_mon counts from 0 and tm_year from 1900, so 2 becomes month 3 and 100 becomes 2000. There
  // are no leading zeros, in line with the one or two digits the header pattern accepts.
  return std::to_string(tm.tm_mday) + "-" + std::to_string(tm.tm_mon + 1) + "-" + std::to_string(tm.tm_year + 1900);
}

// A file the case may or may not expect: present on both sides or on neither, and equal.
void compare_file(const char* name, const std::optional<std::string>& expected,
                  const std::optional<std::string>& actual, Encoding encoding, std::vector<std::string>& problems) {
  // A file missing on both sides is no problem: that is how a case states that it must not be
  // written.
  if (expected && !actual) {
    problems.push_back(std::string(name) + " was not written");
  } else if (!expected && actual) {
    problems.push_back(std::string("a ") + name + " was written, which the case does not expect");
  } else if (expected) {
    std::string difference = first_difference(*expected, *actual, encoding);
    if (!difference.empty()) problems.push_back(std::string(name) + " differs from the expected file: " + difference);
  }
}

}  // namespace

Case read_case(const fs::path& folder) {
  Case c;
  c.folder = folder;
  // A path with a trailing slash has an empty last part, so "cases/a/" takes its name from the
  // parent path and is still called "a".
  c.name = folder.filename().empty() ? folder.parent_path().filename().string() : folder.filename().string();
  std::error_code ec;
  if (!fs::is_regular_file(folder / "session.json", ec))
    throw std::runtime_error(folder.string() + ": a golden case needs a session.json");
  // Optional: without this file the case keeps its default number of runs. atoi gives 0 for text
  // without a number, so the check below refuses that together with 0 and negative numbers.
  if (auto runs = read_if_there(folder / "runs")) {
    c.runs = std::atoi(trimmed(*runs).c_str());
    if (c.runs < 1) throw std::runtime_error((folder / "runs").string() + ": not a number of runs");
  }
  return c;
}

// Folders without a session.json are passed over, and a root that can't be read gives an empty
// list. Sorting is needed because directory order is unspecified.
std::vector<Case> cases_in(const fs::path& root) {
  std::vector<Case> cases;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(root, ec))
    if (entry.is_directory() && fs::is_regular_file(entry.path() / "session.json", ec))
      cases.push_back(read_case(entry.path()));
  std::sort(cases.begin(), cases.end(), [](const Case& a, const Case& b) { return a.name < b.name; });
  return cases;
}

// Clears `run_dir`, lets the hook prepare it, runs zema-host, lets the hook finish and then
// collects the files. Everything already in `run_dir` is deleted, so it must be a folder kept for
// this purpose. Failures are gathered in `problems` for compare and write_expected to act on.
Recording record(const Case& golden_case, const HostCommand& host, const fs::path& run_dir) {
  Recording r;
  r.run_dir = run_dir;
  std::error_code ec;
  fs::remove_all(run_dir, ec);
  fs::create_directories(run_dir / "out");
  fs::path out = run_dir / "out";
  fs::path transcript = run_dir / "transcript.jsonl";

  // The hook is told the state of drives C and D so that it can set them up outside the program.
  // Its exit status 3 means that the case can't run here: the reason is taken from its output and
  // zema-host is not started. Another nonzero status is a problem.
  if (!host.hook.empty()) {
    SessionFacts facts = facts_of(golden_case);
    test::Process prepare;
    prepare.arguments = {host.hook, "prepare", run_dir.string(), facts.c, facts.d};
    prepare.time_limit = host.time_limit;
    test::ProcessResult prepared = test::run_process(prepare);
    if (prepared.exited(3)) {
      r.skipped = trimmed(prepared.out);
      return r;
    }
    if (!prepared.exited(0)) {
      r.problems.push_back("the hook's prepare " + prepared.describe() + ": " + prepared.err);
      return r;
    }
  }
  // Each path goes through host_path, since a wrapped program may expect Windows paths. The
  // program's own path is left alone because this process starts it.
  std::vector<std::string> arguments = {host.program,
                                        "run",
                                        host_path(golden_case.folder / "session.json", host),
                                        "--script",
                                        host_path(golden_case.folder / "script.json", host),
                                        "--out",
                                        host_path(out, host),
                                        "--quiet",
                                        "--runs",
                                        std::to_string(golden_case.runs),
                                        "--transcript",
                                        host_path(transcript, host)};
  // Taken right around the process: compare checks the dates in the files against these two times,
  // so slower work must stay outside them.
  r.started = std::time(nullptr);
  test::Process zema_host;
  zema_host.arguments = arguments;
  zema_host.time_limit = host.time_limit;
  r.process = test::run_process(zema_host);
  r.ended = std::time(nullptr);
  if (!r.process.error.empty()) r.problems.push_back(r.process.error);
  // Run even when zema-host failed, so that what prepare set up is brought to its end.
  if (!host.hook.empty()) {
    test::Process finish;
    finish.arguments = {host.hook, "finish", run_dir.string()};
    finish.time_limit = host.time_limit;
    test::ProcessResult finished = test::run_process(finish);
    if (!finished.exited(0)) r.problems.push_back("the hook's finish " + finished.describe() + ": " + finished.err);
  }
  // The log on drive D wins; the one in C:\Temp is taken when D has none. Both are compared with
  // the same expected file.
  r.log = read_if_there(out / "D" / "prterr.txt");
  if (!r.log) r.log = read_if_there(out / "C" / "Temp" / "prterr.txt");
  r.fpdf = read_if_there(out / "D" / "zema.fpdf");
  r.transcript = read_if_there(transcript).value_or("");
  return r;
}

// Returns one text for each mismatch, and an empty list when the case passed. Problems from the
// recording are returned at once, since comparing incomplete output would bury the cause. A
// skipped recording is not recognized here; the caller has to set it aside.
std::vector<std::string> compare(const Case& golden_case, const Recording& recording, const HostCommand& host) {
  std::vector<std::string> problems = recording.problems;
  if (!problems.empty()) return problems;
  fs::path expected = golden_case.folder / "expected";

  // A missing file becomes "?", which matches no exit status, so a case without expectations
  // fails. Comparing the described text also turns a signal or a timeout into a mismatch.
  std::string expected_status = trimmed(read_if_there(expected / "exit_status").value_or("?"));
  const test::ProcessResult& p = recording.process;
  std::string actual_status = p.describe();
  if (actual_status != "exit " + expected_status) {
    std::string err = p.err.size() > 2000 ? p.err.substr(0, 2000) + "..." : p.err;
    problems.push_back("zema-host: " + actual_status + ", expected exit " + expected_status +
                       (err.empty() ? "" : "; its standard error:\n" + err));
  }
  // A missing transcript counts as an empty one on both sides, unlike the log and the FPDF file,
  // whose presence is compared too.
  std::string expected_transcript = read_if_there(expected / "transcript.jsonl").value_or("");
  std::string difference = first_difference(expected_transcript, recording.transcript, Encoding::utf8);
  if (!difference.empty()) problems.push_back("transcript.jsonl differs from the expected file: " + difference);

  std::optional<std::string> expected_log = read_if_there(expected / "prterr.txt");
  std::optional<std::string> expected_fpdf = read_if_there(expected / "zema.fpdf");
  // With a simulated clock the dates are fixed by the session, so the files must match byte for
  // byte.
  if (!host.machine_clock) {
    compare_file("prterr.txt", expected_log, recording.log, Encoding::cp1251, problems);
    compare_file("zema.fpdf", expected_fpdf, recording.fpdf, Encoding::cp1251, problems);
    return problems;
  }

  // The plug-in took its calendar time from the machine: the dates are compared as
  // marks, then checked for lying within the run.
  std::vector<std::string> log_dates, head_dates;
  // An absent file stays absent through the marking, so compare_file can still report it as
  // missing or unexpected.
  auto marked_log = [&](const std::optional<std::string>& log, std::vector<std::string>* dates) {
    return log ? std::optional<std::string>(mark_log_dates(*log, dates)) : std::nullopt;
  };
  auto marked_fpdf = [&](const std::optional<std::string>& fpdf, std::vector<std::string>* dates) {
    return fpdf ? std::optional<std::string>(mark_head_dates(*fpdf, dates)) : std::nullopt;
  };
  compare_file("prterr.txt", marked_log(expected_log, nullptr), marked_log(recording.log, &log_dates), Encoding::cp1251,
               problems);
  compare_file("zema.fpdf", marked_fpdf(expected_fpdf, nullptr), marked_fpdf(recording.fpdf, &head_dates),
               Encoding::cp1251, problems);
  std::optional<std::string> tz = facts_of(golden_case).tz;
  // The zone comes from the session because the log states local time. One second of slack on each
  // side allows for the whole-second clock readings around the run.
  for (const std::string& date : log_dates) {
    std::optional<std::time_t> when = calendar_time(date, tz);
    if (!when)
      problems.push_back("the log's date is not a calendar time in the C runtime's text form: \"" + date + "\"");
    else if (*when < recording.started - 1 || *when > recording.ended + 1)
      problems.push_back("the log's date \"" + date + "\" is not the local time of the run (time zone \"" +
                         tz.value_or("") + "\")");
  }
  // Either end of the run will do, because midnight UTC may pass while it is going on.
  for (const std::string& date : head_dates)
    if (date != day_month_year_utc(recording.started) && date != day_month_year_utc(recording.ended))
      problems.push_back("the FPDF header's date \"" + date + "\" is not the UTC date of the run");
  return problems;
}

// Refuses a recording that had problems, was ended by a signal or timed out, so a broken run can't
// become the standard. A nonzero exit status is accepted and stored, since a case may expect one.
void write_expected(const Case& golden_case, const Recording& recording) {
  if (!recording.problems.empty()) throw std::runtime_error(golden_case.name + ": " + recording.problems.front());
  const test::ProcessResult& p = recording.process;
  if (p.signal != 0 || p.timed_out) throw std::runtime_error(golden_case.name + ": zema-host " + p.describe());
  fs::path expected = golden_case.folder / "expected";
  fs::create_directories(expected);
  write_bytes(expected / "exit_status", std::to_string(p.exit_status) + "\n");
  write_bytes(expected / "transcript.jsonl", recording.transcript);
  std::error_code ec;
  // A file the run did not write is also removed from the expected folder. Left there, it would
  // make the next comparison demand it.
  for (const auto& [name, bytes] : {std::pair{"prterr.txt", &recording.log}, std::pair{"zema.fpdf", &recording.fpdf}}) {
    if (*bytes)
      write_bytes(expected / name, **bytes);
    else
      fs::remove(expected / name, ec);
  }
}

std::string first_difference(std::string_view expected, std::string_view actual, Encoding encoding) {
  if (expected == actual) return "";
  // Given both ends, mismatch stops at the shorter text, so a file that is merely cut off differs
  // at its length.
  auto where = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
  std::size_t offset = static_cast<std::size_t>(where.first - expected.begin());
  // Found in `expected` but valid for both texts, because they are equal up to the offset.
  std::size_t line_start = expected.substr(0, offset).rfind('\n');
  line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
  std::size_t line = static_cast<std::size_t>(std::count(expected.begin(), expected.begin() + offset, '\n')) + 1;
  auto shown = [&](std::string_view text) {
    std::string_view l = line_at(text, line_start);
    // One text may stop exactly where this line begins; a quoted empty line would hide that.
    if (l.empty()) return std::string("(the file ends here)");
    // The log and the FPDF file hold CP1251 bytes, converted here so that Cyrillic text is
    // readable in the report; the comparison itself was made on the raw bytes.
    std::string bytes(l);
    return "\"" + visible(encoding == Encoding::cp1251 ? cp1251::to_utf8(bytes) : bytes) + "\"";
  };
  std::string out = "first difference at line " + std::to_string(line) + ", column " +
                    std::to_string(offset - line_start + 1) + " (byte " + std::to_string(offset) + ")\n";
  out += "  expected: " + shown(expected) + "\n";
  out += "  actual:   " + shown(actual) + "\n";
  out += "  (expected " + std::to_string(count_lines(expected)) + " lines, " + std::to_string(expected.size()) +
         " bytes; got " + std::to_string(count_lines(actual)) + " lines, " + std::to_string(actual.size()) + " bytes)";
  return out;
}

}  // namespace golden
