// The registry: keys and values of the emulated machine, kept in $SONAVEL_ROOT/registry, a text
// file shared by every process that uses the same machine root. Key and value names compare
// without regard to ASCII case; '\' separates the names in a path. Names and string data are in
// the ANSI code page at these calls and in UTF-8 in the file.
//
// Beneath the user's own file lies the machine part (MachineRegistryFilePath), which the
// computer's administrator writes for every user; the calls read the merged view of the two. A
// key is in the view when it is in either part; its values are the machine's with the user's own
// laid over them by name, so what a user registers for themselves wins. Changes go to the user's
// own part only: a value or key that only the machine part holds cannot be deleted
// (ERROR_ACCESS_DENIED), and deleting the user's own copy shows the machine's again. A machine
// part that is missing is empty; a damaged one is reported once on stderr and left out.
//
// Every change locks $SONAVEL_ROOT/registry.lock, re-reads the file if another process has
// replaced it, applies the change and replaces the file atomically, so changes made by several
// processes at once all land (a RegistryBatch gathers many changes into one replacement). Reads see
// the file as it is when they are made. A damaged file is reported on stderr with its line
// number, every call fails with ERROR_REGISTRY_CORRUPT, and the file is never rewritten until a
// person mends it. These calls return their error codes; they do not set the thread's last error.
// They may be called from any thread.
#pragma once

#include "win32/Errors.h"
#include "win32/Types.h"

#include <string>

typedef HKEY* PHKEY;
typedef DWORD REGSAM;
typedef LONG LSTATUS;
struct _FILETIME;

#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)((LONG)0x80000000))
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)((LONG)0x80000001))
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)((LONG)0x80000002))

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_DWORD_LITTLE_ENDIAN 4
#define REG_MULTI_SZ 7
#define REG_QWORD 11

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_EXECUTE 0x20019
#define KEY_ALL_ACCESS 0xF003F

// The machine never restarts, so volatile keys are kept like the others.
#define REG_OPTION_NON_VOLATILE 0x00000000
#define REG_OPTION_VOLATILE 0x00000001

#define REG_CREATED_NEW_KEY 0x00000001
#define REG_OPENED_EXISTING_KEY 0x00000002

extern "C" {
// Opens a key, creating it and any missing keys above it. An empty subKey opens hKey itself
// anew. Creating needs KEY_CREATE_SUB_KEY on hKey. The caller closes *result with RegCloseKey.
LONG RegCreateKeyExA(HKEY hKey, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                     REGSAM desired, LPSECURITY_ATTRIBUTES security, PHKEY result,
                     LPDWORD disposition);
// With all access; a null or empty subKey returns hKey itself.
LONG RegCreateKeyA(HKEY hKey, LPCSTR subKey, PHKEY result);
// ERROR_FILE_NOT_FOUND when the key does not exist; *result is null on failure.
LONG RegOpenKeyExA(HKEY hKey, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result);
LONG RegOpenKeyA(HKEY hKey, LPCSTR subKey, PHKEY result);
LONG RegCloseKey(HKEY hKey);

// A null or empty name is the key's default value. String data is size bytes of ANSI text (its
// terminator, if any, included); other types are stored as the bytes given.
LONG RegSetValueExA(HKEY hKey, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD size);
// With data null, reports the size only. ERROR_MORE_DATA (and the size needed in *size) when
// the buffer is too small; string data comes back terminated, its size counting the terminator.
LONG RegQueryValueExA(HKEY hKey, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD size);
// The default value of subKey (created if missing) as REG_SZ; size is ignored.
LONG RegSetValueA(HKEY hKey, LPCSTR subKey, DWORD type, LPCSTR data, DWORD size);
// The default value of subKey as a string; an empty string when the key has none.
LONG RegQueryValueA(HKEY hKey, LPCSTR subKey, LPSTR value, LPLONG size);
LONG RegDeleteValueA(HKEY hKey, LPCSTR valueName);
// Deletes a key that has no subkeys (ERROR_ACCESS_DENIED when it has some).
LONG RegDeleteKeyA(HKEY hKey, LPCSTR subKey);

// Subkeys in the order of their names compared without case. *nameSize: the buffer's size in
// characters on entry, the name's length on return. ERROR_NO_MORE_ITEMS past the last.
LONG RegEnumKeyExA(HKEY hKey, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved,
                   LPSTR keyClass, LPDWORD classSize, struct _FILETIME* lastWriteTime);
LONG RegEnumKeyA(HKEY hKey, DWORD index, LPSTR name, DWORD nameSize);
// Values in the order they were first set; the default value's name is empty.
LONG RegEnumValueA(HKEY hKey, DWORD index, LPSTR valueName, LPDWORD valueNameSize, LPDWORD reserved,
                   LPDWORD type, LPBYTE data, LPDWORD dataSize);
}

namespace platform {
// Deletes subKey with everything below it; a null subKey deletes the values and subkeys of
// hKey and keeps hKey.
LONG RegDeleteTree(HKEY hKey, LPCSTR subKey);
// The Linux path of the user's own registry file, in the current machine root.
std::string RegistryFilePath();
// The Linux path of the machine part: the registrations made for every user of this computer,
// which each user's registry sees beneath their own (SONAVEL_MACHINE_REGISTRY, by default
// /var/lib/sonavel/registry).
std::string MachineRegistryFilePath();
// From now on this process reads and changes the machine part alone (the user's own file is
// neither read nor made), as registering for every user does. Call it before any other
// registry call; it cannot be undone.
void UseMachineRegistry();

// Gathers the registry changes of this process into one replacement of the file while it
// lives, so registering a module rewrites a large registry once, not once per key: from
// construction the file is locked against other processes' changes; each change is seen at
// once in this process (any thread) and written when the outermost batch ends. When that write
// fails nothing of the batch lands, the file stays as it was and this process reads it again.
// Batches nest; inner ones write nothing. When the lock cannot be taken the batch does nothing
// and changes are written one by one.
class RegistryBatch {
public:
    RegistryBatch();
    // Commits, if Commit has not been called.
    ~RegistryBatch();
    RegistryBatch(const RegistryBatch&) = delete;
    RegistryBatch& operator=(const RegistryBatch&) = delete;
    // Ends the batch: ERROR_SUCCESS, or the error of the write. Later calls return the same.
    LONG Commit();

private:
    bool m_open;
    LONG m_status = ERROR_SUCCESS;
};
} // namespace platform
