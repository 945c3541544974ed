/*
 * Makes the workload in memory and writes it out as two text files under OUT/D, a log and an FPDF
 * file. bare_loop builds the assembly once, then refills one Route per index, logs its dialog
 * values and turns the matrix of each picked component into a point line. The output goes through
 * CrlfFile, which expands line ends and gathers bytes in its own buffer, so both files need
 * close() at the end. make_data_only repeats just the generation of the data, so that its share of
 * the time can be measured.
 */
#include "bench/bare_loop.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <stdexcept>

#include "plugin/fpdf/fpdf_records.h"
#include "plugin/text/cp1251.h"

namespace bench {

namespace {

// A text file written as a text-mode stream writes it: each LF becomes CR LF.
class CrlfFile {
 public:
  // Binary mode keeps the C library from translating line ends itself, which on some platforms
  // would double the CR. path_ is kept for the error messages.
  explicit CrlfFile(const std::string& path) : path_(path), file_(std::fopen(path.c_str(), "wb")) {
    if (!file_) throw std::runtime_error(path + ": can't be written");
  }
  // Releases the handle when close() was not reached, as after an exception. Bytes still in
  // buffer_ are not written here, so such a file lacks its tail.
  ~CrlfFile() {
    if (file_) std::fclose(file_);
  }
  // A copy would hold the same FILE and close it a second time.
  CrlfFile(const CrlfFile&) = delete;
  CrlfFile& operator=(const CrlfFile&) = delete;

  // Copies the stretches between line feeds as they are and puts CR LF for each LF: "a\nb" goes
  // out as the four bytes a, CR, LF, b. A CR already in the text is not looked for, so callers
  // pass bare LFs.
  void put(const char* text, std::size_t size) {
    const char* end = text + size;
    while (text < end) {
      const char* lf = static_cast<const char*>(std::memchr(text, '\n', static_cast<std::size_t>(end - text)));
      append(text, static_cast<std::size_t>((lf ? lf : end) - text));
      if (!lf) return;
      append("\r\n", 2);
      text = lf + 1;
    }
  }
  void put(const char* text) { put(text, std::strlen(text)); }

  // The attribute counts the hidden this as argument 1, so the format is 2 and the values start at
  // 3.
  __attribute__((format(printf, 2, 3))) void printf(const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text needs, so 1024 or more means it was cut to fit.
    // The longest text accepted is 1023 bytes, counted before LFs are expanded.
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof line) throw std::runtime_error(path_ + ": a line too long");
    put(line, static_cast<std::size_t>(n));
  }

  // Ends the file: the last partial buffer goes out first, then the stream is closed. A disk that
  // fills up may show only in fclose, because stdio has a buffer of its own.
  void close() {
    drain();
    if (std::fclose(file_) != 0) throw std::runtime_error(path_ + ": can't be written");
    // Tells the destructor that nothing is left to close.
    file_ = nullptr;
  }

 private:
  // Fills buffer_ and empties it whenever it is full, so a piece larger than the buffer also
  // passes. used_ stays within 0 to 65536.
  void append(const char* bytes, std::size_t size) {
    while (size > 0) {
      if (used_ == sizeof buffer_) drain();
      // With used_ at 65530 and 10 bytes to add, 6 are copied, the buffer is drained, and the next
      // turn copies the other 4.
      std::size_t n = std::min(size, sizeof buffer_ - used_);
      std::memcpy(buffer_ + used_, bytes, n);
      used_ += n;
      bytes += n;
      size -= n;
    }
  }

  // An empty buffer is no work and no error. used_ goes back to 0 only after the whole buffer was
  // taken.
  void drain() {
    if (used_ && std::fwrite(buffer_, 1, used_, file_) != used_) throw std::runtime_error(path_ + ": can't be written");
    used_ = 0;
  }

  std::string path_;
  std::FILE* file_;
  char buffer_[1 << 16];
  std::size_t used_ = 0;
};

// The grip code of a grip length text, as the recording's table gives it.
const char* grip_code(const std::string& grip_length) {
  // The keys have two decimals, as grip_length_text writes them, and are compared as text: "9.5"
  // would not match "9.50".
  static const char* const table[][2] = {
      {"8.00", "080"},  {"9.50", "095"},  {"11.00", "011"}, {"12.50", "125"}, {"14.00", "014"},
      {"15.50", "155"}, {"17.00", "017"}, {"18.50", "185"}, {"20.00", "020"}, {"21.50", "215"},
      {"23.00", "023"}, {"36.00", "036"}, {"37.00", "037"}, {"39.00", "039"}, {"40.00", "040"},
      {"42.00", "042"}, {"43.00", "043"}, {"45.00", "045"}, {"46.00", "046"}, {"48.00", "048"},
  };
  for (const auto& row : table)
    if (grip_length == row[0]) return row[1];
  // Lengths outside the table, such as "13.25" or "51.00", have no code; the caller must handle
  // the null.
  return nullptr;
}

// A point of the component's own space into work coordinates, with the arithmetic of
// the host's operations, in their order.
void own_to_work(const Wcs& w, const double m[3][4], const double own[3], double out[3]) {
  // First into absolute coordinates: columns 0 to 2 of m rotate the point and column 3 moves it.
  double a[3];
  for (int i = 0; i < 3; ++i) a[i] = m[i][0] * own[0] + m[i][1] * own[1] + m[i][2] * own[2] + m[i][3];
  // Then relative to the work origin, and projected on each work axis by a dot product. Regrouping
  // these sums could change the last bits and so a printed digit.
  double d[3] = {a[0] - w.origin[0], a[1] - w.origin[1], a[2] - w.origin[2]};
  out[0] = w.x[0] * d[0] + w.x[1] * d[1] + w.x[2] * d[2];
  out[1] = w.y[0] * d[0] + w.y[1] * d[1] + w.y[2] * d[2];
  out[2] = w.z[0] * d[0] + w.z[1] * d[1] + w.z[2] * d[2];
}

}  // namespace

// The sum takes a value from each route, so the generation can't be dropped as unused work. It
// reads the last pick, so a route needs at least one point.
std::size_t make_data_only(const Shape& shape) {
  const Assembly assembly = make_assembly(shape);
  std::size_t sum = assembly.components.size();
  Route route;
  for (int r = 0; r < shape.routes; ++r) {
    make_route(shape, r, route);
    sum += static_cast<std::size_t>(route.picks.back());
  }
  return sum;
}

void bare_loop(const Shape& shape, const std::string& out_dir) {
  namespace fs = std::filesystem;
  // Must come before the files are opened, since fopen makes no folders.
  fs::create_directories(fs::path(out_dir) / "D");
  const Assembly assembly = make_assembly(shape);
  // Built once per fastener code, so the point loop only looks the name up.
  std::string part_names[FASTENER_CODES];
  for (int i = 0; i < FASTENER_CODES; ++i) part_names[i] = std::string("D:\\fasteners\\") + fastener_codes[i] + ".prt";

  CrlfFile log((fs::path(out_dir) / "D" / "prterr.txt").string());
  CrlfFile fpdf((fs::path(out_dir) / "D" / "zema.fpdf").string());

  // The run's start: its stamp, the time, the work part's naming.
  struct tm start {};
  std::time_t start_time = 1110190500;  // 2005-03-07 10:15:00 UTC, the session's clock in UTC
  // UTC conversion keeps the machine's own time zone out of the output.
  gmtime_r(&start_time, &start);
  // Fixed English names, indexed from 0 as tm_wday (Sunday) and tm_mon (January) count, so the
  // locale has no influence.
  static const char days[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char months[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  log.printf("PROCESS_ZEMA\t\tstarted\t\tline=%d\n", 37);
  // The layout of asctime; this start prints as "Mon Mar  7 10:15:00 2005".
  log.printf("The current date and time are:\t%.3s %.3s%3d %.2d:%.2d:%.2d %d\n\n", days[start.tm_wday],
             months[start.tm_mon], start.tm_mday, start.tm_hour, start.tm_min, start.tm_sec, 1900 + start.tm_year);
  log.printf("\n\nДля рабочего файла UF_ASSEM_ask_work_part():  part_tag_work = %d\n"_cp, 1);
  log.printf("\nДля рабочего файла UF_PART_ask_part_name():  part_name_work = %s\n"_cp, WORK_PART);
  log.printf("\nerrorCode = %d    is_act = %d\n", 0, 0);
  log.printf("\nПечать из Ask_name_file-> локальный UG - part_number_work      : %s\n"_cp, PART_NUMBER);
  log.put("\nПечать из Devide_name_file-> \n"_cp);
  log.printf("\t\t\tВыделили часть имени - %s\n"_cp, ROUTE_PREFIX);
  log.printf("\nGLOBAL - выделена часть для Имени маршрута = %s\n"_cp, ROUTE_PREFIX);

  Route route;
  char line[512];
  for (int r = 0; r < shape.routes; ++r) {
    make_route(shape, r, route);
    const int work_zone = r == 0 ? WORK_ZONE : 0;  // later the item is off and shows its first entry
    const std::string grip_length = grip_length_text(route);
    // Depends only on the route's length, so one lookup serves all its points. Null means no code
    // was found.
    const char* code = grip_code(grip_length);
    const char* zone = zone_texts[route.path_zone];
    // One letter and a terminating zero, because the formats take a string.
    const char process[2] = {process_letters[route.process_code], 0};
    const char additional[2] = {additional_letters[route.additional_code], 0};

    // The main dialog: its pick callbacks, the fastener dialog, the OK callback.
    log.printf("styler_zema - process_code=%d\n", route.process_code);
    // Only a route that chose its fastener by code went through the second dialog. Here the length
    // is logged as the list offers it, "9.5", while the later lines show grip_length, "9.50".
    if (route.by_fast_code) {
      const char* entry = grip_lengths(route.fastener).lengths[route.grip_entry];
      log.printf("styler_zema - fastener_code=%d\n", route.fastener);
      log.printf("styler_fastspectrum - Из массива строк элемент с индексомВыбрали строку=%d\n"_cp, route.grip_entry);
      log.printf("styler_fastspectrum - Значение строки(длина захвата)=%s\n"_cp, entry);
      log.printf("styler_zema->obr_fast - глоб. переменная установлена в styler_fastspectrum=%s\n"_cp, entry);
    }
    log.put("\n\nПечать из styler_zema - OK_cb:\n"_cp);
    log.printf("ZEMA_OK_cb ->  - work_zone=%d\n", work_zone);
    log.printf("ZEMA_OK_cb -> str_vspom=%s\n", zone_texts[work_zone]);
    log.printf("ZEMA_OK_cb -> str_work_zone=%s\n", zone_texts[work_zone]);
    log.printf("ZEMA_OK_cb ->  - path_zone=%d\n", route.path_zone);
    log.printf("ZEMA_OK_cb -> str_vspom=%s\n", zone);
    log.printf("ZEMA_OK_cb -> str_path_zone=%s\n", zone);

    // The route's input, its analysis and its summary.
    log.printf("\nGLOBAL - user_defpartname=%s", PART_NUMBER);
    log.printf("\nGLOBAL - work_zone=%d", work_zone);
    log.printf("\nGLOBAL - str_work_zone=%s\n", zone_texts[work_zone]);
    log.printf("\nGLOBAL - user_buildMARSHRUTname=%s", route.name.c_str());
    log.printf("\nGLOBAL - numpoints=%d", shape.points);
    log.printf("\nGLOBAL - path_zone=%d", route.path_zone);
    log.printf("\nGLOBAL - str_path_zone=%s\n", zone);
    log.printf("\nGLOBAL - additional_code=%d", route.additional_code);
    log.printf("\nGLOBAL - str_additional_code=%s\n", additional);
    log.printf("\nGLOBAL - process_code=%d", route.process_code);
    log.printf("\nGLOBAL - str_process_code=%s\n", process);
    log.printf("\nGLOBAL - fastener_code=%d", route.fastener);
    log.printf("\nGLOBAL - str_fastener_code=%s\n", fastener_codes[route.fastener]);
    log.printf("\nGLOBAL - str_grip_length=%s", grip_length.c_str());
    log.printf("\nGLOBAL - num_DLINA=%s", grip_length.c_str());
    log.put("\n\nПечать из Deside_after_analiz():\n"_cp);
    log.put("\nВходные данные согласованы\n\n"_cp);
    log.printf("\nGLOBAL - Deside_after_analiz() возвращает %d\n"_cp, 2);
    log.printf("\nGLOBAL - решение ИДЕМ ДАЛЬШЕ(все согласовано) Deside=%d\n"_cp, 2);
    log.put("\n\nПечать из PrintVvodDanScreen()"_cp);
    log.put("\nПринятые программой установки пользователя(перед выбором компонент)."_cp);
    log.printf("\nName sborka:       %s", PART_NUMBER);
    log.printf("\nWork Zone:\t\t\t%s", zone_texts[work_zone]);
    log.printf("\nName Path:         %s", route.name.c_str());
    log.printf("\nPath Zone:\t\t\t%s", zone);
    log.printf("\nPoints in Path:\t%d", shape.points);
    log.printf("\nProcess Code:      %s", process);
    log.printf("\nAdditional Code:   %s", additional);
    log.printf("\nFastener Code:     %s", fastener_codes[route.fastener]);
    log.printf("\nGrip_Length:       %s", grip_length.c_str());

    // The head belongs to the file, not to a route, so it is written once, before the first path
    // line.
    if (r == 0) {
      fpdf.printf(fpdf::HEAD_FORMAT, PART_NUMBER, zone_texts[WORK_ZONE], fpdf::SYSTEM_WORD);
      fpdf.printf(fpdf::HEAD_DATE_FORMAT, start.tm_mday, start.tm_mon + 1, start.tm_year + 1900);
    }

    // The traversal: one point line per picked fastener.
    log.put("\n\n\nПЕЧАТЬ ИЗ\t\tobhod_komp"_cp);
    fpdf.printf(fpdf::PATH_FORMAT, zone, route.name.c_str(), shape.points);
    static const double origin_own[3] = {0, 0, 0}, axis_own[3] = {0, 0, 1};
    for (int i = 0; i < shape.points; ++i) {
      // A pick is an index into assembly.components, not an instance number: pick 0 is F0000001.
      const Component& c = assembly.components[static_cast<std::size_t>(route.picks[static_cast<std::size_t>(i)])];
      log.printf("\npart_name =  %s\n", part_names[c.fastener].c_str());
      log.printf("\ninstance_name =  %s\n", c.instance.c_str());
      log.printf("\nobhod_komp - Задано в диалоге str_grip_length=%s"_cp, grip_length.c_str());
      // Inside the point loop on purpose of the format: a route of 99 points without a code logs
      // this 99 times.
      if (!code) log.put("\nobhod_komp - НЕ найдено совпадение длин"_cp);
      double origin[3], tip[3];
      own_to_work(assembly.wcs, c.m, origin_own, origin);
      own_to_work(assembly.wcs, c.m, axis_own, tip);
      // The direction is the moved tip minus the moved origin, so both translations cancel and the
      // component's own z axis remains, seen in work axes. With no rotation, a shift of 100 in x
      // and the work system at zero, the origin is (100, 0, 0), the tip (100, 0, 1) and the
      // direction (0, 0, 1). Points are numbered from 1.
      int n = std::snprintf(line, sizeof line, fpdf::POINT_FORMAT, process, additional, fastener_codes[route.fastener],
                            code ? code : fpdf::NO_GRIP_CODE, zone, route.name.c_str(), i + 1, origin[0], origin[1],
                            origin[2], tip[0] - origin[0], tip[1] - origin[1], tip[2] - origin[2]);
      fpdf.put(line, static_cast<std::size_t>(n));
    }
    log.put("\nGLOBAL - obhod_komp - ОТРАБОТАЛА\n"_cp);
    log.printf("\n\nЦикл завершен   p=%d   temp=%d"_cp, 1, 1);
  }

  // The last main dialog is cancelled: the run's end.
  log.printf("\nGLOBAL -  choise_DIALOG=%d - ПРЕКРАЩАЕМ РАБОТУ\n"_cp, 0);
  log.put("\n\n");
  // The casts drop the fraction of a second; 125 seconds would then print as 2 minutes and 5
  // seconds.
  const int cpu = static_cast<int>(CPU_SECONDS), real = static_cast<int>(REAL_SECONDS);
  log.printf("\nCPU_time   =\tминуты %d    секунды = %d\nReal_time  = \tминуты %d    секунды = %d\n"_cp, cpu / 60,
             cpu % 60, real / 60, real % 60);
  log.printf("shtamp\t\tended\t\tline=%d\n", 183);
  log.printf("\nGLOBAL -  перед закрытием  fpdf   -    Deside=%d\n"_cp, 2);
  // The tail of each file reaches the disk only through these two calls, and a failed write at the
  // end is reported here.
  fpdf.close();
  log.close();
}

}  // namespace bench
