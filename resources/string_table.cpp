/*
 * Expands each MESSAGE entry of messages.def into one id and text row.
 */
#include "string_table.h"

const StringResource kStringTable[] = {
#define MESSAGE(id, name, text) {id, text},
#include "messages.def"
#undef MESSAGE
};

const unsigned kStringTableCount = sizeof kStringTable / sizeof kStringTable[0];
