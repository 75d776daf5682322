// The machine every cost benchmark deletes from: kEntries layouts, each a
// file of the system directory and a key of the keyboard layouts key that
// holds one value, as real layout keys do.
#ifndef SORVALIN_TESTS_BENCH_BENCH_MACHINE_H
#define SORVALIN_TESTS_BENCH_BENCH_MACHINE_H

namespace bench {

constexpr int kEntries = 50;

// Below the machine root; formatted with the entry's number, 1 to kEntries.
constexpr const char kSystemFile[] = "drive_c/windows/system32/mrdl%02d.dll";
constexpr const char kLayoutsKey[] =
    "registry/HKEY_LOCAL_MACHINE/System/CurrentControlSet/Control/Keyboard Layouts";
constexpr const char kLayoutKey[] =
    "registry/HKEY_LOCAL_MACHINE/System/CurrentControlSet/Control/Keyboard Layouts/d0%02d0409";
constexpr const char kLayoutValue[] = "Layout File";

}  // namespace bench

#endif  // SORVALIN_TESTS_BENCH_BENCH_MACHINE_H
