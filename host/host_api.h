/* The host operations, as the plug-in sees them.
 *
 * Every operation the plug-in may call is declared here once, with C linkage, under the
 * host's own names, argument orders and buffer sizes. The host's core library serves the
 * first group, its interaction library the second; on this machine the simulated host
 * (sim/) serves both, and the module's references to these names are resolved when
 * it is loaded. Texts are Windows-1251 bytes ended by a zero byte. Operations that
 * return an int return a host status, 0 meaning success, unless said otherwise.
 */
#ifndef ZEMA_HOST_HOST_API_H
#define ZEMA_HOST_HOST_API_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32) && !defined(ZEMA_HOST_BUILD)
#define UF_HOST_API __declspec(dllimport)
#elif defined(_WIN32)
#define UF_HOST_API __declspec(dllexport)
#else
#define UF_HOST_API __attribute__((visibility("default")))
#endif

typedef unsigned int tag_t;    /* a part, component or other object; 0 is none */
typedef unsigned char logical; /* a one-byte yes (1) or no (0) */
typedef short UF_timer_t;      /* a host timer's 16-bit handle */

#define NULL_TAG ((tag_t)0)

/* Buffer sizes, terminator included. */
#define UF_FAIL_MESSAGE_BUFSIZE 133
#define UF_PART_NAME_BUFSIZE 257
#define UF_PART_NUMBER_BUFSIZE 33
#define UF_PART_REVISION_BUFSIZE 33
#define UF_PART_FILE_TYPE_BUFSIZE 14
#define UF_PART_FILE_NAME_BUFSIZE 33
#define UF_REFSET_NAME_BUFSIZE 31
#define UF_INSTANCE_NAME_BUFSIZE 31
#define UF_MENU_OPTION_BUFSIZE 38

/* ---- Core services ---------------------------------------------------------------- */

typedef struct UF_timer_values_s {
  double cpu_time;  /* CPU seconds since the timer began */
  double real_time; /* elapsed real (wall) seconds since the timer began */
} UF_timer_values_t;

/* Space codes of UF_CSYS_map_point. */
#define UF_CSYS_ROOT_COORDS 1 /* absolute coordinates */
#define UF_CSYS_WORK_COORDS 3 /* work coordinates */

UF_HOST_API int UF_initialize(void); /* opens host access; nests */
UF_HOST_API int UF_terminate(void);  /* closes the matching UF_initialize */
UF_HOST_API int UF_get_fail_message(int status, char message[UF_FAIL_MESSAGE_BUFSIZE]);
UF_HOST_API int UF_begin_timer(UF_timer_t* timer_id /* OUT */);
UF_HOST_API int UF_end_timer(UF_timer_t timer_id, UF_timer_values_t* values /* OUT */);

/* Returns the work part's tag, not a status; 0 when no part is open. */
UF_HOST_API tag_t UF_ASSEM_ask_work_part(void);
UF_HOST_API int UF_PART_ask_part_name(tag_t part, char part_name[UF_PART_NAME_BUFSIZE] /* OUT */);
UF_HOST_API int UF_is_ugmanager_active(logical* is_active /* OUT */);
UF_HOST_API int UF_UGMGR_decode_part_filename(const char* encoded_name,
                                              char part_number[UF_PART_NUMBER_BUFSIZE] /* OUT */,
                                              char part_revision[UF_PART_REVISION_BUFSIZE] /* OUT */,
                                              char part_file_type[UF_PART_FILE_TYPE_BUFSIZE] /* OUT */,
                                              char part_file_name[UF_PART_FILE_NAME_BUFSIZE] /* OUT */);
UF_HOST_API int UF_ASSEM_ask_component_data(tag_t component, char part_name[UF_PART_NAME_BUFSIZE] /* OUT */,
                                            char refset_name[UF_REFSET_NAME_BUFSIZE] /* OUT */,
                                            char instance_name[UF_INSTANCE_NAME_BUFSIZE] /* OUT */,
                                            double origin[3] /* OUT */,
                                            double csys_matrix[9] /* OUT: rows of the rotation */,
                                            double transform[4][4] /* OUT */);

/* Vector helpers: they compute and return nothing. */
UF_HOST_API void UF_MTX4_vec3_multiply(const double vec[3], const double mtx[16], double out[3] /* OUT */);
UF_HOST_API void UF_VEC3_sub(const double a[3], const double b[3], double difference[3] /* OUT */);
UF_HOST_API int UF_CSYS_map_point(int input_space, const double point[3], int output_space,
                                  double mapped[3] /* OUT: may be the input */);

UF_HOST_API int UF_DISP_set_highlight(tag_t object, int flag /* 0 turns it off */);
UF_HOST_API void UF_DISP_refresh(void);
UF_HOST_API void UF_free(void* block); /* gives back a block the host handed out */

/* ---- Interaction services ----------------------------------------------------------- */

UF_HOST_API int UF_UI_set_status(const char* text);
/* A message box the user acknowledges; returns no status of interest. */
UF_HOST_API int uc1601(const char* message, int acknowledge /* 1 */);
/* A menu; returns the choice: 1 back, 2 cancel, 4 + k option k, 19 and others the host's. */
UF_HOST_API int uc1603(const char* title, int default_option, char options[][UF_MENU_OPTION_BUFSIZE], int count);

typedef struct UF_UI_message_buttons_s {
  unsigned char button1; /* 1: shown */
  unsigned char button2;
  unsigned char button3;
  const char* label1; /* the button's text */
  const char* label2;
  const char* label3;
  int response1; /* the response number when it is pressed */
  int response2;
  int response3;
} UF_UI_message_buttons_t;

UF_HOST_API int UF_UI_message_dialog(const char* title, int dialog_type, char** messages, int count,
                                     logical translate /* 0 */, UF_UI_message_buttons_t* buttons,
                                     int* response /* OUT */);

typedef void* UF_UI_selection_p_t; /* a selection's handle, for its init procedure */

typedef struct UF_UI_mask_s {
  int object_type;
  int object_subtype;
  int solid_type;
} UF_UI_mask_t;

#define UF_UI_SEL_SCOPE_ANY_IN_ASSEMBLY 3
#define UF_UI_SEL_MASK_CLEAR_AND_ENABLE_SPECIFIC 3
#define UF_component_type 63

/* Selection responses. */
#define UF_UI_BACK 1
#define UF_UI_CANCEL 2
#define UF_UI_SEL_CANCEL 3
#define UF_UI_SEL_BACK 4
#define UF_UI_SEL_OK 5
#define UF_UI_SEL_NO_COMPONENTS 1105012 /* the status: there is no assembly to select in */

typedef int (*UF_UI_sel_init_fn_t)(UF_UI_selection_p_t select, void* user_data);

UF_HOST_API int UF_UI_select_with_class_dialog(const char* message, const char* title, int scope,
                                               UF_UI_sel_init_fn_t init_proc, void* user_data, int* response /* OUT */,
                                               int* count /* OUT */, tag_t** objects /* OUT: give back with UF_free */);
UF_HOST_API int UF_UI_set_sel_mask(UF_UI_selection_p_t select, int action, int num_triples, UF_UI_mask_t* triples);

/* Styler dialogs. */
#define UF_STYLER_DIALOG_INDEX "UF_STYLER_DIALOG_INDEX"
#define UF_STYLER_NULL_OBJECT "UF_STYLER_NULL_OBJECT"

#define UF_STYLER_NO_SUB_INDEX 0

/* Attribute codes of an item-value record. */
#define UF_STYLER_SENSITIVITY 0
#define UF_STYLER_VALUE 2
#define UF_STYLER_LIST_VALUE 6

/* Callback reasons. */
#define UF_STYLER_ACTIVATE_REASON 0 /* an entry of a list was picked */
#define UF_STYLER_OK_REASON 4
#define UF_STYLER_CANCEL_REASON 7
#define UF_STYLER_CONSTRUCTOR_REASON 8 /* the dialog opens */
#define UF_STYLER_NO_REASON (-1)

/* Dialog responses. */
#define UF_UI_OK 1
#define UF_UI_CANCEL_RESPONSE 2

typedef struct UF_STYLER_item_value_type_s {
  const char* item_id; /* the item, or UF_STYLER_DIALOG_INDEX */
  int reason;          /* the callback reason of an event record */
  int item_attr;       /* attribute code */
  int count;           /* entries of a list value */
  union {
    int integer;
    double real;
    char* string;
    char** strings;
  } value;
} UF_STYLER_item_value_type_t, *UF_STYLER_item_value_type_p_t;

typedef int (*UF_STYLER_cb_t)(int dialog_id, void* client_data, UF_STYLER_item_value_type_p_t callback_data);

typedef struct UF_STYLER_callback_info_s {
  const char* object_id; /* an item id, UF_STYLER_DIALOG_INDEX or UF_STYLER_NULL_OBJECT */
  int reason;
  int activate; /* 1 when the callback opens another dialog */
  UF_STYLER_cb_t callback;
} UF_STYLER_callback_info_t;

/* Runs the dialog and its callbacks before it returns; the row count includes the end row. */
UF_HOST_API int UF_STYLER_create_dialog(const char* dialog_file, UF_STYLER_callback_info_t* table, int row_count,
                                        void* client_data, int* response /* OUT */);
UF_HOST_API int UF_STYLER_ask_value(int dialog_id, UF_STYLER_item_value_type_p_t value /* IN/OUT */);
UF_HOST_API int UF_STYLER_set_value(int dialog_id, UF_STYLER_item_value_type_p_t value);

#ifdef __cplusplus
}
#endif

#endif /* ZEMA_HOST_HOST_API_H */
