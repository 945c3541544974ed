// zema-step-reader: reads one STEP file from its standard input and writes the shape on its
// standard output (geometry/kernel/reader_answer.h). The programs that read parts start it
// under limits of their own (geometry/kernel/contained_reading.cpp): whatever a file does to
// the kernel (a crash, a loop, all the memory) ends here, not in the program that asked.
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <new>
#include <string>

#include <Standard_Failure.hxx>
#include <Standard_OutOfMemory.hxx>

#include "geometry/kernel/reader_answer.h"
#include "geometry/kernel/shape.h"
#include "geometry/kernel/step_reading.h"

namespace {

namespace answer = geometry::reader_answer;

std::string read_all(int fd) {
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw geometry::ReadError("can't be read by the STEP reader");
    if (n == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

bool write_all(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(1, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The kernel's reader takes an allocation that fails for a file it can't read: a refusal
// that comes with the address space nearly all taken is the memory's, not the file's.
bool near_memory_limit() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmPeak:", 0) == 0) {
      double peak_kib = std::strtod(line.c_str() + 7, nullptr);
      return peak_kib * 1024 >= 0.9 * static_cast<double>(limit.rlim_cur);
    }
  return false;
}

int refuse(const std::string& reason) {
  if (near_memory_limit()) return answer::OUT_OF_MEMORY;
  std::string out = answer::MAGIC;
  out.push_back('R');
  answer::put(out, reason.size(), 4);
  out += reason;
  return write_all(out) ? 0 : 1;
}

// Memory that runs out anywhere, in the kernel's code too, ends the reader with the status
// that says so, before anything can go on with a failed allocation.
[[noreturn]] void out_of_memory() { ::_exit(answer::OUT_OF_MEMORY); }

void out_of_memory_on_termination() {
  try {
    if (std::exception_ptr current = std::current_exception()) std::rethrow_exception(current);
  } catch (const std::bad_alloc&) {
    out_of_memory();
  } catch (const Standard_OutOfMemory&) {
    out_of_memory();
  } catch (...) {
  }
  std::abort();
}

}  // namespace

int main(int argc, char** argv) {
  std::set_new_handler(out_of_memory);
  std::set_terminate(out_of_memory_on_termination);
  std::string name = argc > 1 ? argv[1] : "part.stp";
  try {
    std::string bytes = read_all(0);
    geometry::StepShape read = geometry::read_step_shape(name, bytes);
    bytes = std::string();
    // The part indexed here first: whatever its topology does to the kernel's indexing
    // happens in this process.
    geometry::Part part = geometry::part_of_shape(read.shape, read.unit);
    for (const auto& corner : part.bounds())
      for (double c : corner)
        if (!std::isfinite(c)) return refuse("has a shape whose bounds are not finite");
    std::string binary = geometry::to_binary(read.shape);
    std::string out = answer::MAGIC;
    out.push_back('S');
    answer::put(out, read.unit.size(), 4);
    out += read.unit;
    answer::put(out, part.face_count(), 8);
    answer::put(out, part.solid_count(), 8);
    answer::put(out, binary.size(), 8);
    out += binary;
    // Its end at once: the kernel's model of the file, the shape and the part are not
    // freed one allocation at a time (a twentieth of a large file's reading).
    ::_exit(write_all(out) ? 0 : 1);
  } catch (const geometry::ReadError& e) {
    return refuse(e.what());
  } catch (const std::bad_alloc&) {
    return answer::OUT_OF_MEMORY;
  } catch (const Standard_OutOfMemory&) {
    return answer::OUT_OF_MEMORY;
  } catch (const Standard_Failure& failure) {
    return refuse(std::string("can't be read: ") + failure.GetMessageString());
  }
}
