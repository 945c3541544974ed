// Open CASCADE keeps its STEP registries (the translator's parameters, its editors, a
// default axis, the document framework's drivers) in globals that live to the
// process's end: LeakSanitizer would call them leaks in every program that reads or
// writes STEP. What its own memory manager and its data exchange library allocate is
// theirs; the project's own allocations stay checked. Built only into sanitized
// programs (geometry/CMakeLists.txt).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libTKernel.so\n"
         "leak:libTKXSBase.so\n"
         "leak:libTKSTEP.so\n"
         // the document framework's table of presentation drivers, for export's STEP assemblies
         "leak:libTKVCAF.so\n";
}

// Which suppressions matched is not told: a program's standard error stays its own (the
// tests compare it), and every run that reads STEP would say the same.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
