// The string table compiled into builds that have no executable resources.
#ifndef SORVALIN_RESOURCES_STRING_TABLE_H
#define SORVALIN_RESOURCES_STRING_TABLE_H

struct StringResource {
  unsigned id;
  const char* text;
};

extern const StringResource kStringTable[];
extern const unsigned kStringTableCount;

#endif  // SORVALIN_RESOURCES_STRING_TABLE_H
