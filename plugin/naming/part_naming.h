// The work part's number and the route prefix taken from it.
//
// Ask_name_file finds the work part and derives its part number into
// part_number_work: from the part manager's decoding of the name when the manager is
// active, else from the file's base name up to its first ".prt". Devide_name_file takes
// the route prefix, the first piece of exactly four characters between "." separators.
#pragma once

// 0: part_number_work is set; -1: no part is open, or a host operation failed.
int Ask_name_file();

// 0: route_prefix is set; 1: no piece of four characters, route_prefix unchanged.
int Devide_name_file();
