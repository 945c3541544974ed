// Creation of the FPDF file D:\zema.fpdf with its $$HEAD record.
#pragma once

// 0: the file is open in fpdf_file, its header written, fpdf_opened is 1 and
// status_text names it; -1: it can't be created, and the engineer and the log are told.
int create_fpdf();
