/*
 * Hands out a view of a string literal, so it never dangles.
 */
#include "platform/path_names.h"

std::string_view PathSeparators() { return "/"; }
