// A module that breaks the host contract on purpose: it leaves host access open, keeps
// a file open and never gives back its selection. zema-host must exit with status 1.
#include "host/host_api.h"
#include "platform/zema_platform.h"

extern "C" __attribute__((visibility("default"))) void ufusr(char*, int*, int) {
  UF_initialize();
  zema_open_for_writing("D:\\held.txt");
}

extern "C" __attribute__((visibility("default"))) int ufusr_ask_unload(void) { return 1; }
