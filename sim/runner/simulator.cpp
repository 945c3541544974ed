#include "sim/runner/simulator.h"

#include "sim/runner/win32.h"
#ifndef _WIN32
#include <dlfcn.h>
#endif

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

using UfusrFn = void (*)(char*, int*, int);
using UnloadFn = int (*)(void);

// The loaded module; closed again when it goes.
class Module {
 public:
  explicit Module(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (!handle_) {
      const char* why = dlerror();
      error_ = path + ": can't be loaded: " + (why ? why : "unknown reason");
      return;
    }
    ufusr_ = reinterpret_cast<UfusrFn>(dlsym(handle_, "ufusr"));
    unload_ = reinterpret_cast<UnloadFn>(dlsym(handle_, "ufusr_ask_unload"));
    if (!ufusr_ || !unload_) error_ = path + ": the module does not export ufusr and ufusr_ask_unload";
  }
  ~Module() {
    if (handle_) dlclose(handle_);
  }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  const std::string& error() const { return error_; }
  void ufusr() {
    char parameter[1] = {0};
    int result = 0;
    ufusr_(parameter, &result, 0);
  }
  int ask_unload() { return unload_(); }

 private:
  void* handle_;
  UfusrFn ufusr_ = nullptr;
  UnloadFn unload_ = nullptr;
  std::string error_;
};

}  // namespace

SimulationResult simulate(const Simulation& simulation) {
  SimulationResult result;
  std::error_code ec;
  std::filesystem::create_directories(simulation.out_dir, ec);
  if (ec) {
    result.exit_status = 2;
    result.error = simulation.out_dir + ": can't be created: " + ec.message();
    return result;
  }
  Module module(simulation.plugin);
  if (!module.error().empty()) {
    result.exit_status = 2;
    result.error = module.error();
    return result;
  }
  Transcript transcript(simulation.human, simulation.events);
  Host host(*simulation.session, *simulation.engineer, transcript, simulation.out_dir);
  for (int run = 1; run <= simulation.runs; ++run) {
    host.begin_run(run);
    module.ufusr();
    host.end_run();
    result.calls = host.calls();
  }
  module.ask_unload();
  simulation.engineer->finish();
  if (simulation.human) std::fflush(simulation.human);
  if (simulation.events) simulation.events->flush();
  result.exit_status = host.exit_status();
  return result;
}

}  // namespace sim
