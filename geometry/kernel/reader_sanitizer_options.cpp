// The STEP reader's own sanitizer options, built only into a sanitized reader
// (geometry/CMakeLists.txt). A bad file that crashes the kernel is to end the reader on
// the signal itself, as it does in a plain build, so that the parent tells the crash for
// what it is: the sanitizers' handlers of those signals would turn it into a report and
// a plain exit status. What the sanitizers find in the project's own code still shows in
// every other program.
extern "C" const char* __asan_default_options() {
  return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0";
}
