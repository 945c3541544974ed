// zema-host: loads the zema plug-in module and runs it against a described CAD session
// and an engineer who answers the dialogs, a script or a person at the terminal.
//
// Standard output carries the human-readable transcript (or, with `--transcript -`, the
// JSON Lines one); every problem goes to standard error, one line each, also with
// --quiet, and a last line there tells the exit status and what it means.
#include "sim/runner/win32.h"

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>

#include "sim/engineer/line_reader.h"
#include "sim/engineer/matching.h"
#include "sim/input/beside.h"
#include "sim/model/drives.h"
#include "sim/runner/runner.h"
#ifdef ZEMA_HOST_SERVE
#include "sim/browser/serve_command.h"
#endif
#ifdef ZEMA_HOST_GEOMETRY
#include "geometry/command_line.h"
#include "sim/geometry/session_geometry.h"
#endif
#include "plugin/text/cp1251.h"
#include "zema-host/bundled_example.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* version = "zema-host 1.0.0";

#ifdef _WIN32
constexpr const char* default_plugin = "zema.dll";

std::string beside_program(const std::string& name) {
  wchar_t self[32768];
  DWORD n = GetModuleFileNameW(nullptr, self, sizeof self / sizeof self[0]);
  if (n == 0 || n == sizeof self / sizeof self[0]) return name;
  return (fs::path(std::wstring(self, n)).parent_path() / name).string();
}
#else
constexpr const char* default_plugin = "libzema.so";

std::string beside_program(const std::string& name) {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? name : (self.parent_path() / name).string();
}
#endif

constexpr const char* exit_statuses =
    "Exit status:\n"
    "  0  every run ended and the script was used up exactly\n"
    "  1  the plug-in broke the host contract\n"
    "  2  bad input: usage, or a session, script or dialog file that can't be read or is not valid\n"
    "     (nothing runs), or an output that can't be written\n"
    "  3  the answers did not fit what the host asked: a step that does not fit, steps left over,\n"
    "     answers missing; or a stop signal (Ctrl-C) came, and the run ended as a cancel\n"
    "  4  a file of the plug-in was not written whole (a full disk, a file size limit, its folder\n"
    "     deleted): the file and the reason are told, and the file is incomplete\n"
    "Several apply: the highest wins. Every problem is told on standard error.\n";

const char* exit_meaning(int status) {
  switch (status) {
    case 0:
      return "every run ended and the script was used up exactly";
    case 1:
      return "the plug-in broke the host contract";
    case 2:
      return "bad input";
    case 3:
      return "the answers did not fit what the host asked";
    case 4:
      return "a file of the plug-in was not written whole";
    default:
      return "interrupted";
  }
}

void tell(const std::string& line) { std::fprintf(stderr, "zema-host: %s\n", line.c_str()); }

// The last line on standard error, for a status that is not 0. Answers cut short by a
// stop signal are told as the interruption they are, under the same status.
int ended_with(int status) {
  if (status == 3 && sim::stop_signal() != 0)
    tell("exit 3: interrupted by " + std::string(sim::stop_signal_name(sim::stop_signal())) +
         ": the request at hand and every later one were answered as a cancel");
  else if (status != 0)
    tell("exit " + std::to_string(status) + ": " + exit_meaning(status));
  return status;
}

// The session's parts, read from the STEP files its geometry maps: one that can't be read
// is bad input (an InputError). A build without geometry says so plainly and runs on, as
// the geometry changes nothing the plug-in does.
void read_geometry(const sim::Session& session) {
#ifdef ZEMA_HOST_GEOMETRY
  sim::read_session_parts(session);
#else
  if (!session.geometry.empty())
    tell(session.name + ": its \"geometry\" (" + std::to_string(session.geometry.size()) +
         " STEP files) is not read: this zema-host is built without geometry (Open CASCADE is not available for "
         "this platform)");
#endif
}

struct RunCommand {
  std::string session;
  std::string script;
  bool interactive = false;
  sim::RunOptions run;
};

// The default module: beside the program, else where an installation puts it.
std::string module_path(const std::string& plugin) {
  if (!plugin.empty()) return plugin;
  std::string beside = beside_program(default_plugin);
#ifdef ZEMA_INSTALLED_PLUGIN_DIR
  std::error_code ec;
  if (!fs::exists(beside, ec)) {
    fs::path installed = fs::path(beside).parent_path() / ZEMA_INSTALLED_PLUGIN_DIR / default_plugin;
    if (fs::exists(installed, ec)) return installed.lexically_normal().string();
  }
#endif
  return beside;
}

std::string full_path(const fs::path& path) {
  std::error_code ec;
  fs::path full = fs::absolute(path, ec);
  return (ec ? path : full).lexically_normal().string();
}

// The file that holds a host path inside the output folder (X:\\a\\b is OUT/X/a/b), each
// name as it is on disk: names on the drives match without regard to letter case.
fs::path file_of(const fs::path& out_dir, const std::string& host_path) {
  fs::path at = out_dir / host_path.substr(0, 1);
  std::size_t start = 3;
  while (start < host_path.size()) {
    std::size_t end = host_path.find('\\', start);
    std::string name = host_path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string found = name;
    std::error_code ec;
    for (fs::directory_iterator entry(at, ec), last; !ec && entry != last; entry.increment(ec))
      if (cp1251::same_ignoring_case(entry->path().filename().string(), name)) {
        found = entry->path().filename().string();
        break;
      }
    at /= found;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return at;
}

bool is_fpdf(const std::string& host_path) {
  return host_path.size() >= 5 && cp1251::same_ignoring_case(host_path.substr(host_path.size() - 5), ".fpdf");
}

// What the plug-in wrote in a run: host path, and the file that holds it.
void show_files(std::FILE* to, const sim::Host& host) {
  std::vector<std::string> seen;
  for (const std::string& host_path : host.files_opened()) {
    if (std::find(seen.begin(), seen.end(), host_path) != seen.end()) continue;
    seen.push_back(host_path);
    std::string name = host_path;
    std::size_t slash = host_path.find_last_of("\\/:");
    if (slash != std::string::npos) name = host_path.substr(slash + 1);
    std::string what = is_fpdf(host_path)                               ? "the FPDF file"
                       : cp1251::same_ignoring_case(name, "prterr.txt") ? "the log"
                                                                        : "a file";
    std::fprintf(to, "%s %s is %s\n", what.c_str(), sim::matching::shown(host_path).c_str(),
                 full_path(file_of(host.drives().out_dir(), host_path)).c_str());
  }
  if (seen.empty()) std::fprintf(to, "the plug-in wrote no file in this run\n");
  std::fflush(to);
}

// The FPDF files the plug-in wrote in the bundled example's last run, shown in UTF-8.
void show_fpdf(const std::vector<std::pair<std::string, fs::path>>& written, const std::string& out_dir) {
  for (const auto& [host_path, file] : written) {
    std::ifstream in(file, std::ios::binary);
    if (!in) continue;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::printf("\nThe recorded FPDF file %s (%s):\n\n%s", sim::matching::shown(host_path).c_str(),
                full_path(file).c_str(), cp1251::to_utf8(bytes).c_str());
  }
  std::printf("\nEvery drive is in %s\n", full_path(out_dir).c_str());
}

const char* problem_kind(int status) {
  switch (status) {
    case 1:
      return "the host contract is broken: ";
    case 2:
      return "bad input: ";
    case 4:
      return "a file was not written whole: ";
    default:
      return sim::stop_signal() != 0 ? "interrupted: " : "the answers did not fit: ";
  }
}

// The runner either command runs: the module found, each problem told as it happens and,
// unless quiet, each run's files.
std::unique_ptr<sim::Runner> make_runner(const sim::Session& session, sim::Engineer& engineer,
                                         sim::RunOptions options) {
  options.plugin = module_path(options.plugin);
  auto runner = std::make_unique<sim::Runner>(session, engineer, std::move(options));
  runner->on_problem = [](int status, const std::string& problem) { tell(problem_kind(status) + problem); };
  if (!runner->options().quiet)
    runner->after_run = [person = runner->person()](const sim::Host& host) { show_files(person, host); };
  return runner;
}

int run(const RunCommand& command) {
  const sim::RunOptions& options = command.run;
  sim::Session session;
  std::unique_ptr<sim::StepSource> steps;
  bool bundled = command.session.empty();
  bool steps_bundled = false;  // the bundled example's own script answers
  try {
    // A script given by name is checked while the session is read; a problem of the
    // session is still the one told when both have one.
    std::optional<sim::Beside> checking;
    if (!command.script.empty()) checking.emplace([&] { steps = sim::open_script(command.script); });
    if (bundled) {
      session = bundled_example::session();
      if (command.script.empty() && !command.interactive) {
        steps = sim::steps_of(bundled_example::script());
        steps_bundled = true;
      }
    } else {
      session = sim::load_session(command.session);
    }
    read_geometry(session);
    if (checking) {
      checking->wait();
    } else if (!command.interactive && !bundled) {
      if (!session.script)
        throw sim::InputError(command.session +
                              ": no script: give --script FILE or --interactive, or a \"script\" key in the session");
      steps = sim::open_script(*session.script);
    }
  } catch (const sim::InputError& e) {
    tell(e.what());
    return ended_with(2);
  }

  bool events_on_stdout = options.transcript == "-";
  // With the JSON Lines on standard output, what a person reads goes to standard error.
  std::FILE* person = events_on_stdout ? stderr : stdout;

  std::unique_ptr<sim::Engineer> engineer;
  // A stop signal (TERM, INT, HUP, QUIT) ends the run as a cancel does, in either mode.
  sim::catch_interrupts("\nzema-host: a second stop signal: ended (exit 130)\n");
  if (command.interactive) {
    engineer = sim::make_interactive_engineer(stdin, person, sim::Host::script_problems());
  } else {
    engineer = std::make_unique<sim::ScriptEngineer>(std::move(steps), sim::Host::script_problems());
  }
  std::unique_ptr<sim::Runner> runner;
  try {
    runner = make_runner(session, *engineer, options);
  } catch (const sim::InputError& e) {
    tell(e.what());
    return ended_with(2);
  }
  runner->person_answers = command.interactive;
  // The FPDF files of the last run, as the host knows them: those the plug-in opened.
  std::vector<std::pair<std::string, fs::path>> fpdf_files;
  runner->after_run = [&fpdf_files, show = runner->after_run](const sim::Host& host) {
    if (show) show(host);
    fpdf_files.clear();
    for (const std::string& host_path : host.files_opened())
      if (is_fpdf(host_path) &&
          std::none_of(fpdf_files.begin(), fpdf_files.end(), [&](const auto& f) { return f.first == host_path; }))
        fpdf_files.emplace_back(host_path, file_of(host.drives().out_dir(), host_path));
  };
  sim::SimulationResult result = runner->run();
  if (!result.error.empty()) {
    tell(result.error);
    return ended_with(result.exit_status);
  }
  if (bundled && !options.quiet && !events_on_stdout) show_fpdf(fpdf_files, options.out_dir);
  // The bundled example's script answers one run: what the later runs of --runs lacked.
  if (bundled && steps_bundled && options.runs > 1 && result.exit_status == 3 && sim::stop_signal() == 0)
    tell("the bundled example's script answers one run, and --runs " + std::to_string(options.runs) +
         " asks for more: the later runs found no answers and were answered as a cancel (give --interactive, or "
         "--script FILE with answers for every run)");
  return ended_with(result.exit_status);
}

#ifdef ZEMA_HOST_SERVE
struct ServeCommand {
  std::string session;
  sim::RunOptions run;
  sim::browser::ServeOptions serve;
};

int serve(const ServeCommand& command) {
  sim::Session session;
  sim::SessionParts parts;
  try {
    session = command.session.empty() ? bundled_example::session() : sim::load_session(command.session);
    parts = sim::read_session_parts(session);
  } catch (const sim::InputError& e) {
    tell(e.what());
    return ended_with(2);
  }
  sim::browser::BrowserMode browser(session, command.serve);
  std::unique_ptr<sim::Runner> runner;
  try {
    runner = make_runner(session, browser.engineer(), command.run);
  } catch (const sim::InputError& e) {
    tell(e.what());
    return ended_with(2);
  }
  sim::browser::ServeResult result = browser.serve(*runner, std::move(parts));
  if (!result.error.empty()) tell(result.error);
  return ended_with(result.exit_status);
}
#endif
// Writes the bundled example's files into a folder, replacing none.
int write_example(const std::string& dir) {
  const auto& files = bundled_example::all_files();
  for (const auto& [name, content] : files) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(fs::path(dir) / name, ec))) {
      tell((fs::path(dir) / name).string() + ": exists, and is not replaced; nothing was written");
      return ended_with(2);
    }
  }
  for (const auto& [name, content] : files) {
    fs::path file = fs::path(dir) / name;
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
    out.flush();
    if (!out) {
      tell(file.string() + ": can't be written");
      return ended_with(2);
    }
    std::printf("wrote %s\n", file.string().c_str());
  }
  std::printf("\nRun it with:  zema-host run %s\n", (fs::path(dir) / "example-session.json").string().c_str());
  return 0;
}

// An option's value that looks like an option is taken for a missing value: `--out
// --quiet` must not make a folder named "--quiet".
const CLI::Validator not_an_option(
    [](std::string& value) -> std::string {
      if (value.size() > 1 && value[0] == '-') return "the value \"" + value + "\" looks like an option";
      return {};
    },
    "", "NOT_AN_OPTION");

// The options `run` and `serve` share, with the same checks.
void add_run_options(CLI::App* command, std::string& session, sim::RunOptions& options) {
  command->add_option("SESSION", session, "the session file (JSON; default: the bundled example)")
      ->check(not_an_option);
  command->add_option("--out", options.out_dir, "where the drives live")->capture_default_str()->check(not_an_option);
  command
      ->add_option("--plugin", options.plugin,
                   std::string("the plug-in module (default: ") + default_plugin + " beside this program)")
      ->check(not_an_option);
  command->add_option("--runs", options.runs, "calls of ufusr in one loaded module")
      ->check(CLI::Range(1, 1000000))
      ->capture_default_str();
  command
      ->add_option("--transcript", options.transcript,
                   "write the run's events as JSON Lines to FILE; - is standard output (the human transcript is "
                   "then left out)")
      ->check(not_an_option);
  command->add_option("--record", options.record, "write the answers given as a script that replays the same run")
      ->check(not_an_option);
#ifdef ZEMA_HOST_GEOMETRY
  geometry::add_read_options(*command);
#endif
}

}  // namespace

namespace {

int run_command_line(int argc, char** argv) {
#ifndef _WIN32
  // A transcript reader that goes away ends no run: writes to it fail, the run goes on.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  CLI::App app{"zema-host: runs the zema plug-in on a simulated CAD host"};
  app.name("zema-host");
  app.set_version_flag("--version", version);
  app.require_subcommand(1);
  app.footer(exit_statuses);

  RunCommand run_options;
  CLI::App* run_command = app.add_subcommand("run", "run the plug-in against a session (default: the bundled example)");
  run_command->footer(exit_statuses);
  add_run_options(run_command, run_options.session, run_options.run);
  auto* script =
      run_command->add_option("--script", run_options.script, "the engineer's answers (JSON)")->check(not_an_option);
  auto* interactive =
      run_command->add_flag("--interactive", run_options.interactive, "answer the dialogs at the terminal");
  script->excludes(interactive);
  run_command->add_flag("--quiet", run_options.run.quiet, "no human-readable transcript on standard output");

#ifdef ZEMA_HOST_SERVE
  ServeCommand serve_command;
  CLI::App* serve_app = app.add_subcommand("serve", "run the plug-in with you in a web browser as the engineer");
  serve_app->footer(exit_statuses);
  add_run_options(serve_app, serve_command.session, serve_command.run);
  serve_app->add_option("--port", serve_command.serve.port, "the port on 127.0.0.1 (default: a free one)")
      ->check(CLI::Range(1, 65535));
  serve_app->add_flag("--open", serve_command.serve.open, "open the URL in the desktop's browser");
#endif
  std::string example_dir;
  CLI::App* example_command =
      app.add_subcommand("example", "write the bundled example's session, script and dialog files into DIR");
  example_command->add_option("DIR", example_dir, "the folder (made if absent)")->required()->check(not_an_option);

  if (argc < 2) {
    std::fputs(app.help().c_str(), stderr);
    return ended_with(2);
  }
  std::string first = argv[1];
  std::string names;
  bool known = false;
  for (const CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) {
    names += (names.empty() ? "" : ", ") + command->get_name();
    known = known || command->get_name() == first;
  }
  if (!first.empty() && first[0] != '-' && !known) {
    tell("unknown command \"" + first + "\"; the commands are " + names + " (zema-host --help)");
    return ended_with(2);
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int code = app.exit(e);
    return code == 0 ? 0 : ended_with(2);
  }
#ifdef ZEMA_HOST_SERVE
  if (serve_app->parsed()) return serve(serve_command);
#endif
  if (example_command->parsed()) return write_example(example_dir);
  return run(run_options);
}

// A fault's words for the terminal: its control characters shown as \xNN.
std::string shown(const char* what) {
  std::string text;
  for (const char* c = what; *c; ++c) {
    unsigned char b = static_cast<unsigned char>(*c);
    if (b < 0x20 || b == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", b);
      text += escape;
    } else {
      text += *c;
    }
  }
  return text;
}

}  // namespace

// Whatever the commands did not answer themselves ends the program with exit status 2
// and a word on what it was, never with an abort.
int main(int argc, char** argv) {
  try {
    return run_command_line(argc, argv);
  } catch (const std::bad_alloc&) {
    tell("out of memory");
  } catch (const std::exception& e) {
    tell(shown(e.what()));
  } catch (...) {
    tell("an unexpected fault");
  }
  return ended_with(2);
}
