#include "output/files/file_system.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>

#include <climits>
#include <optional>

#include "output/window/messages.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kelvane {

namespace {

#if defined(KELVANE_FILE_FAULTS)
// The tests' build of the module only: KELVANE_FAIL_FILE_CHANGE="k tag" makes the k-th file creation or
// rename fail, counted from when the variable last took a new value, so that a test reaches every
// point where putting the files in place can fail.
bool injected_failure(std::string &reason) {
    static std::string value;
    static unsigned long count = 0;
    const char *now = std::getenv("KELVANE_FAIL_FILE_CHANGE");
    if (now == nullptr) return false;
    if (value != now) value = now, count = 0;
    if (++count != std::strtoul(now, nullptr, 10)) return false;
    reason = "failure injected by the test";
    return true;
}
#else
bool injected_failure(std::string &) { return false; }
#endif

// Tells apart the temporary files of runs that share a folder.
std::string run_token() {
    static unsigned calls = 0;
    const auto now = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    char token[9];
    std::snprintf(token, sizeof token, "%08llx",
                  (now ^ (now >> 32) ^ (static_cast<unsigned long long>(++calls) << 24)) & 0xffffffffULL);
    return token;
}

} // namespace

std::string reserve_file_beside(const std::string &path, const char *ending, std::string &reason) {
    const std::string folder = split_path(path).folder;
    reason = "no free name for a temporary file";
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = folder + "kelvane-" + run_token() + ending;
        const creation made = create_new_file(name, reason);
        if (made == creation::created) return name;
        if (made == creation::failed) break;
    }
    return "";
}

path_parts split_path(const std::string &path) {
#if defined(_WIN32)
    std::size_t end = path.find_last_of("/\\");
    // "C:name" is in the current folder of drive C
    if (end == std::string::npos && path.size() >= 2 && path[1] == ':') end = 1;
#else
    const std::size_t end = path.rfind('/');
#endif
    if (end == std::string::npos) return {"", path};
    return {path.substr(0, end + 1), path.substr(end + 1)};
}

#if defined(_WIN32)

namespace {

// The name Windows gives the path's UTF-8 bytes; none when they are not UTF-8.
std::optional<std::wstring> wide_name(const std::string &path) {
    if (path.empty()) return std::wstring();
    if (path.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    const int bytes = static_cast<int>(path.size());
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), bytes, nullptr, 0);
    if (size <= 0) return std::nullopt;
    std::wstring name(static_cast<std::size_t>(size), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), bytes, name.data(), size) != size)
        return std::nullopt;
    return name;
}

// Wide text as UTF-8, like the rest of a message.
std::string utf8_text(const wchar_t *text, int length) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, utf8.data(), size, nullptr, nullptr);
    return utf8;
}

// The system's text for a Windows error, without its closing period and line end.
std::string windows_error_text(DWORD code) {
    wchar_t *text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::string reason = length > 0 ? utf8_text(text, static_cast<int>(length)) : std::string();
    if (text != nullptr) LocalFree(text);
    while (!reason.empty() && std::strchr(". \r\n", reason.back()) != nullptr) reason.pop_back();
    return reason.empty() ? unexplained_system_error(code) : reason;
}

// The reason for a failed operation on a name: a missing file or folder in the words the C library uses
// for it, as the other systems give it.
std::string reason_for(DWORD code) {
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return std::strerror(ENOENT);
    return windows_error_text(code);
}

} // namespace

std::FILE *create_for_writing(const std::string &path, std::string &reason) {
    const std::optional<std::wstring> name = wide_name(path);
    if (!name) {
        reason = file_name_not_utf8;
        return nullptr;
    }
    std::FILE *file = _wfopen(name->c_str(), L"wb");
    if (file == nullptr) reason = std::strerror(errno);
    return file;
}

bool rename_over(const std::string &from, const std::string &to, std::string &reason) {
    if (injected_failure(reason)) return false;
    const std::optional<std::wstring> from_name = wide_name(from), to_name = wide_name(to);
    if (!from_name || !to_name) {
        reason = file_name_not_utf8;
        return false;
    }
    if (MoveFileExW(from_name->c_str(), to_name->c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    reason = windows_error_text(GetLastError());
    return false;
}

void remove_file(const std::string &path) {
    if (const std::optional<std::wstring> name = wide_name(path)) DeleteFileW(name->c_str());
}

creation create_new_file(const std::string &path, std::string &reason) {
    if (injected_failure(reason)) return creation::failed;
    const std::optional<std::wstring> name = wide_name(path);
    if (!name) {
        reason = file_name_not_utf8;
        return creation::failed;
    }
    const HANDLE file = CreateFileW(name->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return creation::created;
    }
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return creation::name_taken;
    reason = reason_for(code);
    return creation::failed;
}

bool resolved_name(const std::string &path, std::string &resolved, std::string &reason) {
    const path_parts parts = split_path(path);
    const std::string folder_text = parts.folder.empty()         ? std::string(".")
                                    : parts.folder.back() == ':' ? parts.folder + "."
                                                                 : parts.folder;
    const std::optional<std::wstring> folder = wide_name(folder_text);
    if (!folder) {
        reason = file_name_not_utf8;
        return false;
    }
    // A folder opens only with the backup flag; its handle gives the name with every link followed.
    const HANDLE handle = CreateFileW(folder->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        reason = reason_for(GetLastError());
        return false;
    }
    std::wstring final_name(32768, L'\0'); // the longest name Windows has, so that one call gives it whole
    const DWORD size = static_cast<DWORD>(final_name.size());
    DWORD length = GetFinalPathNameByHandleW(handle, final_name.data(), size, FILE_NAME_NORMALIZED);
    CloseHandle(handle);
    // Some file systems (and Wine beyond 260 characters) give no final name: the full name, links unresolved.
    if (length == 0 || length >= size) length = GetFullPathNameW(folder->c_str(), size, final_name.data(), nullptr);
    if (length == 0 || length >= size) {
        reason = reason_for(GetLastError());
        return false;
    }
    resolved = utf8_text(final_name.data(), static_cast<int>(length));
    if (resolved.empty() || resolved.back() != '\\') resolved += '\\';
    // the system drops a name's closing dots and spaces
    std::string name = parts.name;
    while (!name.empty() && name != "." && name != ".." && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    resolved += name;
    return true;
}

bool same_resolved_name(const std::string &a, const std::string &b) {
    const std::optional<std::wstring> first = wide_name(a), second = wide_name(b);
    if (!first || !second) return a == b;
    return CompareStringOrdinal(first->c_str(), -1, second->c_str(), -1, TRUE) == CSTR_EQUAL;
}

bool kind_of_file(const std::string &path, file_kind &kind, std::string &reason) {
    const std::optional<std::wstring> name = wide_name(path);
    if (!name) {
        reason = file_name_not_utf8;
        return false;
    }
    const DWORD attributes = GetFileAttributesW(name->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        kind = file_kind::none;
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return true;
        reason = reason_for(code);
        return false;
    }
    kind = attributes & FILE_ATTRIBUTE_DIRECTORY ? file_kind::folder
           : attributes & FILE_ATTRIBUTE_DEVICE  ? file_kind::special
           : attributes & FILE_ATTRIBUTE_READONLY ? file_kind::read_only
                                                  : file_kind::replaceable;
    return true;
}

#else

std::FILE *create_for_writing(const std::string &path, std::string &reason) {
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) reason = std::strerror(errno);
    return file;
}

bool rename_over(const std::string &from, const std::string &to, std::string &reason) {
    if (injected_failure(reason)) return false;
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    reason = std::strerror(errno);
    return false;
}

void remove_file(const std::string &path) { std::remove(path.c_str()); }

creation create_new_file(const std::string &path, std::string &reason) {
    if (injected_failure(reason)) return creation::failed;
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666); // the permissions a new file gets
    if (file >= 0) {
        close(file);
        return creation::created;
    }
    if (errno == EEXIST) return creation::name_taken;
    reason = std::strerror(errno);
    return creation::failed;
}

bool resolved_name(const std::string &path, std::string &resolved, std::string &reason) {
    const path_parts parts = split_path(path);
    char *folder = realpath(parts.folder.empty() ? "." : parts.folder.c_str(), nullptr);
    if (folder == nullptr) {
        reason = std::strerror(errno);
        return false;
    }
    resolved = folder;
    std::free(folder);
    if (resolved.back() != '/') resolved += '/';
    resolved += parts.name;
    return true;
}

bool same_resolved_name(const std::string &a, const std::string &b) { return a == b; }

// Why a stat or lstat of the path failed. The C library of the build for old glibc implements
// both itself and sets no errno on failure; access(), a call into glibc, then tells why.
int lookup_error(const std::string &path) {
    if (errno != 0) return errno;
    if (access(path.c_str(), F_OK) != 0 && errno != 0) return errno;
    return EIO;
}

bool kind_of_file(const std::string &path, file_kind &kind, std::string &reason) {
    struct stat entry;
    kind = file_kind::none;
    errno = 0;
    if (lstat(path.c_str(), &entry) != 0) {
        const int error = lookup_error(path);
        if (error == ENOENT) return true;
        reason = std::strerror(error);
        return false;
    }
    // A rename replaces a link itself; it is what the link names that tells what the user meant.
    errno = 0;
    if (S_ISLNK(entry.st_mode) && stat(path.c_str(), &entry) != 0) {
        kind = file_kind::replaceable; // a link to nothing
        const int error = lookup_error(path);
        if (error == ENOENT) return true;
        reason = std::strerror(error);
        return false;
    }
    kind = S_ISREG(entry.st_mode) ? file_kind::replaceable : S_ISDIR(entry.st_mode) ? file_kind::folder : file_kind::special;
    return true;
}

#endif

} // namespace kelvane
