// zema-host: loads the zema plug-in module and runs it against a described CAD session
// and an engineer who answers the dialogs, a script or a person at the terminal.
#include "sim/runner/win32.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "sim/runner/simulator.h"
#ifdef ZEMA_HOST_SERVE
#include "sim/browser/serve_command.h"
#endif
#include "text/cp1251.h"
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

struct RunOptions {
  std::string session;
  std::string script;
  bool interactive = false;
  std::string out = "zema-out";
  std::string plugin;
  int runs = 1;
  std::string transcript;
  bool quiet = false;
};

// The FPDF file of the bundled example, shown in UTF-8 after its run.
void show_fpdf(const std::string& out_dir) {
  fs::path fpdf = fs::path(out_dir) / "D" / "zema.fpdf";
  std::ifstream in(fpdf, std::ios::binary);
  if (!in) return;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::error_code ec;
  std::printf("\nThe recorded FPDF file D:\\zema.fpdf (%s):\n\n%s", fs::absolute(fpdf, ec).string().c_str(),
              cp1251::to_utf8(bytes).c_str());
  std::printf("\nThe log D:\\prterr.txt and every drive are in %s\n", fs::absolute(out_dir, ec).string().c_str());
}

int run(const RunOptions& options) {
  sim::Session session;
  std::unique_ptr<sim::StepSource> steps;
  bool bundled = options.session.empty();
  try {
    if (bundled) {
      session = bundled_example::session();
      if (options.script.empty() && !options.interactive) steps = sim::steps_of(bundled_example::script());
    } else {
      session = sim::load_session(options.session);
    }
    if (!options.script.empty()) {
      steps = sim::open_script(options.script);
    } else if (!options.interactive && !bundled) {
      if (!session.script)
        throw sim::InputError("no script: give --script FILE or --interactive, or a \"script\" key in the session");
      steps = sim::open_script(*session.script);
    }
  } catch (const sim::InputError& e) {
    std::fprintf(stderr, "zema-host: %s\n", e.what());
    return 2;
  }

  std::unique_ptr<sim::Engineer> engineer;
  if (options.interactive)
    engineer = sim::make_interactive_engineer(stdin, stdout, sim::Host::script_problems());
  else
    engineer = std::make_unique<sim::ScriptEngineer>(std::move(steps), sim::Host::script_problems());

  std::ofstream events;
  if (!options.transcript.empty()) {
    events.open(options.transcript, std::ios::binary | std::ios::trunc);
    if (!events) {
      std::fprintf(stderr, "zema-host: %s: can't be written\n", options.transcript.c_str());
      return 2;
    }
  }

  sim::Simulation simulation;
  simulation.session = &session;
  simulation.engineer = engineer.get();
  simulation.out_dir = options.out;
  simulation.plugin = options.plugin.empty() ? beside_program(default_plugin) : options.plugin;
  simulation.runs = options.runs;
  simulation.human = options.quiet ? nullptr : stdout;
  simulation.events = options.transcript.empty() ? nullptr : &events;
  sim::SimulationResult result = sim::simulate(simulation);
  if (!result.error.empty()) {
    std::fprintf(stderr, "zema-host: %s\n", result.error.c_str());
    return result.exit_status;
  }
  if (bundled && !options.quiet) show_fpdf(options.out);
  if (result.exit_status != 0 && !options.quiet) {
    const char* why = result.exit_status == 1   ? "the plug-in broke the host contract"
                      : result.exit_status == 3 ? "the script did not fit what the host asked"
                                                : "bad input";
    std::fprintf(stderr, "zema-host: %s (exit %d)\n", why, result.exit_status);
  }
  return result.exit_status;
}

#ifdef ZEMA_HOST_SERVE
struct ServeCommand {
  std::string session;
  sim::browser::ServeOptions options;
};

int serve(ServeCommand& command) {
  sim::Session session;
  try {
    session = command.session.empty() ? bundled_example::session() : sim::load_session(command.session);
  } catch (const sim::InputError& e) {
    std::fprintf(stderr, "zema-host: %s\n", e.what());
    return 2;
  }
  if (command.options.plugin.empty()) command.options.plugin = beside_program(default_plugin);
  sim::browser::ServeResult result = sim::browser::serve(session, command.options);
  if (!result.error.empty()) {
    std::fprintf(stderr, "zema-host: %s\n", result.error.c_str());
    return result.exit_status;
  }
  if (result.exit_status != 0) {
    const char* why = result.exit_status == 1   ? "the plug-in broke the host contract"
                      : result.exit_status == 3 ? "the answers did not fit what the host asked"
                                                : "bad input";
    std::fprintf(stderr, "zema-host: %s (exit %d)\n", why, result.exit_status);
  }
  return result.exit_status;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"zema-host: runs the zema plug-in on a simulated CAD host"};
  app.set_version_flag("--version", version);
  app.require_subcommand(1);

  RunOptions options;
  CLI::App* run_command = app.add_subcommand("run", "run the plug-in against a session (default: the bundled example)");
  run_command->add_option("SESSION", options.session, "the session file (JSON)");
  auto* script = run_command->add_option("--script", options.script, "the engineer's answers (JSON)");
  auto* interactive = run_command->add_flag("--interactive", options.interactive, "answer the dialogs at the terminal");
  script->excludes(interactive);
  run_command->add_option("--out", options.out, "where the drives live")->capture_default_str();
  run_command->add_option("--plugin", options.plugin,
                          std::string("the plug-in module (default: ") + default_plugin + " beside this program)");
  run_command->add_option("--runs", options.runs, "calls of ufusr in one loaded module")
      ->check(CLI::Range(1, 1000000))
      ->capture_default_str();
  run_command->add_option("--transcript", options.transcript, "write the run's events as JSON Lines");
  run_command->add_flag("--quiet", options.quiet, "no human-readable transcript on standard output");

#ifdef ZEMA_HOST_SERVE
  ServeCommand serve_command;
  CLI::App* serve_app = app.add_subcommand("serve", "run the plug-in with you in a web browser as the engineer");
  serve_app->add_option("SESSION", serve_command.session, "the session file (JSON; default: the bundled example)");
  serve_app->add_option("--out", serve_command.options.out_dir, "where the drives live")->capture_default_str();
  serve_app->add_option("--plugin", serve_command.options.plugin,
                        std::string("the plug-in module (default: ") + default_plugin + " beside this program)");
  serve_app->add_option("--runs", serve_command.options.runs, "calls of ufusr in one loaded module")
      ->check(CLI::Range(1, 1000000))
      ->capture_default_str();
  serve_app->add_option("--port", serve_command.options.port, "the port on 127.0.0.1 (default: a free one)")
      ->check(CLI::Range(1, 65535));
  serve_app->add_option("--transcript", serve_command.options.transcript, "write the run's events as JSON Lines");
  serve_app->add_flag("--open", serve_command.options.open, "open the URL in the desktop's browser");
#endif

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int code = app.exit(e);
    return code == 0 ? 0 : 2;
  }
#ifdef ZEMA_HOST_SERVE
  if (serve_app->parsed()) return serve(serve_command);
#endif
  return run(options);
}
