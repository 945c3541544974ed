#include "sim/runner/simulator.h"

#include "sim/model/drives.h"

#include "sim/runner/win32.h"
#ifndef _WIN32
#include <dlfcn.h>
#endif

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace sim {

namespace {

#ifdef _WIN32
// The module is a DLL: LoadLibraryExW and GetProcAddress serve as dlopen and dlsym. The
// path is made absolute, so that a bare name is the file in the current folder and never
// one found on the DLL search path; the DLLs it needs are looked for beside it first.
constexpr int RTLD_NOW = 0, RTLD_LOCAL = 0;
void* dlopen(const char* path, int) {
  std::error_code ec;
  std::filesystem::path file = std::filesystem::absolute(path, ec);
  if (ec) file = path;
  return LoadLibraryExW(file.wstring().c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}
void* dlsym(void* module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}
int dlclose(void* module) { return FreeLibrary(static_cast<HMODULE>(module)) ? 0 : -1; }
const char* dlerror() {
  static char text[512];
  DWORD code = GetLastError();
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                           sizeof text, nullptr);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ')) text[--n] = '\0';
  if (n == 0) std::snprintf(text, sizeof text, "error %lu", static_cast<unsigned long>(code));
  return text;
}
#endif

// A module named without a folder is the file in the current folder, as a path is: the
// loader would otherwise look for it on the library path.
std::string as_path(const std::string& plugin) {
  if (plugin.find('/') != std::string::npos) return plugin;
#ifdef _WIN32
  if (plugin.find('\\') != std::string::npos || plugin.find(':') != std::string::npos) return plugin;
#endif
  return "./" + plugin;
}

}  // namespace

PluginModule::PluginModule(const std::string& plugin) {
  std::string path = as_path(plugin);
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = dlerror();
    error_ = path + ": can't be loaded: " + (why ? why : "unknown reason");
    return;
  }
  ufusr_ = reinterpret_cast<UfusrFn>(dlsym(handle_, "ufusr"));
  unload_ = reinterpret_cast<UnloadFn>(dlsym(handle_, "ufusr_ask_unload"));
  if (!ufusr_ || !unload_) error_ = path + ": the module does not export ufusr and ufusr_ask_unload";
}

PluginModule::~PluginModule() {
  if (handle_) dlclose(handle_);
}

void PluginModule::ufusr() {
  char parameter[1] = {0};
  int result = 0;
  ufusr_(parameter, &result, 0);
}

int PluginModule::ask_unload() { return unload_(); }

SimulationResult simulate(const Simulation& simulation) {
  // The module first: a module that can't be loaded leaves no output folder behind.
  PluginModule module(simulation.plugin);
  return simulate(simulation, module);
}

SimulationResult simulate(const Simulation& simulation, PluginModule& module) {
  SimulationResult result;
  if (!module.error().empty()) {
    result.exit_status = 2;
    result.error = module.error();
    return result;
  }
  std::error_code ec;
  std::filesystem::create_directories(simulation.out_dir, ec);
  if (ec) {
    result.exit_status = 2;
    result.error = simulation.out_dir + ": can't be created: " + ec.message();
    return result;
  }
  OutputFolderLock one_run_per_folder(simulation.out_dir);
  if (!one_run_per_folder.refusal().empty()) {
    result.exit_status = 2;
    result.error = one_run_per_folder.refusal();
    return result;
  }
  Transcript transcript(simulation.human, simulation.events, simulation.events_name);
  for (TranscriptObserver* observer : simulation.observers) transcript.observe(*observer);
  Host host(*simulation.session, *simulation.engineer, transcript, simulation.out_dir);
  host.on_problem = simulation.on_problem;
  for (int run = 1; run <= simulation.runs; ++run) {
    host.begin_run(run);
    module.ufusr();
    host.end_run();
    result.calls = host.calls();
    if (simulation.after_run) simulation.after_run(host);
  }
  module.ask_unload();
  simulation.engineer->finish();
  result.exit_status = host.exit_status();
  // A transcript whose reader went away (or whose device is full) stopped quietly while
  // the runs went to their end; it is told now, and the runs' outcome can't be 0.
  for (const std::string& lost : transcript.finish()) {
    std::fprintf(stderr, "zema-host: %s\n", lost.c_str());
    result.exit_status = std::max(result.exit_status, 2);
  }
  return result;
}

}  // namespace sim
