// Who still has a layout in their language list. In each hive loaded under
// HKEY_USERS but the *_Classes ones, Keyboard Layout\Preload names a layout
// by a value whose data is its identifier, or whose data names a value of
// Keyboard Layout\Substitutes whose data is; the key
// Control Panel\International\User Profile\<language> names it by a value
// named <language id>:<identifier>.
// Identifiers are compared as whole text, ASCII case folded. A profile of
// ProfileList whose hive is not loaded, and the Default profile, are read
// the same way from a copy (backup/profile_copies.h).
#include "backup/users.h"

#include <cstdio>
#include <cstring>

#include "backup/plan.h"
#include "backup/profile_copies.h"
#include "backup/shown_text.h"
#include "backup/text.h"
#include "platform/backup_platform.h"
#include "platform/platform.h"
#include "platform/profile_copies_platform.h"

namespace {

const char HEADING[] = "Users whose language list still names a layout that sorvalin.exe removes:";
const char NOT_CHECKED_ADVICE[] =
    "For each user not checked, README.txt says what to do after the run.";
const char PRELOAD_SHOWN[] = "Keyboard Layout\\Preload";
const char SUBSTITUTES_SHOWN[] = "Keyboard Layout\\Substitutes";
const char USER_PROFILE_SHOWN[] = "Control Panel\\International\\User Profile";
const char16_t PRELOAD[] = u"\\Keyboard Layout\\Preload";
const char16_t SUBSTITUTES[] = u"\\Keyboard Layout\\Substitutes";
const char16_t USER_PROFILE[] = u"\\Control Panel\\International\\User Profile";
const char16_t PROFILE_LIST[] = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
const char16_t CLASSES_SUFFIX[] = u"_Classes";
const char16_t SIGN_IN_SCREEN[] = u".DEFAULT";
const char16_t LOCAL_SYSTEM[] = u"S-1-5-18";  // the sign-in screen's hive again
const char16_t PROFILE_IMAGE_PATH[] = u"ProfileImagePath";
const char16_t DEFAULT_PROFILE[] = u"Default";
const char FROM_A_COPY[] = " (not signed in: read from a copy of their profile)";
const char NEW_USERS[] = "new users (the Default profile)";
const char NOT_SIGNED_IN[] = "not signed in, and ";

constexpr unsigned long NAME_SIZE = 512;   // a key's or an account's name, with its terminator
constexpr unsigned long PATH_SIZE = 1024;  // a path below HKEY_USERS
constexpr unsigned long VALUE_DATA_SIZE = 65536;  // bytes
constexpr unsigned TEXT_SIZE = SHOWN_TEXT_SIZE;   // a name as a line shows it
constexpr unsigned USER_SIZE = 3 * TEXT_SIZE + sizeof FROM_A_COPY + 8;
// Every line fits: a user, an identifier and three names at most.
constexpr unsigned LINE_SIZE = USER_SIZE + LAYOUT_VALUE_SIZE + 3 * TEXT_SIZE + 256;

// The identifiers looked for, each once, with the entry whose spelling the
// lines show.
struct WantedIdentifiers {
  int count;
  int entry[MAX_KEYBOARD_FILES];
  char16_t text[MAX_KEYBOARD_FILES][LAYOUT_VALUE_SIZE];
  unsigned length[MAX_KEYBOARD_FILES];
};
WantedIdentifiers Wanted;

// The hive being checked.
struct HiveBeingChecked {
  char16_t name[NAME_SIZE];
  unsigned long length;
  char user[USER_SIZE];
};
HiveBeingChecked Hive;
bool SignInScreenLoaded;     // .DEFAULT is under HKEY_USERS
unsigned long CheckedCount;  // hives and copies read
unsigned long NamedCount;
unsigned long NotCheckedCount;  // lines of users, or of their keys, not checked

char16_t ValueName[os::kValueNameSize];
char16_t ValueText[VALUE_DATA_SIZE / 2 + 1];
char16_t SubstituteText[VALUE_DATA_SIZE / 2 + 1];

bool SameText(const char16_t* a, unsigned long aLength, const char16_t* b, unsigned long bLength) {
  if (aLength != bLength) return false;
  for (unsigned long i = 0; i < aLength; ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

// The wanted identifier that text is, or -1.
int FindIdentifier(const char16_t* text, unsigned long length) {
  for (int i = 0; i < Wanted.count; ++i) {
    if (SameText(text, length, Wanted.text[i], Wanted.length[i])) return i;
  }
  return -1;
}

// The user of a hive or a profile, as its lines name it (USER_SIZE bytes):
// the account and its SID, or the SID alone when it has no account.
// The sign-in screen's hive is named for it, by its name as HKEY_USERS lists it.
void ShowUser(char* user, const char16_t* sid, unsigned long length) {
  char16_t name[NAME_SIZE];
  char16_t domain[NAME_SIZE];
  char sidShown[TEXT_SIZE];
  ShowWide(sidShown, sid, length);
  if (SameText(sid, length, SIGN_IN_SCREEN, WideLength(SIGN_IN_SCREEN, NAME_SIZE))) {
    std::snprintf(user, USER_SIZE, "the sign-in screen (%s)", sidShown);
    return;
  }
  if (os::LookUpAccount(sid, name, NAME_SIZE, domain, NAME_SIZE) != os::kErrorSuccess) {
    std::snprintf(user, USER_SIZE, "%s", sidShown);
    return;
  }
  char nameShown[TEXT_SIZE];
  char domainShown[TEXT_SIZE];
  ShowWide(nameShown, name, WideLength(name, NAME_SIZE));
  ShowWide(domainShown, domain, WideLength(domain, NAME_SIZE));
  std::snprintf(user, USER_SIZE, "%s%s%s (%s)", domainShown, domainShown[0] != '\0' ? "\\" : "",
                nameShown, sidShown);
}

// first (firstLength units), then second and third into path (PATH_SIZE):
// false when it does not fit.
bool JoinPath(char16_t* path, const char16_t* first, unsigned long firstLength,
              const char16_t* second, const char16_t* third) {
  unsigned long secondLength = WideLength(second, PATH_SIZE);
  unsigned long thirdLength = WideLength(third, PATH_SIZE);
  if (firstLength + secondLength + thirdLength >= PATH_SIZE) return false;
  std::memcpy(path, first, firstLength * sizeof(char16_t));
  std::memcpy(path + firstLength, second, secondLength * sizeof(char16_t));
  std::memcpy(path + firstLength + secondLength, third, (thirdLength + 1) * sizeof(char16_t));
  return true;
}

void EmitError(const LineSink& sink, const char* key, const char* what, long error) {
  ++NotCheckedCount;
  char shown[ERROR_SHOWN_SIZE];
  ShowError(shown, error);
  EmitLine(sink, LINE_SIZE, "%s: could not be checked: %s could not be %s (%s)", Hive.user, key,
           what, shown);
}

// The path of the hive's key below it into path (PATH_SIZE): false, with a
// line, when it does not fit.
bool HiveKeyPath(const LineSink& sink, char16_t* path, const char16_t* below, const char* shown) {
  if (JoinPath(path, Hive.name, Hive.length, below, u"")) return true;
  ++NotCheckedCount;
  EmitLine(sink, LINE_SIZE, "%s: could not be checked: the path of %s does not fit", Hive.user,
           shown);
  return false;
}

// Opens the key of the hive at path: true when it is open. A key that does
// not exist names nothing; any other failure is a line.
bool OpenHiveKey(const LineSink& sink, const char16_t* path, const char* shown,
                 os::KeyHandle* key) {
  *key = nullptr;
  long error = os::OpenUsersKeyToRead(path, key);
  if (error == os::kErrorSuccess) return true;
  if (error != os::kErrorFileNotFound) EmitError(sink, shown, "opened", error);
  return false;
}

// The value at index: kErrorSuccess with its name in ValueName and, for a
// string, its text up to the first NUL in ValueText (*textLength; none for
// another type, ~0ul). A value too large is a line, and the next one is read.
constexpr unsigned long NO_TEXT = ~0ul;
long ReadEntry(const LineSink& sink, os::KeyHandle key, unsigned long index, const char* shown,
               unsigned long* nameLength, unsigned long* textLength) {
  unsigned long type = 0, size = VALUE_DATA_SIZE;
  *nameLength = os::kValueNameSize;
  long error = os::ReadValueAt(key, index, ValueName, nameLength, &type,
                               reinterpret_cast<unsigned char*>(ValueText), &size);
  if (error == os::kErrorMoreData) {
    ++NotCheckedCount;
    EmitLine(sink, LINE_SIZE, "%s: could not be checked: %s holds a value too large to read",
             Hive.user, shown);
  } else if (error != os::kErrorSuccess && error != os::kErrorNoMoreItems) {
    EmitError(sink, shown, "read", error);
  }
  if (error != os::kErrorSuccess) return error;
  bool text = type == os::kRegSz || type == os::kRegExpandSz;
  *textLength = text ? WideLength(ValueText, size / 2) : NO_TEXT;
  if (text) ValueText[*textLength] = u'\0';
  return error;
}

void EmitNamed(const LineSink& sink, int wanted, const char* key, const char16_t* value,
               unsigned long valueLength, const char16_t* through, unsigned long throughLength) {
  char valueShown[TEXT_SIZE];
  ShowWide(valueShown, value, valueLength);
  const char* identifier = Plan.keys[Wanted.entry[wanted]].identifier;
  ++NamedCount;
  if (through == nullptr) {
    return EmitLine(sink, LINE_SIZE, "%s: names %s in %s, value \"%s\"", Hive.user, identifier, key,
                    valueShown);
  }
  char throughShown[TEXT_SIZE];
  ShowWide(throughShown, through, throughLength);
  EmitLine(sink, LINE_SIZE, "%s: names %s in %s, value \"%s\", through %s, value \"%s\"", Hive.user,
           identifier, key, valueShown, SUBSTITUTES_SHOWN, throughShown);
}

// The Preload value just read names a Substitutes value: does its data name
// a layout?
void CheckSubstitute(const LineSink& sink, os::KeyHandle substitutes, unsigned long nameLength,
                     unsigned long textLength) {
  unsigned long type = 0, size = VALUE_DATA_SIZE;
  long error = os::ReadValueNamed(substitutes, ValueText, &type,
                                  reinterpret_cast<unsigned char*>(SubstituteText), &size);
  if (error == os::kErrorFileNotFound) return;
  if (error == os::kErrorMoreData) {
    ++NotCheckedCount;
    return EmitLine(sink, LINE_SIZE, "%s: could not be checked: %s holds a value too large to read",
                    Hive.user, SUBSTITUTES_SHOWN);
  }
  if (error != os::kErrorSuccess) return EmitError(sink, SUBSTITUTES_SHOWN, "read", error);
  if (type != os::kRegSz && type != os::kRegExpandSz) return;
  int wanted = FindIdentifier(SubstituteText, WideLength(SubstituteText, size / 2));
  if (wanted >= 0) {
    EmitNamed(sink, wanted, PRELOAD_SHOWN, ValueName, nameLength, ValueText, textLength);
  }
}

void CheckPreload(const LineSink& sink) {
  char16_t path[PATH_SIZE];
  os::KeyHandle preload = nullptr;
  os::KeyHandle substitutes = nullptr;
  if (!HiveKeyPath(sink, path, PRELOAD, PRELOAD_SHOWN)) return;
  if (!OpenHiveKey(sink, path, PRELOAD_SHOWN, &preload)) return;
  if (HiveKeyPath(sink, path, SUBSTITUTES, SUBSTITUTES_SHOWN)) {
    OpenHiveKey(sink, path, SUBSTITUTES_SHOWN, &substitutes);
  }
  for (unsigned long index = 0;; ++index) {
    unsigned long nameLength = 0, textLength = 0;
    long error = ReadEntry(sink, preload, index, PRELOAD_SHOWN, &nameLength, &textLength);
    if (error == os::kErrorMoreData) continue;
    if (error != os::kErrorSuccess) break;
    if (textLength == NO_TEXT) continue;
    int wanted = FindIdentifier(ValueText, textLength);
    if (wanted >= 0) {
      EmitNamed(sink, wanted, PRELOAD_SHOWN, ValueName, nameLength, nullptr, 0);
    } else if (substitutes != nullptr) {
      CheckSubstitute(sink, substitutes, nameLength, textLength);
    }
  }
  if (substitutes != nullptr) os::CloseKey(substitutes);
  os::CloseKey(preload);
}

// The values of User Profile\<language> named <language id>:<identifier>.
void CheckLanguage(const LineSink& sink, const char16_t* profilePath, const char16_t* language,
                   unsigned long languageLength) {
  char16_t path[PATH_SIZE];
  char languageShown[TEXT_SIZE];
  char shown[TEXT_SIZE + sizeof USER_PROFILE_SHOWN + 1];
  ShowWide(languageShown, language, languageLength);
  std::snprintf(shown, sizeof shown, "%s\\%s", USER_PROFILE_SHOWN, languageShown);
  os::KeyHandle key = nullptr;
  if (!JoinPath(path, profilePath, WideLength(profilePath, PATH_SIZE), u"\\", language)) {
    ++NotCheckedCount;
    return EmitLine(sink, LINE_SIZE, "%s: could not be checked: the path of %s does not fit",
                    Hive.user, shown);
  }
  if (!OpenHiveKey(sink, path, shown, &key)) return;
  for (unsigned long index = 0;; ++index) {
    unsigned long nameLength = 0, textLength = 0;
    long error = ReadEntry(sink, key, index, shown, &nameLength, &textLength);
    if (error == os::kErrorMoreData) continue;
    if (error != os::kErrorSuccess) break;
    unsigned long colon = 0;
    while (colon < nameLength && ValueName[colon] != u':') ++colon;
    if (colon == 0 || colon == nameLength) continue;
    int wanted = FindIdentifier(ValueName + colon + 1, nameLength - colon - 1);
    if (wanted >= 0) EmitNamed(sink, wanted, shown, ValueName, nameLength, nullptr, 0);
  }
  os::CloseKey(key);
}

void CheckUserProfile(const LineSink& sink) {
  char16_t path[PATH_SIZE];
  os::KeyHandle profile = nullptr;
  if (!HiveKeyPath(sink, path, USER_PROFILE, USER_PROFILE_SHOWN)) return;
  if (!OpenHiveKey(sink, path, USER_PROFILE_SHOWN, &profile)) return;
  for (unsigned long index = 0;; ++index) {
    char16_t language[NAME_SIZE];
    unsigned long length = NAME_SIZE;
    long error = os::ReadSubkeyNameAt(profile, index, language, &length);
    if (error == os::kErrorNoMoreItems) break;
    if (error != os::kErrorSuccess) {
      EmitError(sink, USER_PROFILE_SHOWN, "read", error);
      break;
    }
    CheckLanguage(sink, path, language, length);
  }
  os::CloseKey(profile);
}

bool IsClassesHive(const char16_t* name, unsigned long length) {
  unsigned long suffix = WideLength(CLASSES_SUFFIX, NAME_SIZE);
  return length >= suffix && SameText(name + length - suffix, suffix, CLASSES_SUFFIX, suffix);
}

// Whether a hive of that name is under HKEY_USERS: kErrorSuccess when it
// is, kErrorFileNotFound when not, another code when that cannot be told.
long FindLoadedHive(const char16_t* name) {
  os::KeyHandle hive = nullptr;
  long error = os::OpenUsersKeyToRead(name, &hive);
  if (hive != nullptr) os::CloseKey(hive);
  return error;
}

// A hive that is read elsewhere, or not at all: the *_Classes ones, the
// copies of profiles (of any run), and S-1-5-18 when .DEFAULT, the same
// hive, is there.
bool IsSkippedHive(const char16_t* name, unsigned long length) {
  unsigned long system = WideLength(LOCAL_SYSTEM, NAME_SIZE);
  return IsClassesHive(name, length) || IsCopyHiveName(name, length) ||
         (SignInScreenLoaded && SameText(name, length, LOCAL_SYSTEM, system));
}

// Reads the three places of the hive now in Hive.
void CheckHive(const LineSink& sink) {
  ++CheckedCount;
  CheckPreload(sink);
  CheckUserProfile(sink);
}

// Checks each hive loaded under HKEY_USERS: false when HKEY_USERS itself
// could not be read.
bool CheckHives(const LineSink& sink) {
  os::KeyHandle users = nullptr;
  SignInScreenLoaded = FindLoadedHive(SIGN_IN_SCREEN) == os::kErrorSuccess;
  long error = os::OpenUsersKeyToRead(u"", &users);
  for (unsigned long index = 0; error == os::kErrorSuccess; ++index) {
    Hive.length = NAME_SIZE;
    error = os::ReadSubkeyNameAt(users, index, Hive.name, &Hive.length);
    if (error != os::kErrorSuccess || IsSkippedHive(Hive.name, Hive.length)) continue;
    ShowUser(Hive.user, Hive.name, Hive.length);
    CheckHive(sink);
  }
  if (users != nullptr) os::CloseKey(users);
  if (error == os::kErrorNoMoreItems) return true;
  ++NotCheckedCount;
  char shown[ERROR_SHOWN_SIZE];
  ShowError(shown, error);
  EmitLine(sink, LINE_SIZE, "Users' lists could not be checked: HKEY_USERS could not be read (%s)",
           shown);
  return false;
}

void EmitNotChecked(const LineSink& sink, const char* user, const char* before, const char* what,
                    long error) {
  ++NotCheckedCount;
  char shown[ERROR_SHOWN_SIZE];
  ShowError(shown, error);
  EmitLine(sink, LINE_SIZE, "%s: not checked: %s%s (%s)", user, before, what, shown);
}

// A profile's folder, from the text of a value of ProfileList (REG_SZ or
// REG_EXPAND_SZ) read into ValueText, expanded into folder
// (COPY_PATH_SIZE units): a result code.
long ExpandFolder(unsigned long type, unsigned long size, char16_t* folder) {
  if (type != os::kRegSz && type != os::kRegExpandSz) return os::kErrorInvalidData;
  ValueText[WideLength(ValueText, size / 2)] = u'\0';
  unsigned long length = 0;
  return os::ExpandEnvironment(ValueText, folder, COPY_PATH_SIZE, &length);
}

// Reads the profile in folder from a copy, as user (fromCopy while it is
// read): before goes in front of the reason of a line that says it was not
// checked.
void CheckCopy(const LineSink& sink, const char16_t* folder, const char* user, const char* fromCopy,
               const char* before) {
  char16_t name[COPY_HIVE_NAME_SIZE];
  long error = os::kErrorSuccess;
  CopyOutcome outcome = LoadProfileCopy(folder, name, &error);
  if (outcome == COPY_NOT_COPIED) {
    return EmitNotChecked(sink, user, before, "its profile's NTUSER.DAT could not be copied",
                          error);
  }
  if (outcome == COPY_NOT_LOADED) {
    return EmitNotChecked(sink, user, before, "the copy of its profile could not be loaded", error);
  }
  Hive.length = WideLength(name, COPY_HIVE_NAME_SIZE);
  std::memcpy(Hive.name, name, (Hive.length + 1) * sizeof(char16_t));
  std::snprintf(Hive.user, USER_SIZE, "%s", fromCopy);
  CheckHive(sink);
  error = UnloadProfileCopy(name);
  if (error == os::kErrorSuccess) return;
  char shown[ERROR_SHOWN_SIZE];
  char hive[TEXT_SIZE];
  ShowError(shown, error);
  ShowWide(hive, name, Hive.length);
  EmitLine(sink, LINE_SIZE,
           "%s: the copy of their profile stays loaded as HKEY_USERS\\%s: it could not be "
           "unloaded (%s); the next run of sorvalin-backup.exe unloads it.",
           user, hive, shown);
}

// The profile of ProfileList's subkey in Hive.name, whose hive is not
// loaded, read from a copy.
void CheckProfileNotLoaded(const LineSink& sink, os::KeyHandle list) {
  char user[USER_SIZE];
  char fromCopy[USER_SIZE];
  ShowUser(user, Hive.name, Hive.length);
  std::snprintf(fromCopy, sizeof fromCopy, "%.*s%s",
                static_cast<int>(sizeof user - sizeof FROM_A_COPY), user, FROM_A_COPY);
  static char16_t folder[COPY_PATH_SIZE];
  os::KeyHandle profile = nullptr;
  long error = os::OpenSubkeyToRead(list, Hive.name, &profile);
  unsigned long type = 0, size = VALUE_DATA_SIZE;
  if (error == os::kErrorSuccess) {
    error = os::ReadValueNamed(profile, PROFILE_IMAGE_PATH, &type,
                               reinterpret_cast<unsigned char*>(ValueText), &size);
    os::CloseKey(profile);
  }
  if (error == os::kErrorSuccess) error = ExpandFolder(type, size, folder);
  if (error != os::kErrorSuccess) {
    return EmitNotChecked(sink, user, NOT_SIGNED_IN, "its profile's folder could not be read",
                          error);
  }
  CheckCopy(sink, folder, user, fromCopy, NOT_SIGNED_IN);
}

// The Default profile, named by ProfileList's value "Default", read from a
// copy; opened: the result of opening ProfileList, which list holds.
void CheckDefaultProfile(const LineSink& sink, os::KeyHandle list, long opened) {
  static char16_t folder[COPY_PATH_SIZE];
  unsigned long type = 0, size = VALUE_DATA_SIZE;
  long error = list == nullptr
                   ? opened
                   : os::ReadValueNamed(list, DEFAULT_PROFILE, &type,
                                        reinterpret_cast<unsigned char*>(ValueText), &size);
  if (error == os::kErrorFileNotFound) {
    return EmitLine(sink, LINE_SIZE,
                    "No Default profile was found: ProfileList has no \"Default\" value.");
  }
  if (error == os::kErrorSuccess) error = ExpandFolder(type, size, folder);
  if (error != os::kErrorSuccess) {
    return EmitNotChecked(sink, NEW_USERS, "", "its profile's folder could not be read", error);
  }
  CheckCopy(sink, folder, NEW_USERS, NEW_USERS, "");
}

// Each profile of ProfileList whose hive is not loaded, then the Default
// profile.
void CheckProfiles(const LineSink& sink) {
  os::KeyHandle list = nullptr;
  long opened = os::OpenMachineKeyToRead(PROFILE_LIST, &list);
  long error = opened;
  for (unsigned long index = 0; error == os::kErrorSuccess; ++index) {
    Hive.length = NAME_SIZE;
    error = os::ReadSubkeyNameAt(list, index, Hive.name, &Hive.length);
    if (error != os::kErrorSuccess || IsSkippedHive(Hive.name, Hive.length)) continue;
    long loaded = FindLoadedHive(Hive.name);
    if (loaded == os::kErrorSuccess) continue;
    if (loaded == os::kErrorFileNotFound) {
      CheckProfileNotLoaded(sink, list);
      continue;
    }
    ShowUser(Hive.user, Hive.name, Hive.length);
    ++NotCheckedCount;
    char shown[ERROR_SHOWN_SIZE];
    ShowError(shown, loaded);
    EmitLine(sink, LINE_SIZE, "%s: not checked: its hive could not be opened (%s)", Hive.user,
             shown);
  }
  if (error != os::kErrorNoMoreItems && error != os::kErrorFileNotFound) {
    ++NotCheckedCount;
    char shown[ERROR_SHOWN_SIZE];
    ShowError(shown, error);
    EmitLine(sink, LINE_SIZE,
             "Users not signed in could not be listed: HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\"
             "Windows NT\\CurrentVersion\\ProfileList could not be read (%s)",
             shown);
  }
  CheckDefaultProfile(sink, list, opened);
  if (list != nullptr) os::CloseKey(list);
}

// The identifiers of the keys sorvalin.exe acts on, each once: false when
// there is none.
bool CollectIdentifiers(const LineSink& sink) {
  Wanted.count = 0;
  for (int i = 0; i < KeyboardFileTable.count; ++i) {
    const BackupItem& item = Plan.keys[i];
    if (item.state == ITEM_NO_KEY || item.state == ITEM_LEFT_ALONE) continue;
    int n = Wanted.count;
    if (!os::AnsiToWide(item.identifier, Wanted.text[n], LAYOUT_VALUE_SIZE, &Wanted.length[n])) {
      EmitLine(sink, LINE_SIZE,
               "Layout %s could not be looked for: its identifier is not ANSI text",
               item.identifier);
      continue;
    }
    if (FindIdentifier(Wanted.text[n], Wanted.length[n]) >= 0) continue;
    Wanted.entry[n] = i;
    Wanted.count = n + 1;
  }
  return Wanted.count > 0;
}

}  // namespace

void ForEachUserLine(void (*emit)(const char* line, void* context), void* context) {
  LineSink sink = {emit, context};
  emit("", context);
  emit(HEADING, context);
  ClearLeftoverCopies(sink);
  if (!CollectIdentifiers(sink)) {
    emit("No layout key that sorvalin.exe removes: no list was checked.", context);
    return;
  }
  CheckedCount = 0;
  NamedCount = 0;
  NotCheckedCount = 0;
  bool usersRead = CheckHives(sink);
  unsigned long hives = CheckedCount;
  CheckProfiles(sink);
  RemoveCopiesFolder(sink);
  if (usersRead && hives == 0 && CheckedCount == 0) {
    emit("No user's list was checked: HKEY_USERS holds no user's hive.", context);
  } else if (CheckedCount > 0 && NamedCount == 0) {
    emit("No user's list that was checked names one of these layouts.", context);
  }
  if (NotCheckedCount > 0) emit(NOT_CHECKED_ADVICE, context);
}
