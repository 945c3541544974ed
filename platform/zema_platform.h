/* The plug-in's files and clock: the one seam between the plug-in and the platform.
 *
 * On Windows these are the C runtime's own calls (a file opened with fopen in text mode,
 * time, localtime, gmtime, asctime). Everywhere else the simulated host serves them with
 * C linkage, so that a session decides what the plug-in sees: host paths resolved on the
 * session's drives, and the session's clock.
 */
#ifndef ZEMA_PLATFORM_H
#define ZEMA_PLATFORM_H

#include <stdarg.h>
#include <stdio.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef _WIN32

typedef FILE zema_file;

static inline zema_file* zema_open_for_writing(const char* host_path) { return fopen(host_path, "w"); }
#define zema_fprintf fprintf
#define zema_vfprintf vfprintf
#define zema_fflush fflush
#define zema_fclose fclose
#define zema_time time
#define zema_localtime localtime
#define zema_gmtime gmtime
#define zema_asctime asctime
static inline zema_file* zema_stdout(void) { return stdout; }

#else

#define ZEMA_PLATFORM_API __attribute__((visibility("default")))

typedef struct zema_file zema_file;

/* A text file emptied or created for writing at a host path; NULL when it can't be. */
ZEMA_PLATFORM_API zema_file* zema_open_for_writing(const char* host_path);
/* Formatted writing; every line break is written as CR LF. */
ZEMA_PLATFORM_API int zema_fprintf(zema_file* file, const char* format, ...) __attribute__((format(printf, 2, 3)));
ZEMA_PLATFORM_API int zema_vfprintf(zema_file* file, const char* format, va_list args)
    __attribute__((format(printf, 2, 0)));
ZEMA_PLATFORM_API int zema_fflush(zema_file* file); /* 0, or EOF on failure */
ZEMA_PLATFORM_API int zema_fclose(zema_file* file); /* 0, or EOF; the file is closed either way */
ZEMA_PLATFORM_API time_t zema_time(time_t* now /* OUT, may be NULL */);
ZEMA_PLATFORM_API struct tm* zema_localtime(const time_t* when);
ZEMA_PLATFORM_API struct tm* zema_gmtime(const time_t* when);
ZEMA_PLATFORM_API char* zema_asctime(const struct tm* when);
/* The host process's standard output, for the few texts the plug-in prints there. */
ZEMA_PLATFORM_API zema_file* zema_stdout(void);

#endif

#ifdef __cplusplus
}
#endif

#endif /* ZEMA_PLATFORM_H */
