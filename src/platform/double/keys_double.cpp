// The companion's registry services on the test double's machine
// (machine.h): keys of HKEY_LOCAL_MACHINE and HKEY_USERS opened, queried and
// listed, values, accounts, and the text conversions and error texts.
#include <cstring>
#include <string>
#include <vector>

#include "platform/backup_platform.h"
#include "platform/double/handles.h"
#include "platform/double/machine.h"

namespace os {

using test_double::OpenKeys;
using test_double::Record;

namespace {

// Answers registry calls from two hives, the machine's keys and usersKeys, each a map from a key's
// full path to its values. Opening a key resolves its path to the hive's own spelling and files
// hive and path under a handle number; queries and listings look the path up again on each call.
// That is how a key deleted or changed while open shows up in later calls. Opening, closing and
// account lookups are recorded, whereas queries and value reads are not.
test_double::Machine& State() { return test_double::machine(); }

// Opens the key of path (any case) in hive; the root of HKEY_USERS always
// exists.
long OpenKeyAt(test_double::Hive& hive, const std::u16string& path, KeyHandle* key) {
  *key = nullptr;
  // FindKey replaces this with the hive's spelling; the path as given stays only for the root,
  // which skips that lookup.
  std::u16string exact = path;
  bool root = path.empty() && &hive == &State().usersKeys;
  if (!root && !test_double::FindKey(hive, path, &exact)) return kErrorFileNotFound;
  // Asked only once the key is known to exist, so opening a missing key does not count towards a
  // fault set for its nth call.
  long failing = test_double::FaultOf(test_double::Service::kOpenKey, exact);
  if (failing != kErrorSuccess) return failing;
  std::intptr_t handle = test_double::NextHandle();
  // The entry holds the path and not the key itself, so it stays usable when the key is erased
  // from the hive.
  OpenKeys()[handle] = {&hive, exact};
  *key = reinterpret_cast<KeyHandle>(handle);
  return kErrorSuccess;
}

// Gives null for a handle that was never opened or is already closed. The pointer leads into the
// map of open keys and holds until that handle is closed.
const test_double::OpenKeyEntry* OpenKeyOf(KeyHandle key) {
  auto open = OpenKeys().find(reinterpret_cast<std::intptr_t>(key));
  return open == OpenKeys().end() ? nullptr : &open->second;
}

// Whether the key of an open handle has been deleted since it was opened.
bool Deleted(const test_double::OpenKeyEntry& open) {
  std::u16string exact;
  // The root has an empty path and can't be deleted. A key still counts as present while a longer
  // path runs through it, even without an entry of its own.
  return !open.path.empty() && !test_double::FindKey(*open.hive, open.path, &exact);
}

// The values of an open key (none for a key that only a longer path names).
const test_double::Key& KeyOf(const test_double::OpenKeyEntry& open) {
  // Static, because the function returns a reference that must outlive the call. If the hive holds
  // only "A\B", the key "A" can be opened but has no entry, and this stands in for it.
  static const test_double::Key kNoValues;
  auto found = open.hive->find(open.path);
  return found == open.hive->end() ? kNoValues : found->second;
}

}  // namespace

long OpenMachineKeyToRead(const char16_t* subkey, KeyHandle* key) {
  test_double::Call& call = Record("OpenMachineKeyToRead", {test_double::AnsiOf(subkey)});
  return Answered(call, OpenKeyAt(State().keys, subkey, key));
}

// An empty subkey opens the root of HKEY_USERS, from which the subkeys can then be listed.
long OpenUsersKeyToRead(const char16_t* subkey, KeyHandle* key) {
  test_double::Call& call = Record("OpenUsersKeyToRead", {test_double::AnsiOf(subkey)});
  return Answered(call, OpenKeyAt(State().usersKeys, subkey, key));
}

long OpenSubkeyToRead(KeyHandle parent, const char16_t* name, KeyHandle* key) {
  const test_double::OpenKeyEntry* open = OpenKeyOf(parent);
  test_double::Call& call = Record("OpenSubkeyToRead", {test_double::AnsiOf(name)});
  if (open == nullptr) return Answered(call, kErrorInvalidHandle);
  // Below the root the name is the whole path; a leading backslash would match no key. Otherwise
  // "A" and "B" give "A\B".
  const std::u16string path = open->path.empty() ? name : open->path + u"\\" + name;
  // This fault is asked before the key is looked up, so missing subkeys count towards it too.
  // OpenKeyAt then asks for kOpenKey, so either kind of fault can stop a subkey from opening.
  long failing = test_double::FaultOf(test_double::Service::kOpenSubkey, path);
  if (failing != kErrorSuccess) return Answered(call, failing);
  return Answered(call, OpenKeyAt(*open->hive, path, key));
}

long QueryKeyInfo(KeyHandle key, KeyInfo* info) {
  const test_double::OpenKeyEntry* open = OpenKeyOf(key);
  if (open == nullptr) return kErrorInvalidHandle;
  if (Deleted(*open)) return kErrorKeyDeleted;
  const test_double::Key& found = KeyOf(*open);
  // ReadSubkeyNameAt lists from the same function, so this count agrees with its indexes as long
  // as the hive does not change.
  const auto subkeys = test_double::SubkeysOf(*open->hive, open->path);
  *info = KeyInfo{static_cast<unsigned long>(subkeys.size()),
                  static_cast<unsigned long>(found.values.size()), 0, 0, found.lastWrite};
  // Both maxima start at 0 and stay there for a key without values. Names are measured in units
  // without the terminator, so a name buffer needs one more than longestName; data is measured in
  // bytes.
  for (const auto& value : found.values) {
    if (value.name.size() > info->longestName) info->longestName = value.name.size();
    if (value.data.size() > info->longestData) info->longestData = value.data.size();
  }
  return kErrorSuccess;
}

// *nameLength and *dataSize go in as the room available and come out as the sizes used, so a
// caller must set them again before each index. The name's room includes the terminator, while the
// length given back does not.
long ReadValueAt(KeyHandle key, unsigned long index, char16_t* name, unsigned long* nameLength,
                 unsigned long* type, unsigned char* data, unsigned long* dataSize) {
  const test_double::OpenKeyEntry* open = OpenKeyOf(key);
  if (open == nullptr) return kErrorInvalidHandle;
  // The hook runs before the key is looked at, so a test can delete the key or change its values
  // in the middle of a listing and this very call sees it. It applies to the machine's hive only.
  if (open->hive == &State().keys && State().beforeValueListed) {
    State().beforeValueListed(open->path, index);
  }
  if (Deleted(*open)) return kErrorKeyDeleted;
  const test_double::Key& found = KeyOf(*open);
  if (index >= found.values.size()) return kErrorNoMoreItems;
  const test_double::Value& value = found.values[index];
  // Both buffers are checked before either is filled, so a failure leaves the caller's buffers and
  // sizes as they were. A name of 3 units needs a *nameLength of at least 4.
  if (value.name.size() + 1 > *nameLength || value.data.size() > *dataSize) return kErrorMoreData;
  std::memcpy(name, value.name.c_str(), (value.name.size() + 1) * sizeof(char16_t));
  std::memcpy(data, value.data.data(), value.data.size());
  *nameLength = value.name.size();
  *type = value.type;
  *dataSize = value.data.size();
  return kErrorSuccess;
}

long ReadSubkeyNameAt(KeyHandle key, unsigned long index, char16_t* name, unsigned long* length) {
  const test_double::OpenKeyEntry* open = OpenKeyOf(key);
  if (open == nullptr) return kErrorInvalidHandle;
  if (open->hive == &State().keys && State().beforeSubkeyListed) {
    State().beforeSubkeyListed(open->path, index);
  }
  if (Deleted(*open)) return kErrorKeyDeleted;
  // The names are gathered afresh at each call, so a subkey added or removed between two calls
  // shifts the indexes after it.
  const std::vector<std::u16string> names = test_double::SubkeysOf(*open->hive, open->path);
  if (index >= names.size()) return kErrorNoMoreItems;
  if (names[index].size() + 1 > *length) return kErrorMoreData;
  std::memcpy(name, names[index].c_str(), (names[index].size() + 1) * sizeof(char16_t));
  *length = names[index].size();
  return kErrorSuccess;
}

long ReadValueNamed(KeyHandle key, const char16_t* name, unsigned long* type, unsigned char* data,
                    unsigned long* dataSize) {
  const test_double::OpenKeyEntry* open = OpenKeyOf(key);
  if (open == nullptr) return kErrorInvalidHandle;
  long failing = test_double::FaultOf(test_double::Service::kReadValueNamed, open->path);
  if (failing != kErrorSuccess) return failing;
  // The name is matched without regard to case. A key deleted since it was opened shows no values
  // here, so the answer is then kErrorFileNotFound and not kErrorKeyDeleted.
  for (const test_double::Value& value : KeyOf(*open).values) {
    if (!test_double::NameIs(value.name, name)) continue;
    if (value.data.size() > *dataSize) return kErrorMoreData;
    std::memcpy(data, value.data.data(), value.data.size());
    *type = value.type;
    *dataSize = value.data.size();
    return kErrorSuccess;
  }
  return kErrorFileNotFound;
}

void CloseKey(KeyHandle key) {
  Record("CloseKey");
  // Erasing an unknown handle does nothing. What is still in the map afterwards is what
  // KeysLeftOpen counts.
  OpenKeys().erase(reinterpret_cast<std::intptr_t>(key));
}

long LookUpAccount(const char16_t* sid, char16_t* name, unsigned long nameSize, char16_t* domain,
                   unsigned long domainSize) {
  test_double::Call& call = Record("LookUpAccount", {test_double::AnsiOf(sid)});
  auto found = State().accounts.find(sid);
  if (found == State().accounts.end()) return Answered(call, kErrorNoneMapped);
  // The account pair holds the domain first and the name second, the reverse of the parameters'
  // order.
  const std::u16string& foundDomain = found->second.first;
  const std::u16string& foundName = found->second.second;
  // Either buffer being too small fails the whole call before anything is copied, so the caller
  // never gets a name without its domain.
  if (foundName.size() + 1 > nameSize || foundDomain.size() + 1 > domainSize) {
    return Answered(call, kErrorInsufficientBuffer);
  }
  std::memcpy(name, foundName.c_str(), (foundName.size() + 1) * sizeof(char16_t));
  std::memcpy(domain, foundDomain.c_str(), (foundDomain.size() + 1) * sizeof(char16_t));
  return Answered(call, kErrorSuccess);
}

// The lengths are passed in, so neither name needs a terminator. The comparison is the one the
// double's own lookups use.
bool SameKeyName(const char16_t* a, unsigned aLength, const char16_t* b, unsigned bLength) {
  return test_double::NameIs(std::u16string(a, aLength), std::u16string(b, bLength));
}

bool AnsiToWide(const char* text, char16_t* wide, unsigned size, unsigned* length) {
  std::u16string converted = test_double::WideOf(text);
  // A text of 4 characters needs a size of 5. On false, wide and *length are untouched.
  if (converted.size() + 1 > size) return false;
  std::memcpy(wide, converted.c_str(), (converted.size() + 1) * sizeof(char16_t));
  *length = static_cast<unsigned>(converted.size());
  return true;
}

bool WideToAnsi(const char16_t* wide, unsigned length, char* text, unsigned size) {
  const std::u16string units(wide, length);
  const std::string ansi = test_double::AnsiOf(units);
  // AnsiOf writes "?" for a character outside the code page, so the text is converted back and
  // compared. A lost character comes back as "?" and fails, while a real "?" survives the round
  // trip.
  if (test_double::WideOf(ansi) != units || ansi.size() + 1 > size) return false;
  std::memcpy(text, ansi.c_str(), ansi.size() + 1);
  return true;
}

bool DescribeError(long code, char16_t* wide, unsigned size, unsigned* length) {
  auto text = State().errorTexts.find(code);
  // A code without a text and a text too long for the buffer give the same false, so the caller
  // can't tell them apart.
  if (text == State().errorTexts.end() || text->second.size() + 1 > size) return false;
  std::memcpy(wide, text->second.c_str(), (text->second.size() + 1) * sizeof(char16_t));
  *length = static_cast<unsigned>(text->second.size());
  return true;
}

}  // namespace os
