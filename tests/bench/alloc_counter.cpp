// Counts heap allocations and tells whose they are, loaded with LD_PRELOAD.
//
// Each malloc, calloc, realloc, aligned allocation and operator new is counted
// against the innermost frame of the program's executable that belongs to
// Sorvalin's own code or to its platform layer, found by walking the stack
// and looking the return address up in a table of the executable's function
// symbols (SORVALIN_ALLOC_SYMBOLS, written by alloc_symbols.py: "start size
// class" lines, offsets from the load address, class P for the program's own
// code, O for the platform layer, L for library code built into the
// executable, such as the standard library's templates, which is looked
// through). An allocation with no such frame is the C library's or the C++
// runtime's own. At exit the counts go to the file SORVALIN_ALLOC_REPORT.
//
// Nothing here allocates: the table is read into static storage, the stack is
// walked with glibc's backtrace (warmed up at load, before counting starts).
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {

enum Owner { kProgram, kPlatform, kLibrary, kOwners };
enum Kind { kMalloc, kCalloc, kRealloc, kAligned, kNew, kKinds };
const char* const kOwnerNames[kOwners] = {"program", "platform", "c-library"};
const char* const kKindNames[kKinds] = {"malloc", "calloc", "realloc", "aligned", "new"};

struct Symbol {
  unsigned long start;
  unsigned long size;
  char owner;  // 'P', 'O' or 'L'
};

constexpr size_t kMaxSymbols = 1 << 16;
Symbol symbols[kMaxSymbols];
size_t symbolCount;
unsigned long loadAddress;
char text[1 << 22];

unsigned long counts[kOwners][kKinds];
bool ready;
int busy;  // an allocation made while one is being counted (by backtrace)

int FindProgram(struct dl_phdr_info* info, size_t, void*) {
  loadAddress = info->dlpi_addr;  // the first object listed is the executable
  return 1;
}

void LoadSymbols() {
  const char* path = std::getenv("SORVALIN_ALLOC_SYMBOLS");
  if (!path) return;
  int file = open(path, O_RDONLY);
  if (file < 0) return;
  size_t used = 0;
  ssize_t n;
  while (used < sizeof text - 1 && (n = read(file, text + used, sizeof text - 1 - used)) > 0) {
    used += static_cast<size_t>(n);
  }
  close(file);
  text[used] = '\0';
  char* p = text;
  while (*p && symbolCount < kMaxSymbols) {
    char* end;
    unsigned long start = std::strtoul(p, &end, 16);
    unsigned long size = std::strtoul(end, &end, 16);
    while (*end == ' ') ++end;
    if (*end == 'P' || *end == 'O' || *end == 'L')
      symbols[symbolCount++] = Symbol{start, size, *end};
    while (*end && *end != '\n') ++end;
    p = *end ? end + 1 : end;
  }
}

// The symbols are sorted by start: the one that holds offset, or null.
const Symbol* Lookup(unsigned long offset) {
  size_t low = 0, high = symbolCount;
  while (low < high) {
    size_t mid = (low + high) / 2;
    if (symbols[mid].start <= offset) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  if (low == 0) return nullptr;
  const Symbol* s = &symbols[low - 1];
  return offset < s->start + s->size ? s : nullptr;
}

Owner OwnerOfStack() {
  void* frames[128];
  int depth = backtrace(frames, 128);
  for (int i = 1; i < depth; ++i) {
    // A return address points after the call; one byte back is inside it.
    unsigned long address = reinterpret_cast<unsigned long>(frames[i]) - 1;
    if (address < loadAddress) continue;
    const Symbol* s = Lookup(address - loadAddress);
    if (!s || s->owner == 'L') continue;
    return s->owner == 'P' ? kProgram : kPlatform;
  }
  return kLibrary;
}

void Count(Kind kind) {
  if (!ready || busy) return;
  ++busy;
  ++counts[OwnerOfStack()][kind];
  --busy;
}

__attribute__((constructor)) void Start() {
  dl_iterate_phdr(FindProgram, nullptr);
  LoadSymbols();
  void* warm[4];
  ++busy;
  backtrace(warm, 4);  // loads the unwinder, which allocates
  --busy;
  ready = true;
}

__attribute__((destructor)) void Report() {
  ready = false;
  const char* path = std::getenv("SORVALIN_ALLOC_REPORT");
  if (!path) return;
  int file = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (file < 0) return;
  char line[256];
  int length = std::snprintf(line, sizeof line, "symbols %zu\n", symbolCount);
  if (write(file, line, static_cast<size_t>(length)) < 0) return;
  for (int owner = 0; owner < kOwners; ++owner) {
    unsigned long total = 0;
    for (int kind = 0; kind < kKinds; ++kind) total += counts[owner][kind];
    length = std::snprintf(line, sizeof line, "%s %lu", kOwnerNames[owner], total);
    for (int kind = 0; kind < kKinds; ++kind) {
      length += std::snprintf(line + length, sizeof line - static_cast<size_t>(length), " %s=%lu",
                              kKindNames[kind], counts[owner][kind]);
    }
    line[length++] = '\n';
    if (write(file, line, static_cast<size_t>(length)) < 0) break;
  }
  close(file);
}

void* New(size_t size) {
  Count(kNew);
  void* p = __libc_malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

extern "C" {

void* malloc(size_t size) {
  Count(kMalloc);
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
  Count(kCalloc);
  return __libc_calloc(count, size);
}

void* realloc(void* old, size_t size) {
  Count(kRealloc);
  return __libc_realloc(old, size);
}

void* memalign(size_t alignment, size_t size) {
  Count(kAligned);
  return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
  Count(kAligned);
  return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) {
  Count(kAligned);
  void* p = __libc_memalign(alignment, size);
  if (!p) return 12;  // ENOMEM
  *out = p;
  return 0;
}

}  // extern "C"

void* operator new(size_t size) { return New(size); }
void* operator new[](size_t size) { return New(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  Count(kNew);
  return __libc_malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  Count(kNew);
  return __libc_malloc(size ? size : 1);
}
void operator delete(void* p) noexcept { __libc_free(p); }
void operator delete[](void* p) noexcept { __libc_free(p); }
void operator delete(void* p, size_t) noexcept { __libc_free(p); }
void operator delete[](void* p, size_t) noexcept { __libc_free(p); }
